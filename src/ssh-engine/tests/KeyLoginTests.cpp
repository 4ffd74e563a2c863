// Keys we generate or import log in to OpenSSH's sshd: the private halves sign as the
// server expects, and the fingerprint we log is the one ssh-keygen shows.

#include <fcntl.h>
#include <gtest/gtest.h>

#include "ssh-engine/SSHKeyGenerator.h"
#include "ssh-engine/SSHPrivateKeyImporter.h"
#include "ssh-engine/tests/KeyFixtures.h"
#include "base/Base64.h"

namespace corvanthel::ssh_engine::testing {
namespace {

// One write with O_APPEND, so that tests adding keys side by side never interleave.
void authorize(const std::string& publicLine) {
  const auto path = testsupport::peerDir("sshd") / "authorized_keys_added";
  const std::string line = publicLine + "\n";
  // O_CREAT is left out, so the file must already exist in the server's directory. When the open
  // fails, ASSERT_GE leaves only this helper: the calling test runs on and fails later, at the
  // login.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(::write(fd, line.data(), line.size()), ssize_t(line.size()));
  ::close(fd);
}

std::string fingerprintOf(const std::string& publicLine) {
  const auto type = SSHPrivateKeyImporter::keyType(publicLine);
  // The fingerprint covers the decoded blob, not the text line. The cut skips the type and the
  // space after it: for "ssh-ed25519" that is 11 + 1, so the base64 starts at index 12.
  return sha256Fingerprint(*base::base64Decode(typeAndBlob(publicLine).substr(type.size() + 1)));
}

// Logs in, runs one command, and returns the log line that names the key.
std::string logInAndRun(const SSHAuth& auth) {
  LogLines log;
  ConnectionSpec spec{
      "127.0.0.1", testsupport::peerPort("sshd"), testsupport::peerValue("sshd", "user"), auth, 80,
      24};
  auto session = SSHSession::create(spec, trustingVerifier(), nullptr, log.callback());
  auto connected = session->connect();
  // ASSERT macros need a function that returns void, so this helper records failures with EXPECT
  // and returns by hand. The empty string it then gives back also fails the caller's check of the
  // line's ending.
  EXPECT_TRUE(connected.ok()) << (connected.ok() ? "" : connected.error().message());
  if (!connected.ok()) return {};
  auto ran = session->exec("echo logged-in", 20);
  EXPECT_TRUE(ran.ok());
  if (ran.ok()) {
    EXPECT_EQ(std::string(ran->stdoutBytes.begin(), ran->stdoutBytes.end()), "logged-in\n");
  }
  session->disconnect();
  // Takes the first line that begins with the bullet and these words; a match further into a line
  // does not count.
  for (const auto& line : log.copy()) {
    if (line.find("\u2022 Authenticating as") == 0) return line;
  }
  return {};
}

TEST(KeyLogin, GeneratedKeysLogInWithTheFingerprintSshKeygenShows) {
  KeyFiles files;
  for (const auto kind : {SSHKeyGenerator::Kind::ed25519, SSHKeyGenerator::Kind::ecdsaP256}) {
    const auto key = SSHKeyGenerator::generate(kind, "generated");
    ASSERT_TRUE(key);
    SCOPED_TRACE(key->keyType());
    authorize(key->publicLine);
    const auto parsed = SSHPrivateKeyImporter::parse(key->privatePEM, std::nullopt);
    ASSERT_TRUE(parsed.ok());
    const auto line = logInAndRun(PrivateKeyAuth{*parsed});
    const auto path = files.path("k");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before ssh-keygen reads it. Both rounds use the same path, and opening it again
    // truncates the previous key.
    std::ofstream(path) << key->publicLine << "\n";
    const auto listed =
        testsupport::runCommand("ssh-keygen -l -E sha256 -f " + shellQuote(path.string()));
    ASSERT_EQ(listed.status, 0);
    EXPECT_TRUE(line.ends_with(" with key " + fingerprintOf(key->publicLine))) << line;
    // ssh-keygen prints the size, the fingerprint and then the comment, so the surrounding spaces
    // make the match cover the whole fingerprint and not a part of it.
    EXPECT_NE(listed.output.find(" " + fingerprintOf(key->publicLine) + " "), std::string::npos)
        << listed.output;
  }
}

TEST(KeyLogin, DecryptedKeysOfEveryCurveLogIn) {
  KeyFiles files;
  // Each row joins a key type with a different cipher, covering both CTR and CBC modes. The low -a
  // values keep the passphrase's key derivation short.
  const struct {
    const char* name;
    const char* args;
  } keys[] = {
      {"ed25519", "-t ed25519 -N 'pass word' -Z aes256-ctr -a 2"},
      {"p256", "-t ecdsa -b 256 -N 'pass word' -Z aes128-cbc -a 1"},
      {"p384", "-t ecdsa -b 384 -N 'pass word' -Z aes192-ctr -a 1"},
      {"p521", "-t ecdsa -b 521 -N 'pass word' -Z aes256-cbc -a 1"},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.name);
    files.sshKeygen(k.name, k.args);
    authorize(files.publicLine(k.name));
    const auto parsed = SSHPrivateKeyImporter::parse(files.text(k.name), "pass word");
    ASSERT_TRUE(parsed.ok()) << parsed.error().detail;
    const auto line = logInAndRun(PrivateKeyAuth{*parsed});
    EXPECT_TRUE(line.ends_with(" with key " + fingerprintOf(files.publicLine(k.name)))) << line;
  }
}

// Nothing is passed to authorize() here: the server has to accept the key through its certificate.
// The log line is then expected to end with the certificate's id in curly quotes, where the plain
// key logins end with a fingerprint.
TEST(KeyLogin, ImportedKeyWithItsCertificateLogsIn) {
  const auto dir = testsupport::peerDir("sshd");
  const auto key = SSHPrivateKeyImporter::parse(readFile(dir / "cert_key"), std::nullopt);
  ASSERT_TRUE(key.ok());
  const auto certificate =
      SSHPrivateKeyImporter::parseCertificate(readFile(dir / "cert_key-cert.pub"));
  ASSERT_TRUE(certificate.ok()) << certificate.error().detail;
  const auto line = logInAndRun(CertificateAuth{*key, *certificate});
  EXPECT_TRUE(line.ends_with("with certificate (key \u201C" +
                             testsupport::peerValue("sshd", "cert_id") + "\u201D)"))
      << line;
}

}  // namespace
}  // namespace corvanthel::ssh_engine::testing
