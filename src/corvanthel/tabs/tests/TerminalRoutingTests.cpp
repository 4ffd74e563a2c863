#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "corvanthel/tabs/TerminalRouting.h"
#include "tests/support/PeerInfo.h"

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::tabs;
using corvanthel::vault_store::HostRecord;
using corvanthel::vault_store::IdentityRecord;
using corvanthel::vault_store::KeyRecord;

HostRecord host(std::string id, std::optional<std::string> identity,
                std::optional<std::string> jump = std::nullopt, ConnType kind = ConnType::ssh) {
  HostRecord h{};
  h.id = id;
  h.label = "label-" + id;
  h.address = id + ".example";
  h.port = 22;
  h.connType = kind;
  h.identityId = std::move(identity);
  h.jumpHostId = std::move(jump);
  h.initialCommands = "uptime";
  return h;
}

IdentityRecord identity(std::string id, AuthMethod method,
                        std::optional<std::string> password = std::nullopt,
                        std::optional<std::string> key = std::nullopt) {
  IdentityRecord i{};
  i.id = id;
  i.label = "who-" + id;
  i.username = "user-" + id;
  i.authMethod = method;
  i.password = std::move(password);
  i.keyId = std::move(key);
  return i;
}

KeyRecord key(std::string id) {
  KeyRecord k{};
  k.id = id;
  k.name = "key-" + id;
  return k;
}

// The vault of the tests: one identity of each kind, a key that loads and one that does not.
struct Vault {
  std::vector<HostRecord> hosts;
  std::vector<IdentityRecord> identities{
      identity("pw", AuthMethod::password, "secret"),
      identity("pw-empty", AuthMethod::password, ""),
      identity("pw-none", AuthMethod::password),
      identity("prompt", AuthMethod::prompt),
      identity("s3", AuthMethod::s3Key),
      identity("oauth", AuthMethod::oauth),
      identity("key", AuthMethod::key, std::nullopt, "good"),
      identity("key-none", AuthMethod::key),
      identity("key-deleted", AuthMethod::key, std::nullopt, "gone"),
      identity("key-broken", AuthMethod::key, std::nullopt, "broken"),
  };
  std::vector<KeyRecord> keys{key("good"), key("broken")};
  int verifiers = 0;
  RoutingServices services{[this] {
                             ++verifiers;
                             return corvanthel::ssh_engine::HostKeyVerifier{};
                           },
                           [](const KeyRecord& k) -> std::optional<corvanthel::ssh_engine::SSHAuth> {
                             if (k.id == "broken") return std::nullopt;
                             return corvanthel::ssh_engine::PasswordAuth{"stands-in-for-key-" + k.id};
                           }};

  VaultLists lists() const { return {hosts, identities, keys}; }
  TerminalRoute route(const HostRecord& h) { return routeTerminal(h, lists(), services); }
};

std::string describe(const TerminalRoute& route) {
  if (auto* plan = std::get_if<TerminalPlan>(&route)) {
    const auto& spec = plan->source.spec;
    return "open " + spec.username + " " + std::get<corvanthel::ssh_engine::PasswordAuth>(spec.auth).password;
  }
  if (std::holds_alternative<NeedsCredentials>(route)) return "ask";
  return "alert " + std::get<CannotConnect>(route).message;
}

TEST(TerminalRouting, TheSavedLoginDecidesBetweenATabTheConnectSheetAndAnAlert) {
  struct Case {
    std::optional<std::string> identity;
    std::string expected;
  } cases[] = {
      {std::nullopt, "ask"},
      {"deleted-identity", "ask"},
      {"pw", "open user-pw secret"},
      {"pw-empty", "ask"},
      {"pw-none", "ask"},
      {"prompt", "ask"},
      {"s3", "ask"},
      {"oauth", "ask"},
      {"key", "open user-key stands-in-for-key-good"},
      {"key-none", "alert Identity \u201Cwho-key-none\u201D has no key assigned."},
      {"key-deleted", "alert Identity \u201Cwho-key-deleted\u201D has no key assigned."},
      {"key-broken",
       "alert Couldn't load key \u201Ckey-broken\u201D. Re-import it (with its passphrase if "
       "encrypted)."},
  };
  for (const auto& c : cases) {
    Vault vault;
    EXPECT_EQ(describe(vault.route(host("a", c.identity))), c.expected)
        << c.identity.value_or("(none)");
  }
}

TEST(TerminalRouting, APlanCarriesTheHostAsStoredAtEightyByTwentyFour) {
  Vault vault;
  auto h = host("a", "pw");
  h.port = 2222;
  h.address = "10.0.0.7";
  auto route = vault.route(h);
  ASSERT_TRUE(std::holds_alternative<TerminalPlan>(route)) << describe(route);
  const auto& plan = std::get<TerminalPlan>(route);
  EXPECT_EQ(plan.title, "label-a");
  EXPECT_EQ(plan.resumeHostId, "a");
  EXPECT_EQ(plan.source.spec.host, "10.0.0.7");
  EXPECT_EQ(plan.source.spec.port, 2222);
  EXPECT_EQ(plan.source.spec.cols, 80);
  EXPECT_EQ(plan.source.spec.rows, 24);
  EXPECT_EQ(plan.source.initialCommand, "uptime");
  EXPECT_FALSE(plan.source.jump);
  EXPECT_EQ(vault.verifiers, 1);
}

TEST(TerminalRouting, BrokenJumpChainsAreRefusedWithTheNearestProblem) {
  struct Case {
    const char* name;
    std::vector<HostRecord> others;  // besides a, which jumps through b
    std::string expected;
  } cases[] = {
      {"deleted jump host",
       {},
       "\u201Clabel-a\u201D points at a jump host that was deleted. Edit it to fix."},
      {"telnet jump host",
       {host("b", "pw", std::nullopt, ConnType::telnet)},
       "A jump host must be an SSH host."},
      {"ftp jump host",
       {host("b", "pw", std::nullopt, ConnType::ftp)},
       "A jump host must be an SSH host."},
      {"no identity",
       {host("b", std::nullopt)},
       "Jump host \u201Clabel-b\u201D can't be used: set a saved identity (key or password)."},
      {"ask each time",
       {host("b", "prompt")},
       "Jump host \u201Clabel-b\u201D can't be used: it uses ask-each-time auth, which a jump host "
       "can't use."},
      {"oauth",
       {host("b", "oauth")},
       "Jump host \u201Clabel-b\u201D can't be used: it uses ask-each-time auth, which a jump host "
       "can't use."},
      {"key missing",
       {host("b", "key-none")},
       "Jump host \u201Clabel-b\u201D can't be used: its identity has no key."},
      {"key broken",
       {host("b", "key-broken")},
       "Jump host \u201Clabel-b\u201D can't be used: its key couldn't be loaded."},
      {"empty password",
       {host("b", "pw-empty")},
       "Jump host \u201Clabel-b\u201D can't be used: its identity has no stored password."},
      {"each other", {host("b", "pw", "a")}, "The jump-host chain has a loop."},
      {"each other, b without login",
       {host("b", std::nullopt, "a")},
       "Jump host \u201Clabel-b\u201D can't be used: set a saved identity (key or password)."},
      {"farther link broken",
       {host("b", "pw", "c"), host("c", "prompt")},
       "Jump host \u201Clabel-c\u201D can't be used: it uses ask-each-time auth, which a jump host "
       "can't use."},
      {"farther link deleted",
       {host("b", "pw", "c")},
       "\u201Clabel-b\u201D points at a jump host that was deleted. Edit it to fix."},
  };
  for (const auto& c : cases) {
    Vault vault;
    vault.hosts = c.others;
    vault.hosts.push_back(host("a", "pw", "b"));
    EXPECT_EQ(describe(vault.route(vault.hosts.back())), "alert " + c.expected) << c.name;
  }
}

TEST(TerminalRouting, AHostThatIsItsOwnJumpHostIsALoop) {
  Vault vault;
  vault.hosts = {host("a", "pw", "a")};
  EXPECT_EQ(describe(vault.route(vault.hosts[0])), "alert The jump-host chain has a loop.");
  vault.hosts = {host("a", "prompt", "a")};
  EXPECT_EQ(describe(vault.route(vault.hosts[0])), "ask") << "the target's own login comes first";
}

TEST(TerminalRouting, AChainLeadsOutwardLinkByLinkWithAVerifierForEveryHop) {
  Vault vault;
  vault.hosts = {host("a", "pw", "b"), host("b", "key", "c"), host("c", "pw")};
  auto route = vault.route(vault.hosts[0]);
  ASSERT_TRUE(std::holds_alternative<TerminalPlan>(route)) << describe(route);
  const auto& jump = std::get<TerminalPlan>(route).source.jump;
  ASSERT_TRUE(jump);
  EXPECT_EQ(jump->spec().host, "b.example");
  EXPECT_EQ(jump->spec().username, "user-key");
  ASSERT_TRUE(jump->jump());
  EXPECT_EQ(jump->jump()->spec().host, "c.example");
  EXPECT_EQ(std::get<corvanthel::ssh_engine::PasswordAuth>(jump->jump()->spec().auth).password, "secret");
  EXPECT_FALSE(jump->jump()->jump());
  EXPECT_EQ(vault.verifiers, 3);
}

TEST(TerminalRouting, TypedCredentialsLogInByPasswordButTheChainIsStillChecked) {
  Vault vault;
  vault.hosts = {host("a", "prompt", "b"), host("b", "pw")};
  auto typed = routeWithTypedPassword(vault.hosts[0], " ", "", vault.lists(), vault.services);
  ASSERT_TRUE(std::holds_alternative<TerminalPlan>(typed));
  const auto& spec = std::get<TerminalPlan>(typed).source.spec;
  EXPECT_EQ(spec.username, " ");
  EXPECT_EQ(std::get<corvanthel::ssh_engine::PasswordAuth>(spec.auth).password, "");

  vault.hosts[1].identityId = "prompt";
  auto refused = routeWithTypedPassword(vault.hosts[0], "me", "pw", vault.lists(), vault.services);
  ASSERT_TRUE(std::holds_alternative<CannotConnect>(refused));
  EXPECT_EQ(std::get<CannotConnect>(refused).message,
            "Jump host \u201Clabel-b\u201D can't be used: it uses ask-each-time auth, which a jump "
            "host can't use.");
}

TEST(TerminalRouting, AStoredPortOutsideOneTo65535IsRefusedBeforeAnyConnection) {
  // 4294971760 is 2^32 + 4464: narrowed without a check it would connect to port 4464.
  struct Case {
    std::int64_t port;
    bool opens;
  } cases[] = {{1, true},      {65535, true},  {0, false},         {-22, false},
               {65536, false}, {70000, false}, {4294971760, false}};
  for (const auto& c : cases) {
    const std::string refusal = "alert \u201Clabel-a\u201D has port " + std::to_string(c.port) +
                                ", which is not between 1 and 65535. Edit it to fix.";
    Vault vault;
    auto saved = host("a", "pw");
    saved.port = c.port;
    auto route = vault.route(saved);
    EXPECT_EQ(describe(route), c.opens ? "open user-pw secret" : refusal) << c.port;
    if (auto* plan = std::get_if<TerminalPlan>(&route)) {
      EXPECT_EQ(plan->source.spec.port, c.port);
    }

    // Without a saved login the refusal comes before the connect sheet asks for one,
    // and a typed login is refused the same way.
    saved.identityId = std::nullopt;
    if (!c.opens) {
      EXPECT_EQ(describe(vault.route(saved)), refusal) << c.port;
      auto typed = routeWithTypedPassword(saved, "me", "pw", vault.lists(), vault.services);
      ASSERT_TRUE(std::holds_alternative<CannotConnect>(typed)) << c.port;
      EXPECT_EQ("alert " + std::get<CannotConnect>(typed).message, refusal) << c.port;
    }

    // The same port on a jump host makes that link unusable.
    Vault jumping;
    jumping.hosts = {host("a", "pw", "b"), host("b", "pw")};
    jumping.hosts[1].port = c.port;
    EXPECT_EQ(describe(jumping.route(jumping.hosts[0])),
              c.opens ? "open user-pw secret"
                      : "alert Jump host \u201Clabel-b\u201D can't be used: its port " +
                            std::to_string(c.port) + " is not between 1 and 65535.")
        << c.port;
  }
}

TEST(TerminalRouting, TheDefaultKeyLoaderTurnsAStoredKeyIntoAKeyLogin) {
  KeyRecord stored = key("x");
  std::ifstream in(testsupport::peerDir("sshd") / "client_key");
  stored.privatePem.assign(std::istreambuf_iterator<char>(in), {});
  const auto auth = RoutingServices::defaultKeyLoader()(stored);
  ASSERT_TRUE(auth);
  EXPECT_TRUE(std::holds_alternative<corvanthel::ssh_engine::PrivateKeyAuth>(*auth));
}

TEST(TerminalRouting, TheDefaultKeyLoaderRefusesAKeyThatDoesNotParse) {
  KeyRecord broken = key("x");
  broken.privatePem =
      "-----BEGIN OPENSSH PRIVATE KEY-----\nnot a key\n-----END OPENSSH PRIVATE KEY-----\n";
  EXPECT_FALSE(RoutingServices::defaultKeyLoader()(broken));
}

}  // namespace
