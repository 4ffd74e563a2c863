/*
 * Feeds hand-made records to the functions that decide whether a host can log in unattended, and
 * checks the spec, chain or error that comes back. The small builders give every record an id made
 * from a number, so a test links host, identity, key and jump host by repeating that number.
 * Tables cover the logins and the broken chains; single checks cover the fields of a spec, the
 * order of the links and the release of a very long chain. No connection is made, but ssh-keygen
 * must be installed to encrypt a key.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Corvanthel/forwarding/UnattendedConnection.h"
#include "SSHEngine/SSHKeyGenerator.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::forwarding {
namespace {

using vaultstore::HostRecord;
using vaultstore::IdentityRecord;
using vaultstore::KeyRecord;

// The number fills the last group of twelve digits: 100 gives
// 00000000-0000-4000-8000-000000000100. That is 36 characters and the closing zero, which fit the
// 40 of the buffer.
std::string uuid(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

HostRecord host(int n, ConnType type = ConnType::ssh,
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

// The password comes before the key id here but after it in the record, so mind the order when
// passing either.
IdentityRecord identity(int n, AuthMethod method,
                        std::optional<std::string> password = std::nullopt,
                        std::optional<std::string> keyID = std::nullopt) {
  return {uuid(n),      "login",      "admin", method, std::move(keyID), std::move(password),
          std::nullopt, std::nullopt, "",      ""};
}

// The record says that there is no passphrase, also for the key that is encrypted, which is what
// makes that key unreadable.
KeyRecord key(int n, std::string pem) {
  return {uuid(n),
          "key",
          KeyType::ed25519,
          std::move(pem),
          "",
          std::nullopt,
          PassphrasePolicy::none,
          std::nullopt,
          "",
          ""};
}

std::string generatedKey() {
  return sshengine::SSHKeyGenerator::generate(sshengine::SSHKeyGenerator::Kind::ed25519, "test")
      ->privatePEM;
}

// The same key encrypted with a passphrase that the record does not store.
std::string encrypted(const std::string& pem) {
  testsupport::TempDir dir;
  const auto path = dir.path() / "key";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // ssh-keygen opens it.
  std::ofstream(path) << pem;
  // ssh-keygen refuses a private key file that other users can read.
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Changes the passphrase in place, so the same path is read back below. Input comes from
  // /dev/null, so the command cannot sit waiting for an answer there.
  const auto r = testsupport::runCommand("ssh-keygen -q -p -N secret -P '' -f '" + path.string() +
                                         "' </dev/null");
  if (r.status != 0) throw std::runtime_error("ssh-keygen could not encrypt the key");
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

enum class Login { password, key, needsInteraction, keyError };

// A success that is not a password counts as a key, and an error other than NeedsInteraction
// counts as a key error.
Login outcome(const base::Result<sshengine::ConnectionSpec, UnattendedError>& r) {
  if (r)
    return std::holds_alternative<sshengine::PasswordAuth>(r->auth) ? Login::password : Login::key;
  return std::holds_alternative<NeedsInteraction>(r.error()) ? Login::needsInteraction
                                                             : Login::keyError;
}

TEST(UnattendedLogin, OnlyStoredLoginsOfSSHHostsRunUnattended) {
  const std::string pem = generatedKey();
  // Key 300 can be read as it is; 301 is the same key in encrypted form. No record has the id 399,
  // which one case uses for a key that is not there.
  const std::vector<KeyRecord> keys{key(300, pem), key(301, encrypted(pem))};
  struct Case {
    const char* what;
    HostRecord host;
    std::vector<IdentityRecord> identities;
    Login expected;
  };
  // Wraps one identity in the list that makeConnectionSpec searches.
  const auto withLogin = [](IdentityRecord id) {
    return std::vector<IdentityRecord>{std::move(id)};
  };
  const auto stored = withLogin(identity(100, AuthMethod::password, "pw"));
  // The prompt, s3Key and oauth cases carry a password on purpose: the method decides, not the
  // presence of a password. Likewise the telnet, ftp and s3 hosts have a good stored login and
  // fail on their type alone.
  const std::vector<Case> cases{
      {"stored password", host(1), stored, Login::password},
      {"a single blank is a password", host(1), withLogin(identity(100, AuthMethod::password, " ")),
       Login::password},
      {"empty password", host(1), withLogin(identity(100, AuthMethod::password, "")),
       Login::needsInteraction},
      {"no password", host(1), withLogin(identity(100, AuthMethod::password)),
       Login::needsInteraction},
      {"stored key", host(1), withLogin(identity(100, AuthMethod::key, {}, uuid(300))), Login::key},
      {"key without a key id", host(1), withLogin(identity(100, AuthMethod::key)),
       Login::needsInteraction},
      {"key id naming no key", host(1), withLogin(identity(100, AuthMethod::key, {}, uuid(399))),
       Login::needsInteraction},
      {"encrypted key without its passphrase", host(1),
       withLogin(identity(100, AuthMethod::key, {}, uuid(301))), Login::keyError},
      {"asks each time", host(1), withLogin(identity(100, AuthMethod::prompt, "pw")),
       Login::needsInteraction},
      {"s3 key", host(1), withLogin(identity(100, AuthMethod::s3Key, "pw")),
       Login::needsInteraction},
      {"oauth", host(1), withLogin(identity(100, AuthMethod::oauth, "pw")),
       Login::needsInteraction},
      {"no identity", host(1, ConnType::ssh, std::nullopt), stored, Login::needsInteraction},
      {"identity id naming nobody", host(1, ConnType::ssh, uuid(199)), stored,
       Login::needsInteraction},
      {"telnet host", host(1, ConnType::telnet), stored, Login::needsInteraction},
      {"ftp host", host(1, ConnType::ftp), stored, Login::needsInteraction},
      {"s3 host", host(1, ConnType::s3), stored, Login::needsInteraction},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(makeConnectionSpec(c.host, c.identities, keys)), c.expected) << c.what;

  // A blank password must arrive as it was stored, neither trimmed nor taken for an empty one.
  const auto spec =
      makeConnectionSpec(host(1), withLogin(identity(100, AuthMethod::password, " ")), keys);
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->host, "192.0.2.1");
  // Host 1 has the port 2200 + 1.
  EXPECT_EQ(spec->port, 2201);
  EXPECT_EQ(spec->username, "admin");
  EXPECT_EQ(std::get<sshengine::PasswordAuth>(spec->auth).password, " ");
  EXPECT_EQ(spec->cols, 80);
  EXPECT_EQ(spec->rows, 24);
}

enum class Chain { none, broken, needsInteraction };

TEST(UnattendedJumpChain, ChainsRunFromTheTargetOutwardsAndBadOnesFail) {
  // One good login shared by the hosts, so that a chain case fails for its links and not for its
  // login, except where the identity is left out.
  const auto stored = std::vector<IdentityRecord>{identity(100, AuthMethod::password, "pw")};
  struct Case {
    const char* what;
    std::vector<HostRecord> hosts;  // the first is the target
    Chain expected;
  };
  // A jump host's type is checked before its login, so the telnet host gives a broken chain, while
  // an SSH host without an identity gives NeedsInteraction. In the first case host 1 passes once
  // as its own jump host and is caught when the search comes back to it.
  const std::vector<Case> cases{
      {"its own jump host", {host(1, ConnType::ssh, uuid(100), uuid(1))}, Chain::broken},
      {"a cycle",
       {host(1, ConnType::ssh, uuid(100), uuid(2)), host(2, ConnType::ssh, uuid(100), uuid(1))},
       Chain::broken},
      {"a missing jump host", {host(1, ConnType::ssh, uuid(100), uuid(2))}, Chain::broken},
      {"a jump host that is not SSH",
       {host(1, ConnType::ssh, uuid(100), uuid(2)), host(2, ConnType::telnet, uuid(100))},
       Chain::broken},
      {"a jump host without a login",
       {host(1, ConnType::ssh, uuid(100), uuid(2)), host(2, ConnType::ssh, std::nullopt)},
       Chain::needsInteraction},
  };
  int verifiers = 0;
  const VerifierMaker makeVerifier = [&] {
    ++verifiers;
    return sshengine::HostKeyVerifier{};
  };
  for (const auto& c : cases) {
    // The key list is empty because these logins use passwords.
    auto r = resolveJumpChain(c.hosts.front(), c.hosts, stored, {}, makeVerifier);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(
        std::holds_alternative<BrokenChain>(r.error()) ? Chain::broken : Chain::needsInteraction,
        c.expected)
        << c.what;
  }

  // A -> B -> C, C reached directly.
  const std::vector<HostRecord> chain{host(1, ConnType::ssh, uuid(100), uuid(2)),
                                      host(2, ConnType::ssh, uuid(100), uuid(3)), host(3)};
  // Starts the count again, so the 2 expected below belongs to this chain alone.
  verifiers = 0;
  auto links = resolveJumpChain(chain[0], chain, stored, {}, makeVerifier);
  ASSERT_TRUE(links && *links);
  // The target itself is not a link: the chain starts at its own jump host, host 2, and ends at
  // host 3.
  EXPECT_EQ((*links)->spec.host, "192.0.2.2");
  ASSERT_TRUE((*links)->jump);
  EXPECT_EQ((*links)->jump->spec.host, "192.0.2.3");
  EXPECT_FALSE((*links)->jump->jump);
  // One verifier per link, none for the target.
  EXPECT_EQ(verifiers, 2);

  auto direct = resolveJumpChain(chain[2], chain, stored, {}, makeVerifier);
  // A direct host is a success that holds a null pointer, so the result and its value are checked
  // separately.
  ASSERT_TRUE(direct);
  EXPECT_FALSE(*direct);
}

TEST(UnattendedJumpChain, AVeryLongChainIsReleasedWithoutRecursing) {
  // The last link of the chain; the loop puts 200000 more in front of it, each the sole owner of
  // the one before.
  auto head = std::make_shared<JumpSpec>();
  for (int i = 0; i < 200000; ++i) {
    auto link = std::make_shared<JumpSpec>();
    link->jump = std::move(head);
    head = std::move(link);
  }
  head.reset();  // would overflow the stack if each link released the next from its destructor
  SUCCEED();
}

}  // namespace
}  // namespace corvanthel::forwarding
