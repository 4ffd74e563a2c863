// Quitting the application object while a forwarding host waits for an answer to its
// host-key question (the trust sheet open, or hidden by a lock) ends at once: the one
// bridge answers no before anything waits for a connection.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "corvanthel/app/CorvanthelApp.h"
#include "corvanthel/forwarding/ForwardingService.h"
#include "corvanthel/forwarding/tests/ForwardingTestSupport.h"
#include "corvanthel/host-routing/HostKeyPromptBridge.h"
#include "corvanthel/shell/tests/ShellTestSupport.h"
#include "vault-store/VaultDatabase.h"
#include "vault-store/tests/VaultTestSupport.h"

using namespace corvanthel::vault_core;

namespace {

using namespace std::chrono_literals;

constexpr auto kQuitLimit = 5s;

// Ends the test program with a message when `finished` is not called within the limit:
// a quit that hangs fails instead of keeping the test runner waiting.
class Watchdog {
 public:
  explicit Watchdog(const char* what)
      : thread_([this, what] {
          std::unique_lock lock(mutex_);
          if (!done_changed_.wait_for(lock, kQuitLimit, [&] { return done_; })) {
            std::fprintf(stderr, "%s: the application did not end within 5 s\n", what);
            std::abort();
          }
        }) {}
  void finished() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;
};

std::unique_ptr<corvanthel::app::CorvanthelApp> makeApp(const testsupport::TempDir& dir) {
  corvanthel::app::CorvanthelApp::Desktop desktop;
  desktop.supportDirectory = dir.path() / "Corvanthel";
  desktop.prefs = std::make_unique<corvanthel::platform::Preferences>(
      QString::fromStdString((dir.path() / "prefs.conf").string()));
  desktop.keyring = std::make_shared<InMemoryMasterKeyStore>();
  desktop.biometrics = std::make_unique<corvanthel::platform::FakeBiometricAuthenticator>();
  desktop.backups = std::make_unique<shelltest::RecordingBackups>();
  desktop.kdfMemoryKiB = 8;
  return std::make_unique<corvanthel::app::CorvanthelApp>(std::move(desktop));
}

// A host of the sshd test server with a key login and one enabled rule.
void addForwardedHost(corvanthel::vault_store::VaultDatabase& db) {
  const std::string vault = "00000000-0000-4000-8000-000000000001";
  const std::string login = "00000000-0000-4000-8000-000000000003";
  const std::string hostID = "00000000-0000-4000-8000-000000000010";
  ASSERT_TRUE(db.repository<corvanthel::vault_store::VaultRecord>().insert(vaulttest::vaultRecord(vault)));
  corvanthel::forwarding::testing::addKeyLogin(db, "sshd", "00000000-0000-4000-8000-000000000002",
                                               login);
  auto host = vaulttest::hostRecord(hostID, vault);
  host.address = "127.0.0.1";
  host.port = testsupport::peerPort("sshd");
  host.identityId = login;
  ASSERT_TRUE(db.repository<corvanthel::vault_store::HostRecord>().insert(host));
  auto rule = vaulttest::ruleRecord("00000000-0000-4000-8000-000000000020", hostID);
  rule.bindPort = 0;
  ASSERT_TRUE(db.repository<corvanthel::vault_store::ForwardingRuleRecord>().insert(rule));
}

TEST(Quit, EndsAtOnceWhileAForwardingHostWaitsOnAnUnansweredHostKeyQuestion) {
  struct Case {
    const char* what;
    bool lockFirst;
  };
  for (const Case c : {Case{"question shown", false}, Case{"locked, then quit", true}}) {
    testsupport::TempDir dir;
    auto app = makeApp(dir);
    app->start();
    bool created = false;
    app->model().createVault(shelltest::kPassword, false,
                             [&](auto problem) { created = !problem; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return created; }, 20000)) << c.what;
    ASSERT_NO_FATAL_FAILURE(addForwardedHost(*app->model().database())) << c.what;
    app->forwarding().reconcile();
    auto& bridge = app->hostKeys();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.pending().has_value(); }, 20000)) << c.what;
    if (c.lockFirst) {
      app->model().lock();
      ASSERT_TRUE(QTest::qWaitFor([&] { return !bridge.pending(); }, 5000)) << c.what;
      EXPECT_EQ(bridge.waiting(), 1u) << c.what;
    }

    Watchdog watchdog(c.what);
    const auto began = std::chrono::steady_clock::now();
    app.reset();
    watchdog.finished();
    EXPECT_LT(std::chrono::steady_clock::now() - began, kQuitLimit) << c.what;
  }
}

}  // namespace
