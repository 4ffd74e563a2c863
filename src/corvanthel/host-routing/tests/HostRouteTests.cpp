// The one routing of a saved host, as the forwarding service uses it: which stored logins
// connect with nobody at the keyboard, chains from the target outwards, and the
// sessions built over a chain.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "corvanthel/host-routing/HostRoute.h"
#include "ssh-engine/SSHKeyGenerator.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::host_routing {
namespace {

using vault_store::HostRecord;
using vault_store::IdentityRecord;
using vault_store::KeyRecord;

// Pads `n` to the 12 digits of the last group: 100 gives 00000000-0000-4000-8000-000000000100.
// That is 36 characters and the terminator, which fits the 40 of the buffer. The tests use small
// numbers for hosts, 100 for the identity and 300 upwards for keys, so ids of different kinds do
// not meet.
std::string uuid(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

HostRecord host(int n, vault_core::ConnType type = vault_core::ConnType::ssh,
                std::optional<std::string> identity = uuid(100),
                std::optional<std::string> jump = std::nullopt) {
  return {uuid(n),
          uuid(900),
          "host",
          type,
          "192.0.2." + std::to_string(n),
          2200 + n,
          std::move(identity),
          std::move(jump),
          std::nullopt,
          "",
          "{}",
          {},
          0,
          "",
          ""};
}

// The record takes the key id before the password, the reverse of the parameters here; swapping
// them would still compile, as both are optional strings.
IdentityRecord identity(int n, vault_core::AuthMethod method,
                        std::optional<std::string> password = std::nullopt,
                        std::optional<std::string> keyID = std::nullopt) {
  return {uuid(n),      "login",      "admin", method, std::move(keyID), std::move(password),
          std::nullopt, std::nullopt, "",      ""};
}

// The passphrase policy is `none` even when the PEM is encrypted, so for key 301 the policy gives
// no hint that a passphrase is needed.
KeyRecord key(int n, std::string pem) {
  return {uuid(n),
          "key",
          vault_core::KeyType::ed25519,
          std::move(pem),
          "",
          std::nullopt,
          vault_core::PassphrasePolicy::none,
          std::nullopt,
          "",
          ""};
}

std::string generatedKey() {
  return ssh_engine::SSHKeyGenerator::generate(ssh_engine::SSHKeyGenerator::Kind::ed25519, "test")
      ->privatePEM;
}

// The same key encrypted with a passphrase that the record does not store.
std::string encrypted(const std::string& pem) {
  testsupport::TempDir dir;
  const auto path = dir.path() / "key";
  std::ofstream(path) << pem;
  // ssh-keygen refuses a private key file that other users can read, so access is cut down to the
  // owner before it runs.
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // `-p` rewrites the file in place. Both the old, empty passphrase and the new one are on the
  // command line, so nothing is left to ask for and the test cannot hang on a question.
  const auto r = testsupport::runCommand("ssh-keygen -q -p -N secret -P '' -f '" + path.string() +
                                         "' </dev/null");
  if (r.status != 0) throw std::runtime_error("ssh-keygen could not encrypt the key");
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The factory captures `this`, so an object of this type must stay where it was made: a copy would
// go on counting into the original.
struct Counted {
  int verifiers = 0;
  RoutingServices services{[this] {
    ++verifiers;
    return ssh_engine::HostKeyVerifier{};
  }};
};

enum class Login { password, key, refused, asks };

// Reduces a route to something the table can compare. A plan with any login other than a password
// counts as `key`, and whatever is neither a plan nor a request for credentials counts as
// `refused`.
Login outcome(const Route& route) {
  if (const auto* plan = std::get_if<ConnectionPlan>(&route))
    return std::holds_alternative<ssh_engine::PasswordAuth>(plan->spec.auth) ? Login::password
                                                                            : Login::key;
  return std::holds_alternative<NeedsCredentials>(route) ? Login::asks : Login::refused;
}

TEST(UnattendedRoute, OnlyStoredLoginsOfSSHHostsConnectAndNobodyIsAskedForOne) {
  const std::string pem = generatedKey();
  // Key 300 can be used as it is; 301 is the same key behind a passphrase that nobody stored. The
  // two cases thus differ by the encryption alone.
  const std::vector<KeyRecord> keys{key(300, pem), key(301, encrypted(pem))};
  struct Case {
    const char* what;
    HostRecord host;
    std::vector<IdentityRecord> identities;
    Login unattended;
    Login interactive;
  };
  const auto withLogin = [](IdentityRecord id) {
    return std::vector<IdentityRecord>{std::move(id)};
  };
  const auto stored = withLogin(identity(100, vault_core::AuthMethod::password, "pw"));
  HostRecord badPort = host(1);
  // One past 65535 would do as well: a TCP port has 16 bits, so no attendance mode can make this
  // host reachable.
  badPort.port = 70000;
  // The two outcomes differ just where a person could type what is missing: no usable password, no
  // identity, or a login kind that is not stored for SSH. Unattended, these are refused;
  // interactively, they ask. An unusable key, a bad port or a host that is not SSH is refused both
  // ways, since typing a login would not help.
  const std::vector<Case> cases{
      {"stored password", host(1), stored, Login::password, Login::password},
      {"a single blank is a password", host(1), withLogin(identity(100, vault_core::AuthMethod::password, " ")),
       Login::password, Login::password},
      {"empty password", host(1), withLogin(identity(100, vault_core::AuthMethod::password, "")),
       Login::refused, Login::asks},
      {"no password", host(1), withLogin(identity(100, vault_core::AuthMethod::password)), Login::refused,
       Login::asks},
      {"stored key", host(1), withLogin(identity(100, vault_core::AuthMethod::key, {}, uuid(300))), Login::key,
       Login::key},
      {"key without a key id", host(1), withLogin(identity(100, vault_core::AuthMethod::key)), Login::refused,
       Login::refused},
      {"key id naming no key", host(1), withLogin(identity(100, vault_core::AuthMethod::key, {}, uuid(399))),
       Login::refused, Login::refused},
      {"encrypted key without its passphrase", host(1),
       withLogin(identity(100, vault_core::AuthMethod::key, {}, uuid(301))), Login::refused, Login::refused},
      {"asks each time", host(1), withLogin(identity(100, vault_core::AuthMethod::prompt, "pw")),
       Login::refused, Login::asks},
      {"s3 key", host(1), withLogin(identity(100, vault_core::AuthMethod::s3Key, "pw")), Login::refused,
       Login::asks},
      {"oauth", host(1), withLogin(identity(100, vault_core::AuthMethod::oauth, "pw")), Login::refused,
       Login::asks},
      {"no identity", host(1, vault_core::ConnType::ssh, std::nullopt), stored, Login::refused, Login::asks},
      {"identity id naming nobody", host(1, vault_core::ConnType::ssh, uuid(199)), stored, Login::refused,
       Login::asks},
      {"port out of range", badPort, stored, Login::refused, Login::refused},
      {"telnet host", host(1, vault_core::ConnType::telnet), stored, Login::refused, Login::refused},
      {"ftp host", host(1, vault_core::ConnType::ftp), stored, Login::refused, Login::refused},
      {"s3 host", host(1, vault_core::ConnType::s3), stored, Login::refused, Login::refused},
  };
  Counted counted;
  for (const auto& c : cases) {
    const std::vector<HostRecord> hosts{c.host};
    const VaultLists lists{hosts, c.identities, keys};
    EXPECT_EQ(outcome(routeHost(c.host, lists, counted.services, Attendance::unattended)),
              c.unattended)
        << c.what;
    EXPECT_EQ(outcome(routeHost(c.host, lists, counted.services, Attendance::interactive)),
              c.interactive)
        << c.what;
  }

  // The table compares only the kind of outcome, so one plan is opened here to check its contents.
  // The password of a single blank must arrive untrimmed, and the port is 2200 + 1 = 2201.
  const std::vector<HostRecord> hosts{host(1)};
  const auto blank = withLogin(identity(100, vault_core::AuthMethod::password, " "));
  auto route = routeHost(host(1), {hosts, blank, keys}, counted.services, Attendance::unattended);
  const auto* plan = std::get_if<ConnectionPlan>(&route);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->spec.host, "192.0.2.1");
  EXPECT_EQ(plan->spec.port, 2201);
  EXPECT_EQ(plan->spec.username, "admin");
  EXPECT_EQ(std::get<ssh_engine::PasswordAuth>(plan->spec.auth).password, " ");
  EXPECT_EQ(plan->spec.cols, 80);
  EXPECT_EQ(plan->spec.rows, 24);
  EXPECT_FALSE(plan->jump);
}

TEST(UnattendedRoute, ChainsRunFromTheTargetOutwardsAndBadOnesFail) {
  const auto stored = std::vector<IdentityRecord>{identity(100, vault_core::AuthMethod::password, "pw")};
  struct Case {
    const char* what;
    std::vector<HostRecord> hosts;  // the first is the target
    std::string message;
  };
  // The loops are 1 -> 1 and 1 -> 2 -> 1, so both a host naming itself and a longer way back to
  // the target have to be noticed. In the missing-host message the quoted name is the host that
  // points at it; in the last message it is the jump host.
  const std::vector<Case> cases{
      {"its own jump host",
       {host(1, vault_core::ConnType::ssh, uuid(100), uuid(1))},
       "The jump-host chain has a loop."},
      {"a cycle",
       {host(1, vault_core::ConnType::ssh, uuid(100), uuid(2)), host(2, vault_core::ConnType::ssh, uuid(100), uuid(1))},
       "The jump-host chain has a loop."},
      {"a missing jump host",
       {host(1, vault_core::ConnType::ssh, uuid(100), uuid(2))},
       "\u201Chost\u201D points at a jump host that was deleted. Edit it to fix."},
      {"a jump host that is not SSH",
       {host(1, vault_core::ConnType::ssh, uuid(100), uuid(2)), host(2, vault_core::ConnType::telnet, uuid(100))},
       "A jump host must be an SSH host."},
      {"a jump host without a login",
       {host(1, vault_core::ConnType::ssh, uuid(100), uuid(2)), host(2, vault_core::ConnType::ssh, std::nullopt)},
       "Jump host \u201Chost\u201D can't be used: set a saved identity (key or password)."},
  };
  const std::vector<KeyRecord> noKeys;
  Counted counted;
  for (const auto& c : cases) {
    const VaultLists lists{c.hosts, stored, noKeys};
    auto route = routeHost(c.hosts.front(), lists, counted.services, Attendance::unattended);
    const auto* refused = std::get_if<CannotConnect>(&route);
    ASSERT_TRUE(refused) << c.what;
    EXPECT_EQ(refused->message, c.message) << c.what;
  }

  // A -> B -> C, C reached directly: a verifier for the target and one for every hop.
  const std::vector<HostRecord> chain{host(1, vault_core::ConnType::ssh, uuid(100), uuid(2)),
                                      host(2, vault_core::ConnType::ssh, uuid(100), uuid(3)), host(3)};
  // Starts again from zero, because the failing routes above used the same services and may have
  // made verifiers before they failed.
  counted.verifiers = 0;
  auto route =
      routeHost(chain[0], {chain, stored, noKeys}, counted.services, Attendance::unattended);
  const auto* plan = std::get_if<ConnectionPlan>(&route);
  ASSERT_TRUE(plan && plan->jump);
  // The plan's own `jump` is the hop next to the target, host 2; host 3, which is reached
  // directly, sits one link further and ends the chain with null.
  EXPECT_EQ(plan->jump->spec().host, "192.0.2.2");
  ASSERT_TRUE(plan->jump->jump());
  EXPECT_EQ(plan->jump->jump()->spec().host, "192.0.2.3");
  EXPECT_FALSE(plan->jump->jump()->jump());
  EXPECT_EQ(counted.verifiers, 3);
}

TEST(JumpChain, ReleasingAVeryLongChainDoesNotRecurse) {
  std::shared_ptr<const JumpSpec> chain;
  // Each new link wraps the chain so far, so the last one made is the head. With 200000 links,
  // destructors nested one inside the other would exhaust an ordinary thread stack.
  for (int i = 0; i < 200000; ++i) {
    chain = std::make_shared<JumpSpec>(
        ssh_engine::ConnectionSpec{"hop", 22, "u", ssh_engine::PasswordAuth{}, 80, 24},
        ssh_engine::HostKeyVerifier{}, chain);
  }
  std::shared_ptr<const JumpSpec> shared = chain->jump()->jump();  // still owned here
  // Frees two links and stops: the walk finds the third with a use count of 2, its own reference
  // and `shared`, and leaves it alone. That keeps 200000 - 2 = 199998 links.
  chain.reset();
  ASSERT_TRUE(shared);
  int length = 0;
  for (const JumpSpec* link = shared.get(); link; link = link->jump().get()) ++length;
  EXPECT_EQ(length, 199998);
  // The long release happens here, as the last owner of the remaining links lets go; the test
  // passes by getting past this line.
  shared.reset();
}

}  // namespace
}  // namespace corvanthel::host_routing
