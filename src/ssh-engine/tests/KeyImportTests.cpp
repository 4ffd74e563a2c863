// The importer over key files that the real key tools write: one table of ssh-keygen and
// puttygen fixtures, each with the key it must give or the error.

#include <gtest/gtest.h>

#include "ssh-engine/SSHPrivateKeyImporter.h"
#include "ssh-engine/tests/KeyFixtures.h"
#include "base/Base64.h"

namespace corvanthel::ssh_engine::testing {
namespace {

using Kind = PrivateKeyParseErrorKind;

// Has ssh-keygen and puttygen write a set of key files once for the suite, then checks what the
// importer makes of them. kFixtures says how each file is made, and kCases refers to those files
// by name and pairs them with a passphrase and the expected outcome, so one file can serve several
// cases. KeyToolFixtures owns the files, which its tests share and only read. The tests cover the
// table of cases, files in other formats, and damaged or decorated armour around a good key.
struct Fixture {
  std::string name;
  enum class Tool { sshKeygen, puttygenNew, puttygenConvert } tool;
  std::string args;  // ssh-keygen arguments; puttygen key type; the file to convert
  // Handed only to the puttygen helpers. ssh-keygen takes its passphrase from -N in args, so for
  // those fixtures the two have to be kept equal by hand.
  std::optional<std::string> passphrase;  // what the file is encrypted with
};

struct Case {
  std::string file;
  // Absent and empty are separate inputs, though an encrypted key answers both with
  // passphraseRequired.
  std::optional<std::string> passphrase;      // what parse is given
  std::optional<PrivateKeyParseError> error;  // none: reads, with the public line of file.pub
  // Checked against info, which gets no passphrase, so it is compared even in cases where parsing
  // must fail.
  bool encrypted;
};

// Files are made in this order, so a puttygenConvert entry must come after the file it converts:
// ecdsa-pem stands before putty-from-pem. The args are shell text, hence the quotes around
// passphrases. -a sets the derivation rounds, and low counts keep the suite quick;
// ecdsa256-default leaves cipher and rounds to ssh-keygen.
const std::vector<Fixture> kFixtures = {
    {"ed25519", Fixture::Tool::sshKeygen, "-t ed25519 -N ''", {}},
    {"ecdsa256", Fixture::Tool::sshKeygen, "-t ecdsa -b 256 -N ''", {}},
    {"ecdsa384", Fixture::Tool::sshKeygen, "-t ecdsa -b 384 -N ''", {}},
    {"ecdsa521", Fixture::Tool::sshKeygen, "-t ecdsa -b 521 -N ''", {}},
    {"rsa", Fixture::Tool::sshKeygen, "-t rsa -b 2048 -N ''", {}},
    {"ed25519-aes128-ctr", Fixture::Tool::sshKeygen, "-t ed25519 -N 'pass 1' -Z aes128-ctr -a 2",
     "pass 1"},
    {"ed25519-aes192-ctr", Fixture::Tool::sshKeygen, "-t ed25519 -N 'pass 1' -Z aes192-ctr -a 1",
     "pass 1"},
    {"ed25519-aes256-ctr", Fixture::Tool::sshKeygen, "-t ed25519 -N 'pass 1' -Z aes256-ctr -a 4",
     "pass 1"},
    {"ed25519-aes128-cbc", Fixture::Tool::sshKeygen, "-t ed25519 -N 'pass 1' -Z aes128-cbc -a 3",
     "pass 1"},
    {"ed25519-aes256-cbc", Fixture::Tool::sshKeygen, "-t ed25519 -N 'pass 1' -Z aes256-cbc -a 1",
     "pass 1"},
    {"ecdsa256-default", Fixture::Tool::sshKeygen, "-t ecdsa -b 256 -N 'p\xC3\xA4ss'",
     "p\xC3\xA4ss"},
    {"ecdsa384-aes256-cbc", Fixture::Tool::sshKeygen,
     "-t ecdsa -b 384 -N secret -Z aes256-cbc -a 2", "secret"},
    {"ecdsa521-aes128-ctr", Fixture::Tool::sshKeygen,
     "-t ecdsa -b 521 -N secret -Z aes128-ctr -a 5", "secret"},
    {"ed25519-chacha", Fixture::Tool::sshKeygen,
     "-t ed25519 -N secret -Z chacha20-poly1305@openssh.com -a 1", "secret"},
    {"rsa-encrypted", Fixture::Tool::sshKeygen, "-t rsa -b 2048 -N secret -a 1", "secret"},
    {"ecdsa-pem", Fixture::Tool::sshKeygen, "-t ecdsa -b 256 -N '' -m PEM", {}},
    {"rsa-pem", Fixture::Tool::sshKeygen, "-t rsa -b 2048 -N '' -m PEM", {}},
    {"ecdsa-pkcs8", Fixture::Tool::sshKeygen, "-t ecdsa -b 384 -N '' -m PKCS8", {}},
    {"ed25519-public", Fixture::Tool::sshKeygen, "-t ed25519 -N ''", {}},  // its .pub is read below
    {"putty-ed25519", Fixture::Tool::puttygenNew, "ed25519", {}},
    {"putty-ecdsa384-encrypted", Fixture::Tool::puttygenNew, "ecdsa -b 384", "putty pass"},
    {"putty-from-pem", Fixture::Tool::puttygenConvert, "ecdsa-pem", {}},
    {"putty-from-pem-encrypted", Fixture::Tool::puttygenConvert, "ecdsa-pem", "putty pass"},
};

// An empty optional, which the test takes as "must parse". This and the errors below have to stay
// above kCases: objects at namespace scope in one file are initialised in order, and the table
// copies them.
const auto ok = std::optional<PrivateKeyParseError>();
const auto needsPassphrase = PrivateKeyParseError::of(Kind::passphraseRequired);
const auto wrongPassphrase = PrivateKeyParseError::of(Kind::wrongPassphrase);
const auto unsupportedFormat = PrivateKeyParseError::of(Kind::unsupportedFormat);

// The rows also fix which error wins. An encrypted RSA key reports a missing or wrong passphrase
// first, and its unsupported type only once the passphrase fits. The chacha20 file asks for a
// passphrase before its cipher is refused. The wrong passphrases include near misses, such as a
// trailing space or a different case.
const std::vector<Case> kCases = {
    {"ed25519", {}, ok, false},
    {"ed25519", "ignored for a plain key", ok, false},
    {"ecdsa256", {}, ok, false},
    {"ecdsa384", {}, ok, false},
    {"ecdsa521", {}, ok, false},
    {"rsa", {}, PrivateKeyParseError::unsupportedKeyType("ssh-rsa"), false},
    {"ed25519-aes128-ctr", "pass 1", ok, true},
    {"ed25519-aes128-ctr", "pass 2", wrongPassphrase, true},
    {"ed25519-aes128-ctr", {}, needsPassphrase, true},
    {"ed25519-aes128-ctr", "", needsPassphrase, true},
    {"ed25519-aes192-ctr", "pass 1", ok, true},
    {"ed25519-aes192-ctr", "pass 1 ", wrongPassphrase, true},
    {"ed25519-aes256-ctr", "pass 1", ok, true},
    {"ed25519-aes256-ctr", "Pass 1", wrongPassphrase, true},
    {"ed25519-aes128-cbc", "pass 1", ok, true},
    {"ed25519-aes128-cbc", "pass", wrongPassphrase, true},
    {"ed25519-aes256-cbc", "pass 1", ok, true},
    {"ed25519-aes256-cbc", "x", wrongPassphrase, true},
    {"ecdsa256-default", "p\xC3\xA4ss", ok, true},
    {"ecdsa256-default", "pass", wrongPassphrase, true},
    {"ecdsa384-aes256-cbc", "secret", ok, true},
    {"ecdsa521-aes128-ctr", "secret", ok, true},
    {"ecdsa521-aes128-ctr", "Secret", wrongPassphrase, true},
    {"ed25519-chacha", "secret", PrivateKeyParseError::of(Kind::encryptedKeyUnsupported), true},
    {"ed25519-chacha", {}, needsPassphrase, true},
    {"rsa-encrypted", "secret", PrivateKeyParseError::unsupportedKeyType("ssh-rsa"), true},
    {"rsa-encrypted", "wrong", wrongPassphrase, true},
    {"rsa-encrypted", {}, needsPassphrase, true},
    {"putty-ed25519", {}, ok, false},
    {"putty-ecdsa384-encrypted", "putty pass", ok, true},
    {"putty-ecdsa384-encrypted", "putty", wrongPassphrase, true},
    {"putty-from-pem", {}, ok, false},
    {"putty-from-pem-encrypted", "putty pass", ok, true},
    {"putty-from-pem-encrypted", {}, needsPassphrase, true},
};

// PEM, PKCS#8 and public-key files are not the OpenSSH private-key container.
const std::vector<std::string> kNotOpenSSH = {"ecdsa-pem", "rsa-pem", "ecdsa-pkcs8",
                                              "ed25519-public.pub"};

class KeyToolFixtures : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the external tools are not started again for
  // each test.
  static void SetUpTestSuite() {
    files_ = new KeyFiles();
    for (const auto& f : kFixtures) {
      switch (f.tool) {
        case Fixture::Tool::sshKeygen:
          files_->sshKeygen(f.name, f.args);
          break;
        case Fixture::Tool::puttygenNew:
          files_->puttygenNew(f.name, f.args, f.passphrase);
          break;
        case Fixture::Tool::puttygenConvert:
          // Here args names an earlier fixture, which is turned into the path of its file.
          files_->puttygenConvert(f.name, files_->path(f.args), f.passphrase);
          break;
      }
    }
  }
  static void TearDownTestSuite() {
    delete files_;
    // Clearing the pointer leaves nothing dangling, and a repeated run of the suite sets it again.
    files_ = nullptr;
  }
  static KeyFiles* files_;
};
KeyFiles* KeyToolFixtures::files_ = nullptr;

// Decodes everything after the first space, so the line must be type and base64 with no comment
// behind them. Text that is not base64 gives an empty blob. Without a space, npos + 1 wraps to 0
// and the whole line is decoded.
std::vector<std::uint8_t> blobOf(const std::string& line) {
  const auto space = line.find(' ');
  return base::base64Decode(line.substr(space + 1)).value_or(std::vector<std::uint8_t>{});
}

TEST_F(KeyToolFixtures, EveryFixtureGivesItsKeyOrItsError) {
  for (const auto& c : kCases) {
    // One loop covers the whole table, so the trace is what names the failing row. A failed ASSERT
    // ends the test and leaves the later rows unchecked.
    SCOPED_TRACE(c.file + " with " +
                 (c.passphrase ? "\"" + *c.passphrase + "\"" : "no passphrase"));
    const std::string text = files_->text(c.file);
    const auto info = SSHPrivateKeyImporter::info(text);
    // Must succeed for every row, even where parsing fails below: the public key lies outside the
    // encrypted section and can be read without a passphrase or a supported cipher.
    ASSERT_TRUE(info.ok()) << info.error().detail;
    EXPECT_EQ(info->isEncrypted, c.encrypted);
    EXPECT_EQ(info->openSSHPublicKey, files_->publicLine(c.file));

    auto parsed = SSHPrivateKeyImporter::parseWithPublicLine(text, c.passphrase);
    if (c.error) {
      ASSERT_FALSE(parsed.ok());
      // Compares the whole error rather than just its kind.
      EXPECT_EQ(parsed.error(), *c.error) << "got detail " << parsed.error().detail;
      // A failed parse holds no key, so the checks below must not be reached.
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << int(parsed.error().kind) << " " << parsed.error().detail;
    EXPECT_EQ(parsed->openSSHPublicKey, files_->publicLine(c.file));
    EXPECT_EQ(parsed->keyType(), SSHPrivateKeyImporter::keyType(files_->publicLine(c.file)));
    // The key the SSH library signs with has the file's public half.
    EXPECT_EQ(parsed->sshKey.publicBlob(), blobOf(files_->publicLine(c.file)));
  }
}

TEST_F(KeyToolFixtures, OtherFormatsAreNotOpenSSHKeys) {
  for (const auto& name : kNotOpenSSH) {
    SCOPED_TRACE(name);
    const std::string text = files_->text(name);
    EXPECT_EQ(SSHPrivateKeyImporter::info(text).error(), unsupportedFormat);
    // Passing a passphrase must not change the answer to one about encryption; the format is what
    // gets refused.
    EXPECT_EQ(SSHPrivateKeyImporter::parse(text, "secret").error(), unsupportedFormat);
  }
}

TEST_F(KeyToolFixtures, ArmourVariantsReadTheSameKey) {
  const std::string clean = files_->text("ecdsa256");
  auto replaceAll = [](std::string s, const std::string& from, const std::string& to) {
    // Moving on by the length of the new text is what ends the loop, since the replacements for a
    // newline often contain one. Turning "\n" at position 5 into "\r\n" continues the search at 7;
    // starting again at 5 would find the same newline for ever.
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
      s.replace(at, from.size(), to);
    return s;
  };
  // Each variant holds the whole ecdsa256 key and changes only what surrounds or separates its
  // lines. The last one adds a key of another type, so the comparison below also shows that the
  // first block is the one read.
  const std::vector<std::pair<std::string, std::string>> variants = {
      {"CR LF line ends", replaceAll(clean, "\n", "\r\n")},
      {"CR line ends", replaceAll(clean, "\n", "\r")},
      {"indented lines", replaceAll(clean, "\n", "\n  \t")},
      {"blank lines inside", replaceAll(clean, "\n", "\n\n \n")},
      {"text around the block", "Key for the build server:\n" + clean + "-- end of mail\n"},
      {"Unicode line separators", replaceAll(clean, "\n", "\u2028")},
      {"no-break spaces around lines", replaceAll(clean, "\n", "\u00A0\n\u3000")},
      {"a second key block after the first", clean + files_->text("ed25519")},
  };
  // The untouched text sets the expected key, so the variants are measured against the importer's
  // own reading of it.
  const auto expected = SSHPrivateKeyImporter::parseWithPublicLine(clean, std::nullopt);
  ASSERT_TRUE(expected.ok());
  for (const auto& [name, text] : variants) {
    auto parsed = SSHPrivateKeyImporter::parseWithPublicLine(text, std::nullopt);
    ASSERT_TRUE(parsed.ok()) << name << ": " << parsed.error().detail;
    EXPECT_EQ(parsed->openSSHPublicKey, expected->openSSHPublicKey) << name;
  }
  // Ordinary text in front of the block is accepted, but an end marker there is not, even though a
  // complete key follows it.
  const auto endFirst = "-----END OPENSSH PRIVATE KEY-----\n" + clean;
  EXPECT_EQ(SSHPrivateKeyImporter::info(endFirst).error(), unsupportedFormat);
}

TEST(KeyTools, PuttygenIsInstalled) {
  // The second writer of key files is part of the test set-up; a missing tool is a failure.
  EXPECT_NO_THROW(KeyFiles::requirePuttygen());
}

}  // namespace
}  // namespace corvanthel::ssh_engine::testing
