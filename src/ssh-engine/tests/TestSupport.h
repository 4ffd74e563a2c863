/*
 * Runs the engine's host-key checks and connections inside one test process, with no trust
 * database and nobody to answer questions. A store and a prompt go into a HostKeyVerifier, and a
 * session is then made from that verifier and a spec holding the test server's port, user and key.
 * The loopback listener runs a handler for each connection; with the relay as handler it sits
 * between a client and the real server, where a test can cut the line. Rows, questions, log lines
 * and the listener's sockets are kept behind mutexes, so a test can look at them while other
 * threads work.
 */
#pragma once
// What the engine's tests share: an in-memory trust store, a scripted host-key prompt,
// and sessions against the sshd test servers.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <tuple>

#include "ssh-engine/HostKeyVerifier.h"
#include "ssh-engine/SSHSession.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::ssh_engine::testing {

// Rows are keyed by host name, port and key type together, so one host can hold a row for each key
// type. The match is exact: "Host" and "host" are different hosts.
class MemoryKnownHostStore : public KnownHostStore {
 public:
  base::Result<std::optional<KnownHostEntry>, KnownHostStoreError> lookup(const std::string& hostname, int port,
                                                                         const std::string& keyType) override {
    std::lock_guard lock(mutex_);
    auto it = rows_.find({hostname, port, keyType});
    // An unknown key is a success holding an empty optional; the error side is kept for a store
    // that cannot answer.
    if (it == rows_.end()) return std::optional<KnownHostEntry>();
    return std::optional<KnownHostEntry>(it->second);
  }
  base::Status<KnownHostStoreError> save(const KnownHostEntry& e) override {
    std::lock_guard lock(mutex_);
    // emplace leaves an existing row untouched and reports false, so saving the same host, port
    // and type twice fails instead of overwriting.
    if (!rows_.emplace(std::make_tuple(e.hostname, e.port, e.keyType), e).second) {
      return base::fail(KnownHostStoreError{"UNIQUE constraint failed"});
    }
    return base::Done{};
  }
  base::Status<KnownHostStoreError> replace(const KnownHostEntry& e) override {
    std::lock_guard lock(mutex_);
    // Searches by id because the map key itself may change: a row saved under ecdsa-sha2-nistp256
    // can be replaced by one for ssh-ed25519, and a lookup by the new key would miss it.
    for (auto it = rows_.begin(); it != rows_.end(); ++it) {
      if (it->second.id == e.id) {
        // Erasing invalidates the iterator, so the function has to return from here without going
        // round the loop again.
        rows_.erase(it);
        rows_.emplace(std::make_tuple(e.hostname, e.port, e.keyType), e);
        return base::Done{};
      }
    }
    return base::fail(KnownHostStoreError{"record not found"});
  }
  // Returns copies in map order: host name, then port, then key type. Tests that read at(0) depend
  // on that order.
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

// A store whose chosen operations fail with a database error; the rest work in memory.
class FailingKnownHostStore : public MemoryKnownHostStore {
 public:
  static constexpr const char* kError = "disk I/O error";
  // Decides by key type, so a test can let one lookup of a check succeed and the next one fail.
  std::function<bool(const std::string& keyType)> failLookupOf = [](const std::string&) { return false; };
  bool failSave = false;
  bool failReplace = false;

  base::Result<std::optional<KnownHostEntry>, KnownHostStoreError> lookup(const std::string& hostname, int port,
                                                                         const std::string& keyType) override {
    if (failLookupOf(keyType)) return base::fail(KnownHostStoreError{kError});
    return MemoryKnownHostStore::lookup(hostname, port, keyType);
  }
  base::Status<KnownHostStoreError> save(const KnownHostEntry& e) override {
    // Fails before the base class is reached, so the rows stay as they were.
    if (failSave) return base::fail(KnownHostStoreError{kError});
    return MemoryKnownHostStore::save(e);
  }
  base::Status<KnownHostStoreError> replace(const KnownHostEntry& e) override {
    if (failReplace) return base::fail(KnownHostStoreError{kError});
    return MemoryKnownHostStore::replace(e);
  }
};

// Answers every question with `answer` and records what was asked.
class ScriptedPrompt : public HostKeyPrompt {
 public:
  explicit ScriptedPrompt(bool answer) : answer_(answer) {}
  bool askNewKey(const std::string& host, int, const std::string& type, const std::string& fp) override {
    record("new " + host + " " + type + " " + fp);
    return answer_;
  }
  bool askChangedKey(const std::string& host, int, const std::string& type, const std::string& fp,
                     const std::string& previous, const std::string&) override {
    record("changed " + host + " " + type + " " + fp + " was " + previous);
    return answer_;
  }
  std::vector<std::string> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 protected:
  // Runs before the answer is returned, so a question is already in asked() when the caller learns
  // the answer. It is virtual so that a subclass can act at that moment.
  virtual void record(const std::string& question) {
    std::lock_guard lock(mutex_);
    asked_.push_back(question);
  }
  std::mutex mutex_;
  std::vector<std::string> asked_;
  bool answer_;
};

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline SSHPrivateKey peerKey(const std::string& peer, const std::string& file) {
  auto key = SSHPrivateKey::fromOpenSSHText(readFile(testsupport::peerDir(peer) / file));
  // Throws instead of returning an error, so the spec builders that call this can return a plain
  // value.
  if (!key) throw std::runtime_error("cannot read key " + file);
  return *key;
}

inline ConnectionSpec keySpec(const std::string& peer = "sshd") {
  ConnectionSpec spec{"127.0.0.1", testsupport::peerPort(peer), testsupport::peerValue(peer, "user"),
                      PrivateKeyAuth{peerKey(peer, "client_key")}, 80, 24};
  return spec;
}

// As keySpec, for a terminal: the connection opens an interactive shell.
inline ConnectionSpec shellSpec(const std::string& peer = "sshd") {
  auto spec = keySpec(peer);
  spec.shell = RemoteShell::interactive;
  return spec;
}

// Accepts unknown and changed keys alike, since its prompt says yes to both. Pass a store to
// inspect or prepare the rows; with null, a fresh empty one is made for this verifier.
inline HostKeyVerifier trustingVerifier(std::shared_ptr<KnownHostStore> store = nullptr) {
  if (!store) store = std::make_shared<MemoryKnownHostStore>();
  return HostKeyVerifier::make(store, std::make_shared<ScriptedPrompt>(true));
}

// The callback keeps a pointer to this object, so the object must outlive whatever holds the
// callback. Read through copy() while other threads may still be logging.
struct LogLines {
  std::mutex mutex;
  std::vector<std::string> lines;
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

inline std::vector<SessionState> drainStates(EventStream<SessionState>& s) {
  // Ends at the first 200 ms without a state, so a slower change is left in the stream for a later
  // call.
  std::vector<SessionState> out;
  while (auto v = s.next(std::chrono::milliseconds(200))) out.push_back(*v);
  return out;
}

// A loopback listener that hands each accepted connection to `serve` on its own thread.
// Used for servers that misbehave and for a relay that a test can cut.
class FakeServer {
 public:
  explicit FakeServer(std::function<void(int fd, FakeServer& self)> serve) : serve_(std::move(serve)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed struct leaves the port at 0, which makes the system choose a free one;
    // getsockname then reads back which one it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 16);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept(listener_, nullptr, nullptr);
        // The destructor's shutdown of the listener makes accept fail, and that is how this thread
        // ends.
        if (fd < 0) return;
        std::lock_guard lock(mutex_);
        fds_.push_back(fd);
        workers_.emplace_back([this, fd] { serve_(fd, *this); });
      }
    });
  }
  ~FakeServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    // Once the acceptor has ended, no worker or accepted socket can be added, so the steps below
    // see the full lists.
    acceptor_.join();
    // Wakes handlers blocked in a read; without it the joins below could wait forever.
    cut();
    // Joined without the mutex, because a handler may still need it for track() or stopped(). The
    // sockets are closed only afterwards, so no handler is left using a descriptor number that has
    // been given out again.
    for (auto& w : workers_) w.join();
    std::lock_guard lock(mutex_);
    for (int fd : fds_) ::close(fd);
  }
  int port() const { return port_; }
  // Ends every accepted connection.
  void cut() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    // Shuts down but does not close: blocked reads return, while the descriptors stay valid for
    // the handlers still holding them. The listener goes on accepting.
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
  }
  bool stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }
  // Hands the descriptor over: cut() will shut it down and the destructor will close it, so the
  // caller must not close it.
  void track(int fd) {
    std::lock_guard lock(mutex_);
    fds_.push_back(fd);
  }

 private:
  std::function<void(int, FakeServer&)> serve_;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> fds_;
  std::vector<std::thread> workers_;
  bool stopped_ = false;
};

// The caller owns the descriptor. A refused connection still returns one, and the failure shows at
// the next send or read.
inline int connectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return fd;
}

// Copies bytes both ways between a client and the real server until either side ends,
// or until `keepGoing`, when given, answers false to the count of bytes sent to the server
// so far (the connection is then cut there, whatever the timing of the test's thread).
// Sends never raise SIGPIPE: after a cut the other side may already be gone.
inline void relayTo(int port, int client, FakeServer& self,
                    const std::function<bool(std::size_t toServer)>& keepGoing = {}) {
  const int server = connectLoopback(port);
  self.track(server);
  char buffer[65536];
  std::size_t toServer = 0;
  // Slot 0 is the client and slot 1 the server, so 1 - i is the opposite side.
  pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  while (::poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      // Looks at any event, not just POLLIN, so a hang-up also leads to the read that notices the
      // end.
      if (!fds[i].revents) continue;
      const auto n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0 || ::send(fds[1 - i].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) return;
      // Asked after the bytes have gone out. With chunks of 100 and 50 bytes from the client,
      // keepGoing sees 100 and then 150; traffic from the server is not counted.
      if (i == 0 && keepGoing && !keepGoing(toServer += static_cast<std::size_t>(n))) {
        ::shutdown(client, SHUT_RDWR);
        ::shutdown(server, SHUT_RDWR);
        return;
      }
    }
  }
}

}  // namespace corvanthel::ssh_engine::testing
