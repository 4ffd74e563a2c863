/*
 * Logs in to the test sshd with a key and checks the order of the published states and the first
 * log lines. Both are read only after disconnect(), so the closing state is among them.
 */
#include <gtest/gtest.h>

#include "SSHEngine/tests/TestSupport.h"

namespace sshengine {
namespace {

using namespace sshengine::testing;

TEST(SSHSessionLogin, KeyLoginOpensTheShellAndPublishesTheStates) {
  LogLines log;
  auto session = SSHSession::create(keySpec(), trustingVerifier(), nullptr, log.callback());
  auto r = session->connect();
  ASSERT_TRUE(r.ok()) << r.error().message();
  session->disconnect();
  auto states = drainStates(*session->states());
  std::vector<SessionState> expected = {SessionState::of(SessionStateKind::connecting),
                                        SessionState::of(SessionStateKind::authenticating),
                                        SessionState::of(SessionStateKind::verifyingHostKey),
                                        SessionState::of(SessionStateKind::connected), SessionState::closed()};
  EXPECT_EQ(states, expected);
  auto lines = log.copy();
  // An assertion that ends the test, because the lines below index the first three entries.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "\u2022 TCP connected; starting SSH handshake");
  // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
  // fingerprint open.
  EXPECT_EQ(lines[1].rfind("\u2022 Server host key: ssh-ed25519 SHA256:", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("\u2022 Authenticating as \u201C" + testsupport::peerValue("sshd", "user") + "\u201D with key SHA256:", 0), 0u) << lines[2];
}

}  // namespace
}  // namespace sshengine
