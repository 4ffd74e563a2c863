/*
 * Checks how each kind of forward reports that the server turned it down. A remote forward needs
 * the server's consent to listen, so start() itself fails; local and SOCKS forwards listen on this
 * side, start normally and meet the refusal only when a client asks for a channel. Every test
 * keeps a working echo target running, so a failure cannot be put down to an absent destination.
 */
#include <gtest/gtest.h>

#include "ssh-engine/DynamicForwarder.h"
#include "ssh-engine/LocalForwarder.h"
#include "ssh-engine/RemoteForwarder.h"
#include "ssh-engine/tests/ForwardTestSupport.h"

// Against a server that allows local channels only, and to no destination
// (AllowTcpForwarding local, PermitOpen none).
namespace corvanthel::ssh_engine {
namespace {

using namespace corvanthel::ssh_engine::testing;

class ForwardRefusalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = SSHSession::create(keySpec("sshd-limited"), trustingVerifier());
    ASSERT_TRUE(session_->connect().ok());
  }
  void TearDown() override {
    if (session_) session_->disconnect();
  }
  std::shared_ptr<SSHSession> session_;
};

TEST_F(ForwardRefusalTest, ARemoteForwardThatTheServerDoesNotAllowFailsWithTheRefusal) {
  FakeServer target(echo);
  RemoteForwarder forwarder(session_, "127.0.0.1", 0, "127.0.0.1", target.port());
  auto r = forwarder.start();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "SSH protocol error: Global request tcpip-forward failed.");
  EXPECT_FALSE(forwarder.boundPort());
  // A refused forward must leave no entry behind in the session.
  EXPECT_TRUE(session_->remoteForwards().empty());
}

TEST_F(ForwardRefusalTest, ALocalForwardToAForbiddenDestinationClosesEachClientAtOnce) {
  FakeServer target(echo);
  LocalForwarder forwarder(session_, "127.0.0.1", 0, "127.0.0.1", target.port());
  ASSERT_TRUE(forwarder.start().ok());
  // The second round shows that a refused channel stops neither the listener nor the session.
  for (int i = 0; i < 2; ++i) {
    base::UniqueFd client(connectLoopback(*forwarder.boundPort()));
    sendAll(client.get(), "not for the target");
    EXPECT_TRUE(closesWithoutData(client.get()));
  }
  // Both clients count as connections, while the 18 bytes each one sent count for nothing because
  // they never entered a channel.
  EXPECT_TRUE(eventually([&] { return forwarder.stats()->read() == TunnelCounters{2, 0, 0}; }));
}

TEST_F(ForwardRefusalTest, ASocksClientAskingForAForbiddenDestinationGetsTheFailureReply) {
  FakeServer target(echo);
  DynamicForwarder forwarder(session_, "127.0.0.1", 0);
  ASSERT_TRUE(forwarder.start().ok());
  base::UniqueFd client(connectLoopback(*forwarder.boundPort()));
  const int port = target.port();
  const char request[] = {5,
                          1,
                          0,
                          5,
                          1,
                          0,
                          1,
                          127,
                          0,
                          0,
                          1,
                          static_cast<char>(port >> 8),
                          static_cast<char>(port & 0xFF)};
  // The explicit length matters: the zero at index 2 would otherwise end the string.
  sendAll(client.get(), std::string(request, sizeof request));
  // The method choice (5, 0), then a ten-byte reply with code 1, general failure.
  const char reply[] = {5, 0, 5, 1, 0, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(readUpTo(client.get(), sizeof reply), std::string(reply, sizeof reply));
  EXPECT_TRUE(closesWithoutData(client.get()));
}

}  // namespace
}  // namespace corvanthel::ssh_engine
