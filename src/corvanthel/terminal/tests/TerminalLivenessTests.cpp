// A terminal tab whose server stops answering: the relay in front of sshd is frozen,
// the connection stays open, and only the session's keepalives can tell.
#include <gtest/gtest.h>

#include "corvanthel/terminal/TerminalTab.h"
#include "corvanthel/terminal/tests/TabTestSupport.h"
#include "ssh-engine/tests/FrozenRelay.h"
#include "ssh-engine/tests/TestSupport.h"

namespace {

using namespace corvanthel::terminal;
using corvanthel::terminal::testing::count;
using corvanthel::terminal::testing::Services;
using corvanthel::terminal::testing::viewText;
using corvanthel::terminal::testing::waitFor;

TEST(TerminalLiveness, AFrozenServerIsAnnouncedLostAndTheTabBacksOff) {
  Services services;
  corvanthel::ssh_engine::testing::SocatRelay relay(testsupport::peerPort("sshd"));
  auto spec = corvanthel::ssh_engine::testing::keySpec("sshd");
  spec.port = relay.port();
  // Shorter than the production 15 s, so the test takes seconds; the engine's own tests
  // hold the production figures to their minute.
  spec.liveness = corvanthel::ssh_engine::Liveness{std::chrono::milliseconds(500), 3};
  auto tab = std::make_unique<TerminalTab>(
      services.services(), "test",
      SshSource{spec, corvanthel::ssh_engine::testing::trustingVerifier(), nullptr, "echo INIT-$((40+2))"},
      QUuid::createUuid(), std::nullopt);
  tab->view()->show();
  tab->connect();
  const auto text = [&] { return viewText(*tab->view()); };
  ASSERT_TRUE(waitFor([&] { return count(text(), "INIT-42") >= 1; })) << text();
  relay.freeze();
  EXPECT_TRUE(waitFor([&] {
    return count(text(), "[connection lost — reconnecting in 1s…]") >= 1;
  })) << text();
  EXPECT_FALSE(tab->isConnected());
  EXPECT_EQ(services.backoff.requested, std::vector<int>{1});
  tab->close();
}

}  // namespace
