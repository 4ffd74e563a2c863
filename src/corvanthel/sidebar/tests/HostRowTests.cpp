// Host rows: the warning of a host whose identity, key or jump host is gone, what a
// double click opens for each kind, the tooltip and the Telnet port.
#include <gtest/gtest.h>

#include "corvanthel/sidebar/HostWarning.h"
#include "SidebarFixtures.h"

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::sidebar;
using namespace sidebartest;

// EXPECT_EQ compares these texts whole, so rewording a warning fails the tests until the text here
// follows.
const std::string kIdentityGone =
    "This host's saved identity was deleted. Edit it to pick another.";
// The quoted name is that of the one identity each case puts in the lists, "Deploy".
const std::string kKeyGone =
    "The key for identity \u201CDeploy\u201D was deleted. Edit the host to choose another key or "
    "login method.";
const std::string kJumpGone =
    "This host's jump host was deleted. Edit it to choose another or clear it.";

// One host and the login around it. authMethod and keyId go into the identity "id", the other
// fields into the host; with identityId "missing" the host therefore points past that identity and
// its key no longer matters.
struct WarningCase {
  const char* name;
  ConnType kind;
  std::optional<std::string> identityId;
  AuthMethod authMethod;
  std::optional<std::string> keyId;
  std::optional<std::string> jumpHostId;
  std::optional<std::string> expected;
};

// The references are checked in a fixed order: identity, then key, then jump host, and the first
// broken one gives the text. A host without an identity gets no warning even when its jump host is
// "nowhere".
TEST(HostRow, WarningNamesTheFirstBrokenReference) {
  const WarningCase cases[] = {
      {"sound key login", ConnType::ssh, "id", AuthMethod::key, "k1", "jump", std::nullopt},
      {"identity gone", ConnType::ssh, "missing", AuthMethod::key, "k1", std::nullopt,
       kIdentityGone},
      {"identity and jump gone: identity first", ConnType::ssh, "missing", AuthMethod::key, "k1",
       "nowhere", kIdentityGone},
      {"key gone", ConnType::ssh, "id", AuthMethod::key, "deleted-key", std::nullopt, kKeyGone},
      {"key login without key", ConnType::ssh, "id", AuthMethod::key, std::nullopt, std::nullopt,
       kKeyGone},
      {"password login keeps a stale key id", ConnType::ssh, "id", AuthMethod::password,
       "deleted-key", std::nullopt, std::nullopt},
      {"jump gone", ConnType::ssh, "id", AuthMethod::password, std::nullopt, "nowhere", kJumpGone},
      {"no identity: jump not examined", ConnType::ssh, std::nullopt, AuthMethod::password,
       std::nullopt, "nowhere", std::nullopt},
      {"telnet never warns", ConnType::telnet, "missing", AuthMethod::key, std::nullopt, "nowhere",
       std::nullopt},
      {"s3 never warns", ConnType::s3, "missing", AuthMethod::key, std::nullopt, std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SidebarLists lists;
    lists.vaults = {vault("V")};
    lists.keyIds = {"k1"};
    lists.identities = {{"id", "Deploy", c.authMethod, c.keyId}};
    // This is the only other host in the lists, so a jump host id of "jump" is found and "nowhere"
    // is not.
    lists.hosts = {host("jump", "V")};
    HostItem h = host("h", "V");
    h.connType = c.kind;
    h.identityId = c.identityId;
    h.jumpHostId = c.jumpHostId;
    lists.hosts.push_back(h);
    EXPECT_EQ(hostWarning(h, lists), c.expected) << c.name;
  }
}

// The lists are empty, so even the host itself is not in them: the warning is judged from the host
// passed in.
TEST(HostRow, WarningWithNoIdentitiesAtAll) {
  SidebarLists lists;
  HostItem h = host("h", "V");
  h.identityId = "any";
  EXPECT_EQ(hostWarning(h, lists), kIdentityGone);
}

TEST(HostRow, DoubleClickOpensByKindAndTheEditorForAWarning) {
  struct Case {
    ConnType kind;
    HostOpening sound;
  };
  const Case cases[] = {
      {ConnType::ssh, HostOpening::terminal},        {ConnType::telnet, HostOpening::terminal},
      {ConnType::localshell, HostOpening::terminal}, {ConnType::ftp, HostOpening::fileTab},
      {ConnType::ftps, HostOpening::fileTab},        {ConnType::s3, HostOpening::fileTab},
      {ConnType::gdrive, HostOpening::editor},
  };
  for (const auto& c : cases) {
    HostItem h = host("h", "V");
    h.connType = c.kind;
    EXPECT_EQ(openingFor(h, std::nullopt), c.sound) << text(c.kind);
    // The same warning is handed to every kind, including Telnet and S3, for which hostWarning
    // gives none. The opening depends on a warning being present, not on the kind.
    EXPECT_EQ(openingFor(h, kIdentityGone), HostOpening::editor) << text(c.kind);
  }
}

TEST(HostRow, TooltipIsLabelAndAddressExceptForALocalShell) {
  HostItem h = host("web", "V", std::nullopt, "10.1.2.3");
  // The address stays set for the local shell too, so its tooltip is short because of the kind and
  // not because the field is empty.
  for (ConnType kind : allCases<ConnType>()) {
    h.connType = kind;
    EXPECT_EQ(hostTooltip(h), kind == ConnType::localshell ? "web" : "web \u00B7 10.1.2.3")
        << text(kind);
  }
}

// Only 22 is replaced: it becomes 23, while 2323 and an explicit 23 are kept.
TEST(HostRow, TelnetOnTheSshPortUsesTheTelnetPort) {
  EXPECT_EQ(telnetPort(22), 23);
  EXPECT_EQ(telnetPort(2323), 2323);
  EXPECT_EQ(telnetPort(23), 23);
}

}  // namespace
