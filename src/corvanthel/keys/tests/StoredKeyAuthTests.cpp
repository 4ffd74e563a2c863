#include <gtest/gtest.h>

#include "corvanthel/keys/StoredKeyAuth.h"
#include "ssh-engine/tests/TestSupport.h"

namespace corvanthel::keys {
namespace {

using corvanthel::vault_core::PassphrasePolicy;
using ssh_engine::PrivateKeyParseError;
using ssh_engine::PrivateKeyParseErrorKind;
using ssh_engine::testing::readFile;
using ssh_engine::testing::trustingVerifier;

vault_store::KeyRecord record(std::string pem, std::optional<std::string> passphrase = std::nullopt,
                             std::optional<std::string> certificate = std::nullopt,
                             vault_core::PassphrasePolicy policy = vault_core::PassphrasePolicy::none) {
  vault_store::KeyRecord r{};
  r.id = "7E57C0DE-0000-4000-8000-000000000001";
  r.name = "test key";
  r.type = vault_core::KeyType::ed25519;
  r.privatePem = std::move(pem);
  r.passphrase = std::move(passphrase);
  r.passphrasePolicy = policy;
  r.certificate = std::move(certificate);
  return r;
}

std::string peerFile(const std::string& name) {
  return readFile(testsupport::peerDir("sshd") / name);
}

// Key files that ssh-keygen writes into a folder of the test's own.
class KeyFiles {
 public:
  // An ssh-keygen key of `type` (with `bits`), encrypted when `passphrase` is not empty.
  std::string make(const std::string& name, const std::string& type, const std::string& passphrase,
                   const std::string& bits = "") {
    const auto path = (dir_.path() / name).string();
    const auto r =
        testsupport::runCommand("ssh-keygen -q -t " + type + (bits.empty() ? "" : " -b " + bits) +
                                " -N '" + passphrase + "' -C test -f '" + path + "' </dev/null");
    if (r.status != 0) throw std::runtime_error("ssh-keygen failed for " + name);
    return readFile(path);
  }
  // A copy of an existing private key, encrypted with `passphrase`.
  std::string encryptedCopy(const std::string& pem, const std::string& passphrase) {
    const auto path = (dir_.path() / "copy").string();
    {
      std::ofstream out(path);
      out << pem;
    }
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto r = testsupport::runCommand("ssh-keygen -q -p -N '" + passphrase + "' -P '' -f '" +
                                           path + "' </dev/null");
    if (r.status != 0) throw std::runtime_error("ssh-keygen could not encrypt the key");
    return readFile(path);
  }

 private:
  testsupport::TempDir dir_;
};

enum class Outcome { privateKey, certificate };

TEST(MakeSSHAuth, RecordsGiveTheirAuthOrTheParserError) {
  KeyFiles files;
  const auto plain = peerFile("client_key");
  const auto encrypted = files.make("enc", "ed25519", "correct horse");
  const auto rsa = files.make("rsa", "rsa", "", "2048");
  const auto certKey = peerFile("cert_key");
  const auto certificate = peerFile("cert_key-cert.pub");
  struct Case {
    std::string name;
    vault_store::KeyRecord record;
    std::variant<Outcome, PrivateKeyParseError> expected;
  };
  const std::vector<Case> cases = {
      {"plain key", record(plain), Outcome::privateKey},
      {"blank certificate counts as none", record(plain, std::nullopt, " \n\t\r\n\u2028\u00A0 "),
       Outcome::privateKey},
      {"empty certificate counts as none", record(plain, std::nullopt, ""), Outcome::privateKey},
      {"stored passphrase of a plain key is ignored", record(plain, "unused"), Outcome::privateKey},
      {"encrypted key with its stored passphrase, policy prompt",
       record(encrypted, "correct horse", std::nullopt, vault_core::PassphrasePolicy::prompt),
       Outcome::privateKey},
      {"key with its certificate", record(certKey, std::nullopt, certificate),
       Outcome::certificate},
      {"certificate of another key is still used", record(plain, std::nullopt, certificate),
       Outcome::certificate},
      {"encrypted key without a passphrase",
       record(encrypted, std::nullopt, std::nullopt, vault_core::PassphrasePolicy::stored),
       PrivateKeyParseError::of(PrivateKeyParseErrorKind::passphraseRequired)},
      {"encrypted key with an empty passphrase", record(encrypted, ""),
       PrivateKeyParseError::of(PrivateKeyParseErrorKind::passphraseRequired)},
      {"encrypted key with the wrong passphrase", record(encrypted, "wrong horse"),
       PrivateKeyParseError::of(PrivateKeyParseErrorKind::wrongPassphrase)},
      {"damaged certificate fails the whole record",
       record(plain, std::nullopt, "ssh-ed25519 AAAA not-a-cert"),
       PrivateKeyParseError::malformed("not an OpenSSH certificate")},
      {"RSA key", record(rsa), PrivateKeyParseError::unsupportedKeyType("ssh-rsa")},
      {"no key block", record("just some text\n"),
       PrivateKeyParseError::of(PrivateKeyParseErrorKind::unsupportedFormat)},
  };
  for (const auto& c : cases) {
    auto auth = makeSSHAuth(c.record);
    if (const auto* error = std::get_if<PrivateKeyParseError>(&c.expected)) {
      ASSERT_FALSE(auth.ok()) << c.name;
      EXPECT_EQ(auth.error(), *error) << c.name << ": " << auth.error().detail;
      continue;
    }
    ASSERT_TRUE(auth.ok()) << c.name << ": " << auth.error().detail;
    if (std::get<Outcome>(c.expected) == Outcome::privateKey) {
      EXPECT_TRUE(std::holds_alternative<ssh_engine::PrivateKeyAuth>(*auth)) << c.name;
    } else {
      ASSERT_TRUE(std::holds_alternative<ssh_engine::CertificateAuth>(*auth)) << c.name;
      EXPECT_EQ(std::get<ssh_engine::CertificateAuth>(*auth).certificate.keyIdentifier(),
                "corvanthel-cert-id")
          << c.name;
    }
  }
}

TEST(MakeSSHAuth, BlankTextIsOnlyWhiteSpaceAndLineBreaks) {
  EXPECT_TRUE(isBlankText(""));
  EXPECT_TRUE(isBlankText(" \t\n\r\v\f\u0085\u00A0\u1680\u2003\u2028\u2029\u202F\u205F\u3000"));
  EXPECT_FALSE(isBlankText(" x "));
  EXPECT_FALSE(isBlankText("\u200B"));  // a zero-width space is not white space
  EXPECT_FALSE(isBlankText("\xC2"));    // a cut-off sequence is not blank
}

// Logs in to the sshd test server with the record's auth; the error text when it fails.
std::optional<std::string> loginWith(const vault_store::KeyRecord& r,
                                     ssh_engine::testing::LogLines& log) {
  auto auth = makeSSHAuth(r);
  if (!auth) return "the record did not parse: " + auth.error().detail;
  ssh_engine::ConnectionSpec spec{
      "127.0.0.1", testsupport::peerPort("sshd"), testsupport::peerValue("sshd", "user"), *auth, 80,
      24};
  auto session = ssh_engine::SSHSession::create(spec, trustingVerifier(), nullptr, log.callback());
  auto result = session->connect();
  session->disconnect();
  if (!result) return result.error().message();
  return std::nullopt;
}

TEST(MakeSSHAuth, StoredKeysLogInWithAndWithoutTheirCertificate) {
  KeyFiles files;
  const auto user = testsupport::peerValue("sshd", "user");
  struct Case {
    std::string name;
    vault_store::KeyRecord record;
    bool succeeds;
    std::string method;  // how the log says it authenticates
  };
  const std::vector<Case> cases = {
      {"plain key in authorized_keys", record(peerFile("client_key")), true, "with key"},
      {"encrypted copy of that key",
       record(files.encryptedCopy(peerFile("client_key"), "s3cret"), "s3cret", std::nullopt,
              vault_core::PassphrasePolicy::stored),
       true, "with key"},
      {"key with its certificate",
       record(peerFile("cert_key"), std::nullopt, peerFile("cert_key-cert.pub")), true,
       "with certificate"},
      // The certified key alone is in no authorized_keys: only its certificate lets it in.
      {"same key without its certificate", record(peerFile("cert_key"), std::nullopt, "\n"), false,
       "with key"},
  };
  for (const auto& c : cases) {
    ssh_engine::testing::LogLines log;
    const auto failure = loginWith(c.record, log);
    EXPECT_EQ(!failure.has_value(), c.succeeds) << c.name << ": " << failure.value_or("logged in");
    const auto lines = log.copy();
    ASSERT_GE(lines.size(), 3u) << c.name;
    EXPECT_EQ(lines[2].rfind("\u2022 Authenticating as \u201C" + user + "\u201D " + c.method, 0),
              0u)
        << c.name << ": " << lines[2];
  }
}

}  // namespace
}  // namespace corvanthel::keys
