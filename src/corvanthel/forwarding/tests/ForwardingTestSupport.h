#pragma once
// What the forwarding service, pane and screenshot tests share: the application's host-key
// bridge and lock gate, a wait that keeps the event loop running, a stored key login for
// the user of an sshd test server, a relay in front of a server that a test cuts and
// starts again, and a back-off timer that records its waits and returns at once.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "corvanthel/forwarding/ReconnectWaits.h"
#include "corvanthel/host-routing/HostKeyPromptBridge.h"
#include "corvanthel/host-routing/VaultLockGate.h"
#include "ssh-engine/tests/TestSupport.h"
#include "tests/support/PeerInfo.h"
#include "vault-store/VaultDatabase.h"

extern char** environ;

namespace corvanthel::forwarding::testing {

// What the application shares with the service: its one host-key bridge and lock gate.
struct AppConnections {
  host_routing::HostKeyPromptBridge hostKeys;
  std::shared_ptr<host_routing::VaultLockGate> lockGate =
      std::make_shared<host_routing::VaultLockGate>();

  // As the application follows the vault's phase.
  void setLocked(bool locked) {
    lockGate->setLocked(locked);
    hostKeys.setLocked(locked);
  }
  // Answers the question shown now, if any.
  bool answer(bool trust) {
    const auto shown = hostKeys.pending();
    if (shown) hostKeys.answer(shown->id, trust);
    return shown.has_value();
  }
  // Every new host key is trusted, as a user would answer the question.
  void trustEveryKey() {
    QObject::connect(&hostKeys, &host_routing::HostKeyPromptBridge::pendingChanged,
                     [this] { answer(true); });
  }
};

// Runs the event loop until `condition` holds or `limit` has passed.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Stores the test server's client key under `keyId` and a key login for its user under
// `loginId`; returns the login's id.
inline std::string addKeyLogin(vault_store::VaultDatabase& db, const std::string& peer,
                               const std::string& keyId, const std::string& loginId) {
  EXPECT_TRUE(db.repository<vault_store::KeyRecord>().insert(
      {keyId, peer + " key", vault_core::KeyType::ed25519,
       ssh_engine::testing::readFile(testsupport::peerDir(peer) / "client_key"), "", std::nullopt,
       vault_core::PassphrasePolicy::none, std::nullopt, "", ""}));
  EXPECT_TRUE(db.repository<vault_store::IdentityRecord>().insert(
      {loginId, peer + " login", testsupport::peerValue(peer, "user"), vault_core::AuthMethod::key, keyId,
       std::nullopt, std::nullopt, std::nullopt, "", ""}));
  return loginId;
}

// Whether nothing listens on the loopback port.
inline bool refuses(int port) {
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
}

// A loopback port nothing listens on now.
inline int freePort() {
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// socat carrying one loopback port to another, in a process group of its own so that a
// test can cut it together with the connections it serves.
class Relay {
 public:
  Relay(int listenPort, int targetPort) : listenPort_(listenPort), targetPort_(targetPort) {
    start();
  }
  ~Relay() { cut(); }
  int port() const { return listenPort_; }

  // May run on another thread than cut: a wait hook starts the relay on the host's thread.
  // It waits for a cut under way to have reaped the old socat: until then the old one may
  // still hold the port, and the new one would find it taken and end.
  void start() {
    std::lock_guard turn(turns_);
    const std::string listen =
        "TCP-LISTEN:" + std::to_string(listenPort_) + ",bind=127.0.0.1,reuseaddr,fork";
    const std::string target = "TCP:127.0.0.1:" + std::to_string(targetPort_);
    std::vector<char*> argv{const_cast<char*>("socat"), const_cast<char*>(listen.c_str()),
                            const_cast<char*>(target.c_str()), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    // Not on the test's output: a relay left behind by a failed test must not keep the
    // test runner waiting for that output to end.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, "/usr/bin/socat", &files, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0)
      throw std::runtime_error("socat is needed for the relay tests (apt-get install socat)");
    pid_ = pid;
    // socat may take its time to start on a busy machine; the wait ends once it listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (refuses(listenPort_) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  void cut() {
    // The socat to cut is taken at once: the cut itself makes the host reconnect, and a
    // hook may start the next relay while this still waits for the old one's end.
    std::lock_guard turn(turns_);
    const pid_t pid = pid_.exchange(-1);
    if (pid <= 0) return;
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

 private:
  int listenPort_;
  int targetPort_;
  std::atomic<pid_t> pid_ = -1;
  std::mutex turns_;
};

// Records each wait before a reconnect and returns at once; a hook runs inside it.
class RecordingTimer : public ReconnectTimer {
 public:
  void wait(std::chrono::seconds delay, const StopSignal& stop) override {
    std::function<void(int)> hook;
    {
      std::lock_guard lock(mutex_);
      delays_.push_back(static_cast<int>(delay.count()));
      hook = hook_;
      if (hook) ++hooksRunning_;
    }
    if (hook) {
      hook(static_cast<int>(delay.count()));
      {
        std::lock_guard lock(mutex_);
        --hooksRunning_;
      }
      hookDone_.notify_all();
    }
    if (holdUntilStopped_) stop.waitFor(std::chrono::seconds(30));
  }
  // Each wait lasts until the host is stopped, as a long back-off would.
  void holdUntilStopped() { holdUntilStopped_ = true; }
  std::vector<int> delays() const {
    std::lock_guard lock(mutex_);
    return delays_;
  }
  // Replaces the hook; returns once no call of the old one is still running, so that a
  // hook may use what the caller is about to destroy.
  void onWait(std::function<void(int)> hook) {
    std::unique_lock lock(mutex_);
    hook_ = std::move(hook);
    hookDone_.wait(lock, [&] { return hooksRunning_ == 0; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable hookDone_;
  std::vector<int> delays_;
  std::function<void(int)> hook_;
  int hooksRunning_ = 0;
  std::atomic<bool> holdUntilStopped_ = false;
};

}  // namespace corvanthel::forwarding::testing
