/*
 * Gives tests what a session needs from outside: connection details and a key for a test server, a
 * verifier that accepts host keys, and places to collect log lines, prompts and states. A test
 * usually passes keySpec() and trustingVerifier() to SSHSession::create. The collecting types lock
 * around their lists and hand out copies, so a test can look at them while another thread still
 * adds to them.
 */
#pragma once
// What the engine's tests share: an in-memory trust store, a scripted host-key prompt,
// and sessions against the sshd test servers.

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <tuple>

#include "SSHEngine/HostKeyVerifier.h"
#include "SSHEngine/SSHSession.h"
#include "tests/support/PeerInfo.h"

namespace sshengine::testing {

// Rows are keyed by host, port and key type, so a host can have one entry for each key type.
// save() refuses a key that is taken, and replace() goes by id and refuses an unknown one.
class MemoryKnownHostStore : public KnownHostStore {
 public:
  base::Result<std::optional<KnownHostEntry>, KnownHostStoreError> lookup(const std::string& hostname, int port,
                                                                         const std::string& keyType) override {
    std::lock_guard lock(mutex_);
    auto it = rows_.find({hostname, port, keyType});
    if (it == rows_.end()) return std::optional<KnownHostEntry>();
    return std::optional<KnownHostEntry>(it->second);
  }
  base::Status<KnownHostStoreError> save(const KnownHostEntry& e) override {
    std::lock_guard lock(mutex_);
    // emplace leaves an existing row as it was, so a refused save changes nothing.
    if (!rows_.emplace(std::make_tuple(e.hostname, e.port, e.keyType), e).second) {
      return base::fail(KnownHostStoreError{"UNIQUE constraint failed"});
    }
    return base::Done{};
  }
  base::Status<KnownHostStoreError> replace(const KnownHostEntry& e) override {
    std::lock_guard lock(mutex_);
    // Searches by id, because the new entry's host, port or type may differ from those the row is
    // filed under.
    for (auto it = rows_.begin(); it != rows_.end(); ++it) {
      if (it->second.id == e.id) {
        // Erasing makes `it` invalid; that is fine only because the function returns before the
        // loop goes on.
        rows_.erase(it);
        rows_.emplace(std::make_tuple(e.hostname, e.port, e.keyType), e);
        return base::Done{};
      }
    }
    return base::fail(KnownHostStoreError{"record not found"});
  }
  std::vector<KnownHostEntry> all() {
    std::lock_guard lock(mutex_);
    std::vector<KnownHostEntry> out;
    for (auto& [k, v] : rows_) out.push_back(v);
    return out;
  }

 private:
  std::mutex mutex_;
  std::map<std::tuple<std::string, int, std::string>, KnownHostEntry> rows_;
};

// Answers every question with `answer` and records what was asked.
class ScriptedPrompt : public HostKeyPrompt {
 public:
  explicit ScriptedPrompt(bool answer) : answer_(answer) {}
  bool askNewKey(const std::string& host, const std::string& type, const std::string& fp) override {
    record("new " + host + " " + type + " " + fp);
    return answer_;
  }
  // The last argument is not recorded, so tests cannot see it in asked().
  bool askChangedKey(const std::string& host, const std::string& type, const std::string& fp,
                     const std::string& previous, const std::string&) override {
    record("changed " + host + " " + type + " " + fp + " was " + previous);
    return answer_;
  }
  std::vector<std::string> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 protected:
  // Virtual and called before the answer is returned, so a derived prompt can act at the moment of
  // the question. It takes the lock itself, so callers must not hold it.
  virtual void record(const std::string& question) {
    std::lock_guard lock(mutex_);
    asked_.push_back(question);
  }
  // Guards asked_ alone; answer_ does not change after construction.
  std::mutex mutex_;
  std::vector<std::string> asked_;
  bool answer_;
};

// Reports no error: a file that cannot be opened gives an empty string.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Throws when the text is not a usable key, so the calling test stops there instead of failing
// later at login.
inline SSHPrivateKey peerKey(const std::string& peer, const std::string& file) {
  auto key = SSHPrivateKey::fromOpenSSHText(readFile(testsupport::peerDir(peer) / file));
  if (!key) throw std::runtime_error("cannot read key " + file);
  return *key;
}

inline ConnectionSpec keySpec(const std::string& peer = "sshd") {
  ConnectionSpec spec{"127.0.0.1", testsupport::peerPort(peer), testsupport::peerValue(peer, "user"),
                      PrivateKeyAuth{peerKey(peer, "client_key")}, 80, 24};
  return spec;
}

// Without a store each call gets a new, empty one, so the server is unknown and the prompt accepts
// it. Pass the same store twice to carry trust from one session to the next.
inline HostKeyVerifier trustingVerifier(std::shared_ptr<KnownHostStore> store = nullptr) {
  if (!store) store = std::make_shared<MemoryKnownHostStore>();
  return HostKeyVerifier::make(store, std::make_shared<ScriptedPrompt>(true));
}

struct LogLines {
  std::mutex mutex;
  std::vector<std::string> lines;
  // The callback keeps a pointer to this object, so the object must outlive everything that may
  // still log; tests declare it before the session.
  LogCallback callback() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    };
  }
  std::vector<std::string> copy() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

// Stops the first time next() returns nothing, with up to 200 ms allowed for each state. Call it
// once the last expected state is due, as a longer gap would cut the list short.
inline std::vector<SessionState> drainStates(EventStream<SessionState>& s) {
  std::vector<SessionState> out;
  while (auto v = s.next(std::chrono::milliseconds(200))) out.push_back(*v);
  return out;
}

}  // namespace sshengine::testing
