/*
 * Runs a table of stored Telnet ports through activationFor and checks whether each opens a tab or
 * is refused. The answer is flattened to one string, so a single comparison covers its kind and
 * its port or message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>

#include "corvanthel/main-window/HostActivation.h"
#include "vault-store/tests/VaultTestSupport.h"

using namespace corvanthel::vault_core;

namespace {

// "telnet <port>" for a tab to open, "alert <sentence>" for a refusal.
std::string describe(const corvanthel::main_window::HostActivation& activation) {
  // get_if gives null for any other alternative, so the kinds are tried in turn; the fallback
  // texts match no expected value and fail the case.
  if (const auto* open = std::get_if<corvanthel::main_window::OpenTerminalTab>(&activation)) {
    const auto* telnet = std::get_if<corvanthel::terminal::TelnetSource>(&open->source);
    return telnet ? "telnet " + std::to_string(telnet->port) : "another source";
  }
  if (const auto* refused = std::get_if<corvanthel::tabs::CannotConnect>(&activation)) {
    return "alert " + refused->message;
  }
  return "something else";
}

TEST(HostActivation, ATelnetPortIsCheckedBeforeItIsNarrowed) {
  // 4294967319 is 2^32 + 23: narrowed without a check it would reach the Telnet port.
  struct Case {
    // 64 bits wide, so that 4294967319 reaches the check whole.
    std::int64_t stored;
    // A stored 22, SSH's usual port, is expected to open on 23.
    std::string expected;
  } cases[] = {
      {23, "telnet 23"},
      {22, "telnet 23"},
      {2323, "telnet 2323"},
      {65535, "telnet 65535"},
      {0, "alert \u201Cbox\u201D has port 0, which is not between 1 and 65535. Edit it to fix."},
      {65536,
       "alert \u201Cbox\u201D has port 65536, which is not between 1 and 65535. Edit it to fix."},
      {4294967319,
       "alert \u201Cbox\u201D has port 4294967319, which is not between 1 and 65535. "
       "Edit it to fix."},
  };
  corvanthel::main_window::VaultLists lists;
  corvanthel::tabs::RoutingServices services;
  for (const auto& c : cases) {
    auto host = vaulttest::hostRecord("H1", "V1");
    host.label = "box";
    host.connType = ConnType::telnet;
    host.port = c.stored;
    EXPECT_EQ(describe(corvanthel::main_window::activationFor(host, lists, services)), c.expected)
        << c.stored;
  }
}

}  // namespace
