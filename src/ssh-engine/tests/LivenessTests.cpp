#include <gtest/gtest.h>

#include <thread>

#include "ssh-engine/tests/ForwardTestSupport.h"
#include "ssh-engine/tests/FrozenRelay.h"

namespace corvanthel::ssh_engine {
namespace {

using namespace corvanthel::ssh_engine::testing;
using std::chrono::steady_clock;

// Waits for the session's closed state (at most `limit`); its reason, or nothing.
std::optional<SessionState> closedWithin(SSHSession& session, std::chrono::seconds limit) {
  const auto deadline = steady_clock::now() + limit;
  while (steady_clock::now() < deadline) {
    auto state = session.states()->next(std::chrono::milliseconds(200));
    if (state && state->kind == SessionStateKind::closed) return state;
  }
  return std::nullopt;
}

Liveness quick() { return Liveness{std::chrono::milliseconds(500), 3}; }

TEST(SessionLiveness, AFrozenPeerIsSeenLostWithinAMinute) {
  SocatRelay relay(testsupport::peerPort("sshd"));
  auto spec = keySpec();
  spec.port = relay.port();  // the production intervals: 15 s, three unanswered
  auto session = SSHSession::create(spec, trustingVerifier());
  ASSERT_TRUE(session->connect().ok());
  relay.freeze();
  const auto frozenAt = steady_clock::now();
  auto closed = closedWithin(*session, std::chrono::seconds(70));
  ASSERT_TRUE(closed);
  EXPECT_EQ(*closed, SessionState::closed(kReasonConnectionLost));
  // One second of slack for the loop's own wake-up.
  EXPECT_LE(steady_clock::now() - frozenAt, std::chrono::seconds(61));
  EXPECT_EQ(session->exec("true", 1).error(), SSHEngineError::of(SSHEngineErrorKind::notConnected));
  session->disconnect();
}

// A hop keeps its own watch: a frozen jump host ends the chain, though the far server
// itself would still answer.
TEST(SessionLiveness, AFrozenJumpHostEndsTheChainThroughTheHopsOwnKeepalives) {
  SocatRelay relay(testsupport::peerPort("sshd"));
  auto jumpSpec = keySpec();
  jumpSpec.port = relay.port();
  jumpSpec.liveness = quick();
  auto jump = SSHSession::create(jumpSpec, trustingVerifier());
  auto target = SSHSession::create(keySpec("sshd-target"), trustingVerifier(), jump);
  ASSERT_TRUE(target->connect().ok());
  relay.freeze();
  auto jumpClosed = closedWithin(*jump, std::chrono::seconds(30));
  ASSERT_TRUE(jumpClosed);
  EXPECT_EQ(*jumpClosed, SessionState::closed(kReasonConnectionLost));
  auto targetClosed = closedWithin(*target, std::chrono::seconds(30));
  ASSERT_TRUE(targetClosed);
  EXPECT_EQ(*targetClosed, SessionState::closed(kReasonConnectionLost));
  target->disconnect();
}

// A server that answers its keepalives is never counted lost however quiet the session
// is, and a global request after the keepalives gets its own answer, not theirs.
TEST(SessionLiveness, AQuietServerThatAnswersStaysConnectedAndItsRequestsWork) {
  auto spec = keySpec();
  spec.liveness = Liveness{std::chrono::milliseconds(200), 2};
  auto session = SSHSession::create(spec, trustingVerifier());
  ASSERT_TRUE(session->connect().ok());
  ASSERT_EQ(drainStates(*session->states()).back(), SessionState::of(SessionStateKind::connected));
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // many keepalives long
    EXPECT_FALSE(session->states()->next(std::chrono::milliseconds(0))) << "round " << round;
    auto port = session->addRemoteForward("127.0.0.1", 0, "127.0.0.1", 9);
    ASSERT_TRUE(port.ok()) << "round " << round << ": " << port.error().message();
    session->cancelRemoteForward("127.0.0.1", *port);
  }
  auto e = session->exec("echo alive", 30);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(std::string(e->stdoutBytes.begin(), e->stdoutBytes.end()), "alive\n");
  session->disconnect();
}

// A session whose connection drops disconnects its hops at once rather than whenever it
// is let go, so no jump host stays connected through a back-off.
TEST(SessionLiveness, ALostSessionDisconnectsItsJumpChain) {
  const int targetPort = testsupport::peerPort("sshd-target");
  FakeServer relay([targetPort](int fd, FakeServer& self) { relayTo(targetPort, fd, self); });
  auto jump = SSHSession::create(keySpec(), trustingVerifier());
  auto targetSpec = keySpec("sshd-target");
  targetSpec.port = relay.port();  // reached from the jump host through the relay
  auto target = SSHSession::create(targetSpec, trustingVerifier(), jump);
  ASSERT_TRUE(target->connect().ok());
  relay.cut();
  auto targetClosed = closedWithin(*target, std::chrono::seconds(20));
  ASSERT_TRUE(targetClosed);
  EXPECT_EQ(*targetClosed, SessionState::closed(kReasonConnectionLost));
  // The target is still held here, yet its jump host has let its connection go.
  auto jumpClosed = closedWithin(*jump, std::chrono::seconds(20));
  ASSERT_TRUE(jumpClosed);
  EXPECT_EQ(*jumpClosed, SessionState::closed());
  EXPECT_EQ(jump->exec("true", 1).error(), SSHEngineError::of(SSHEngineErrorKind::notConnected));
}

}  // namespace
}  // namespace corvanthel::ssh_engine
