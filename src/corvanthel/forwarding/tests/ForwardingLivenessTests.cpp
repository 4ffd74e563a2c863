// A forwarding host whose server stops answering: the relay in front of sshd is frozen,
// the connection stays open, and only the session's keepalives (the production intervals)
// can tell that it is gone.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>

#include "corvanthel/forwarding/ForwardingService.h"
#include "corvanthel/forwarding/tests/ForwardingTestSupport.h"
#include "ssh-engine/tests/FrozenRelay.h"
#include "vault-store/tests/VaultTestSupport.h"

namespace corvanthel::forwarding {
namespace {

using namespace std::chrono_literals;
using testing::addKeyLogin;
using testing::waitUntil;

// These ids tie the records together: the rule names its host, and the host names its vault and
// login.
const std::string kVault = "00000000-0000-4000-8000-000000000001";
const std::string kKey = "00000000-0000-4000-8000-000000000002";
const std::string kLogin = "00000000-0000-4000-8000-000000000003";
const std::string kHost = "00000000-0000-4000-8000-000000000004";
const std::string kRule = "00000000-0000-4000-8000-000000000005";

// Counts the back-off waits; each lasts until the host is stopped, so nothing reconnects.
class HeldTimer : public ReconnectTimer {
 public:
  void wait(std::chrono::seconds, const StopSignal& stop) override {
    // Counted before blocking, so the test sees that a back-off has begun while it is still being
    // held.
    ++waits;
    // Longer than the 70 and 10 second waits below together, so no reconnect can bring the host
    // back while the test is still checking.
    stop.waitFor(120s);
  }
  // Atomic because the host's own thread counts up while the test's thread reads.
  std::atomic<int> waits = 0;
};

TEST(ForwardingLiveness, AFrozenServerIsSeenLostWithinAMinuteAndItsTunnelEnds) {
  ssh_engine::testing::SocatRelay relay(testsupport::peerPort("sshd"));
  ssh_engine::testing::FakeServer target(ssh_engine::testing::echo);
  vaulttest::OpenVault vault;
  auto& db = *vault.db;
  ASSERT_TRUE(db.repository<vault_store::VaultRecord>().insert(vaulttest::vaultRecord(kVault)));
  addKeyLogin(db, "sshd", kKey, kLogin);
  // The host's port is the relay's, not sshd's, so the whole SSH connection runs through the part
  // that can be frozen.
  ASSERT_TRUE(db.repository<vault_store::HostRecord>().insert({kHost,
                                                              kVault,
                                                              "host",
                                                              vault_core::ConnType::ssh,
                                                              "127.0.0.1",
                                                              relay.port(),
                                                              kLogin,
                                                              std::nullopt,
                                                              std::nullopt,
                                                              "",
                                                              "{}",
                                                              {},
                                                              0,
                                                              "",
                                                              ""}));
  // Bind port 0 lets the system pick a free port, so the test cannot clash with a port already in
  // use.
  ASSERT_TRUE(db.repository<vault_store::ForwardingRuleRecord>().insert(
      {kRule, kHost, vault_core::ForwardingType::local, "127.0.0.1", 0, "127.0.0.1", target.port(), true, "",
       ""}));

  auto timer = std::make_shared<HeldTimer>();
  testing::AppConnections app;
  app.trustEveryKey();
  ForwardingService service(app.hostKeys.prompt(), app.lockGate, timer);
  service.setDatabase(vault.db);
  bool reconciled = false;
  service.reconcile([&] { reconciled = true; });
  ASSERT_TRUE(waitUntil([&] { return reconciled; }));
  // The connection comes up on the host's own thread, so a finished reconcile does not yet mean a
  // connected host.
  ASSERT_TRUE(waitUntil([&] { return service.connectedHostIDs().contains(kHost); }));
  ASSERT_TRUE(service.boundPort(kHost, kRule));

  relay.freeze();
  const auto frozenAt = std::chrono::steady_clock::now();
  // The wait is longer than the limit checked next: a loss seen after 65 seconds passes here and
  // fails there, which tells a late detection from none at all.
  EXPECT_TRUE(waitUntil([&] { return !service.connectedHostIDs().contains(kHost); }, 70s));
  // One second of slack for the loop's own wake-up.
  EXPECT_LE(std::chrono::steady_clock::now() - frozenAt, 61s);
  // HostForward clears its connected flag before it reaches the timer, so the count may lag behind
  // the loss and needs a wait of its own.
  EXPECT_TRUE(waitUntil([&] { return timer->waits > 0; }, 10s)) << "the host never backed off";
  // HostForward drops the old connection's tunnels before it starts the back-off wait, so once a
  // wait is counted the rule has no port left. Checked before that, the old listener might still
  // be found.
  EXPECT_FALSE(service.boundPort(kHost, kRule));
}

}  // namespace
}  // namespace corvanthel::forwarding
