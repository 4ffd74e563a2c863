// The importer over hand-built key files: every break of the layout gives its error, and
// the edge cases of the format (scalar widths, round counts, certificates) read as they must.

#include <gtest/gtest.h>

#include "ssh-engine/CurveKeys.h"
#include "ssh-engine/OpenSSHKeyFile.h"
#include "ssh-engine/SSHPrivateKeyImporter.h"
#include "ssh-engine/tests/KeyFixtures.h"
#include "base/Base64.h"
#include "bcrypt/OpenSSHKeyCrypto.h"

namespace corvanthel::ssh_engine::testing {
namespace {

using Kind = PrivateKeyParseErrorKind;
using Bytes = std::vector<std::uint8_t>;

// Moves results into the ordinary vector type that the builders below join, alter and compare.
Bytes plain(const base::WipedBytes& b) { return {b.begin(), b.end()}; }
// An SSH string: a four-byte big-endian length, then the bytes. "none" becomes 0, 0, 0, 4, 'n',
// 'o', 'n', 'e'.
Bytes stringField(std::string_view s) {
  base::WipedBytes out;
  appendString(out, s);
  return plain(out);
}
// Also wraps fields that are themselves built from fields, such as a whole public blob.
Bytes stringField(const Bytes& b) {
  base::WipedBytes out;
  appendString(out, std::span<const std::uint8_t>(b));
  return plain(out);
}
// Big-endian: 7 becomes 0, 0, 0, 7.
Bytes u32(std::uint32_t v) {
  base::WipedBytes out;
  appendUInt32(out, v);
  return plain(out);
}
// Joins with no lengths or separators, so each part must already carry its own framing.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
std::string armoured(const Bytes& binary) { return armour(binary); }

// The parts of a key file, each of which a case may break.
struct KeyFile {
  // The only text field written without a length prefix.
  std::string magic{kOpenSSHKeyMagic};
  std::string cipher = "none";
  std::string kdf = "none";
  Bytes kdfOptions;
  // Written as it stands, whatever blobs are really present, so a case can make the two disagree.
  std::uint32_t count = 1;
  Bytes publicBlob;
  Bytes section;

  // Performs no checks and no encryption: section is written verbatim even when cipher names one.
  // That is what lets a case damage one field and leave the rest well formed.
  Bytes binary() const {
    return cat({Bytes(magic.begin(), magic.end()), stringField(cipher), stringField(kdf),
                stringField(kdfOptions), u32(count), stringField(publicBlob),
                stringField(section)});
  }
  std::string text() const { return armoured(binary()); }
};

struct Ed25519Material {
  Bytes seed, publicKey;
};

Ed25519Material ed25519Material() {
  auto pair = generateEd25519();
  return {plain(pair->seed), Bytes(pair->publicKey.begin(), pair->publicKey.end())};
}

Bytes ed25519Blob(const Ed25519Material& m) {
  return cat({stringField("ssh-ed25519"), stringField(m.publicKey)});
}

// The first check integer is fixed at 7, so the default check2 matches and another value makes the
// pair differ. The secret is the 32-byte seed followed by the 32-byte public key; a secretSize of
// 32 drops the public half. The last three bytes are padding counting up from 1.
Bytes ed25519Section(const Ed25519Material& m, std::uint32_t check2 = 7,
                     std::size_t secretSize = 64) {
  Bytes secret = cat({m.seed, m.publicKey});
  secret.resize(secretSize);
  return cat({u32(7), u32(check2), stringField("ssh-ed25519"), stringField(m.publicKey),
              stringField(secret), stringField("comment in the file"), Bytes{1, 2, 3}});
}

KeyFile ed25519File(const Ed25519Material& m) {
  KeyFile f;
  f.publicBlob = ed25519Blob(m);
  f.section = ed25519Section(m);
  return f;
}

Bytes p256Blob(const Bytes& point) {
  return cat({stringField("ecdsa-sha2-nistp256"), stringField("nistp256"), stringField(point)});
}

// The scalar is stored exactly as given, at whatever width, and nothing ties it to the point. The
// scalar test relies on both.
KeyFile p256File(const Bytes& storedScalar, const Bytes& point) {
  KeyFile f;
  f.publicBlob = p256Blob(point);
  f.section = cat({u32(1), u32(1), stringField("ecdsa-sha2-nistp256"), stringField("nistp256"),
                   stringField(point), stringField(storedScalar), stringField("")});
  return f;
}

PrivateKeyParseError malformed(const char* detail) {
  return PrivateKeyParseError::malformed(detail);
}

// An absent passphrase and an empty one are separate inputs. The expected error is compared whole,
// detail included.
struct Case {
  std::string name;
  std::string text;
  std::optional<std::string> passphrase;
  PrivateKeyParseError error;
};

TEST(KeyFormat, EveryBrokenLayoutGivesItsError) {
  const auto m = ed25519Material();
  const KeyFile good = ed25519File(m);
  // If the intact file did not parse, the cases below could fail for a reason other than the
  // damage they make.
  ASSERT_TRUE(SSHPrivateKeyImporter::parse(good.text(), std::nullopt).ok());

  std::vector<Case> cases;
  // Turns the file into text at once, so a block can go on changing the same KeyFile for its next
  // case.
  auto add = [&](std::string name, const KeyFile& f, PrivateKeyParseError e,
                 std::optional<std::string> pass = {}) {
    cases.push_back({std::move(name), f.text(), std::move(pass), std::move(e)});
  };
  const auto unsupportedFormat = PrivateKeyParseError::of(Kind::unsupportedFormat);
  cases.push_back({"no armour", "just some text", {}, unsupportedFormat});
  cases.push_back({"empty text", "", {}, unsupportedFormat});
  cases.push_back(
      {"no END line", good.text().substr(0, good.text().rfind("-----END")), {}, unsupportedFormat});
  // Both markers are present and a complete key follows, but the first END comes before BEGIN.
  cases.push_back({"END line first",
                   std::string(kOpenSSHEndMarker) + "\n" + good.text(),
                   {},
                   unsupportedFormat});
  cases.push_back({"lower-case markers",
                   "-----begin openssh private key-----\nAAAA\n-----end openssh private key-----\n",
                   {},
                   unsupportedFormat});
  cases.push_back({"RSA PEM block",
                   "-----BEGIN RSA PRIVATE "
                   "KEY-----\nMIIBOgIBAAJBAKj34GkxFhD90vcNLYLInFEX6Ppy1tPf9Cnzj4p4WGeKLs1Pt8Qu\n"
                   "-----END RSA PRIVATE KEY-----\n",
                   {},
                   unsupportedFormat});
  {
    std::string text = good.text();
    // Lands after the first four characters of the base64 body, leaving the marker lines intact.
    text.insert(text.find('\n') + 5, "*");  // a character outside the alphabet
    cases.push_back({"not base64", text, {}, unsupportedFormat});
    // A length of 3n + 1 encodes with two padding characters. Removing them leaves a last group of
    // two.
    Bytes padded = good.binary();
    while (padded.size() % 3 != 1) padded.push_back(0);  // ends in "=="
    std::string unpadded = armoured(padded);
    const auto pad = unpadded.find("==");
    // Erasing at npos would throw, so the test stops here if the padding was not found.
    ASSERT_NE(pad, std::string::npos);
    unpadded.erase(pad, 2);
    cases.push_back({"base64 padding missing", unpadded, {}, unsupportedFormat});
  }
  // An empty body decodes to no bytes, which passes the armour check and fails on the magic
  // instead.
  cases.push_back({"empty body",
                   std::string(kOpenSSHBeginMarker) + "\n" + std::string(kOpenSSHEndMarker),
                   {},
                   malformed("bad openssh-key-v1 magic")});
  {
    KeyFile f = good;
    f.magic = "openssh-key-v2";
    // The terminating zero belongs to the magic, so only the version digit is wrong here.
    f.magic.push_back('\0');
    add("wrong magic", f, malformed("bad openssh-key-v1 magic"));
  }
  {
    KeyFile f = good;
    f.count = 2;
    f.section = cat({f.publicBlob, f.section});  // a second blob where the section was
    add("two keys", f, malformed("expected exactly one key"));
    // The section still holds the extra blob from the case above; the count alone has to cause the
    // error.
    f.count = 0;
    add("no key", f, malformed("expected exactly one key"));
  }
  {
    KeyFile f = good;
    // 8 against the fixed 7.
    f.section = ed25519Section(m, 8);
    add("check integers differ", f, malformed("private-key checkint mismatch"));
    f.section = ed25519Section(m, 7, 32);
    add("32-byte ed25519 secret", f, malformed("ed25519 secret size"));
  }
  {
    KeyFile f = good;
    // Only one field follows the type, and in the next case none does. Getting unsupportedKeyType
    // and not a truncation error shows that the type is judged before the rest is read.
    f.section = cat({u32(3), u32(3), stringField("ssh-dss"), stringField("p")});
    add("DSA key", f, PrivateKeyParseError::unsupportedKeyType("ssh-dss"));
    f.section = cat({u32(3), u32(3), stringField("sk-ssh-ed25519@openssh.com")});
    add("security key", f, PrivateKeyParseError::unsupportedKeyType("sk-ssh-ed25519@openssh.com"));
    // The detail is text for display, so the invalid byte comes back as U+FFFD, which is EF BF BD
    // in UTF-8.
    f.section = cat({u32(3), u32(3), stringField("ssh-ed25519\xFF")});
    add("type name with invalid UTF-8", f,
        PrivateKeyParseError::unsupportedKeyType("ssh-ed25519\xEF\xBF\xBD"));
  }
  {
    KeyFile f = good;
    // The first check integer is whole; the second has two of its four bytes.
    f.section = Bytes{0, 0, 0, 1, 0, 0};
    add("section shorter than the check integers", f, malformed("truncated uint32"));
    // The length says 100 and three bytes follow.
    f.section = cat({u32(5), u32(5), u32(100), Bytes{'s', 's', 'h'}});
    add("key type runs past the end", f, malformed("truncated string"));
    // Starts again from the good file, so the private section is intact and only the public blob
    // can be at fault.
    f = good;
    f.publicBlob = Bytes{0, 0, 0, 40, 's'};
    add("public blob's type runs past its end", f, malformed("truncated string"));
  }

  // Encrypted files: the KDF options are in the clear, so they can be broken without
  // deriving anything.
  KeyFile encrypted = good;
  encrypted.cipher = "aes256-ctr";
  encrypted.kdf = "bcrypt";
  // A 16-byte salt and a count of 16 rounds, both acceptable, so later cases can damage one at a
  // time.
  encrypted.kdfOptions = cat({stringField(Bytes(16, 0x42)), u32(16)});
  encrypted.section = Bytes(48, 0x99);
  {
    add("encrypted without passphrase", encrypted,
        PrivateKeyParseError::of(Kind::passphraseRequired));
    // An empty passphrase is treated as none given, not as a wrong one.
    add("encrypted with empty passphrase", encrypted,
        PrivateKeyParseError::of(Kind::passphraseRequired), "");
    KeyFile f = encrypted;
    f.kdf = "scrypt";
    add("other KDF", f, PrivateKeyParseError::of(Kind::encryptedKeyUnsupported), "pw");
    // The same file as the case above: without a passphrase, asking for one comes before reporting
    // the unsupported KDF.
    add("other KDF, no passphrase", f, PrivateKeyParseError::of(Kind::passphraseRequired));
    f = encrypted;
    f.cipher = "aes192-cbc";
    add("cipher outside the table", f, PrivateKeyParseError::of(Kind::encryptedKeyUnsupported),
        "pw");
    // Cipher names are matched with case.
    f.cipher = "AES256-CTR";
    add("cipher name in capitals", f, PrivateKeyParseError::of(Kind::encryptedKeyUnsupported),
        "pw");
    f = encrypted;
    f.kdfOptions = cat({stringField(Bytes(16, 0x42)), u32(0)});
    add("zero rounds", f, malformed(malformedDetail::roundsOutOfRange), "pw");
    // The range has to be checked before any derivation, or this case would practically never
    // finish.
    f.kdfOptions = cat({stringField(Bytes(16, 0x42)), u32(0xFFFFFFFF)});
    add("four billion rounds", f, malformed(malformedDetail::roundsOutOfRange), "pw");
    // The lowest count that must be refused, which pins the upper bound exactly.
    f.kdfOptions = cat({stringField(Bytes(16, 0x42)), u32(bcrypt::kMaxBcryptRounds + 1)});
    add("one round past the bound", f, malformed(malformedDetail::roundsOutOfRange), "pw");
    f.kdfOptions = stringField(Bytes(16, 0x42));
    add("KDF options without rounds", f, malformed("truncated uint32"), "pw");
    // The salt's length reads as 256 and a single byte follows.
    f.kdfOptions = Bytes{0, 0, 1, 0, 1};
    add("KDF salt runs past the end", f, malformed("truncated string"), "pw");
    f = encrypted;
    // Here the options are valid, so the key really is derived and the filler decrypted. The
    // result makes no sense as a section, which is reported as a wrong passphrase, whereas
    // differing check integers in an unencrypted file are malformed.
    f.section = Bytes(32, 0x99);
    add("random bytes under the right cipher", f, PrivateKeyParseError::of(Kind::wrongPassphrase),
        "pw");
  }

  for (const auto& c : cases) {
    // The loop stops at the first file that is wrongly accepted, but goes on after a wrong error
    // so that one run lists them all.
    const auto r = SSHPrivateKeyImporter::parse(c.text, c.passphrase);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name << ": got " << int(r.error().kind) << " \""
                                  << r.error().detail << "\"";
  }
}

TEST(KeyFormat, EveryTruncationOfAFileIsRefused) {
  const auto m = ed25519Material();
  const Bytes binary = ed25519File(m).binary();
  // Runs from an empty file to one byte short; the full length is valid and left out.
  for (std::size_t cut = 0; cut < binary.size(); ++cut) {
    // The cut is made in the binary and then armoured afresh, so the armour is intact and the
    // error has to come from the layout.
    const auto r = SSHPrivateKeyImporter::parse(
        armoured(Bytes(binary.begin(), binary.begin() + cut)), std::nullopt);
    ASSERT_FALSE(r.ok()) << "cut at " << cut;
    // Only the kind is compared, because the detail depends on which field the cut falls in.
    EXPECT_EQ(r.error().kind, Kind::malformed) << "cut at " << cut;
  }
}

TEST(KeyFormat, ThePublicLineIsTheFilesBlobWithoutTheComment) {
  const auto m = ed25519Material();
  const KeyFile f = ed25519File(m);
  const auto parsed = SSHPrivateKeyImporter::parseWithPublicLine(f.text(), std::nullopt);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->openSSHPublicKey, "ssh-ed25519 " + base::base64Encode(f.publicBlob));
  EXPECT_EQ(parsed->keyType(), "ssh-ed25519");
  // The public copies in the file are not compared with the private key: the key signs
  // with the half its seed gives.
  KeyFile other = f;
  Bytes wrong = m.publicKey;
  // One flipped bit makes the file's public blob disagree with the key its seed gives. The section
  // keeps the right copy.
  wrong[0] ^= 1;
  other.publicBlob = cat({stringField("ssh-ed25519"), stringField(wrong)});
  const auto read = SSHPrivateKeyImporter::parseWithPublicLine(other.text(), std::nullopt);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->openSSHPublicKey, "ssh-ed25519 " + base::base64Encode(other.publicBlob));
  // The public line repeats the altered blob from the file, while the key reports the blob derived
  // from its seed.
  EXPECT_EQ(read->sshKey.publicBlob(), f.publicBlob);
}

TEST(KeyFormat, ECDSAScalarsAreBroughtToTheCurveWidth) {
  const Bytes scalar(32, 0x11);
  const auto point = plain(*ecdsaPublicPoint(NISTCurve::p256, scalar));
  const Bytes blob = p256Blob(point);
  const Bytes shortScalar(31, 0x11);  // the value 0x0011...11
  // The expected point is worked out from the full 32-byte form, one zero byte and then 31 of
  // 0x11, so the importer has to pad on the left.
  const auto shortPoint = plain(*ecdsaPublicPoint(NISTCurve::p256, cat({Bytes{0}, shortScalar})));
  struct Case {
    std::string name;
    Bytes stored;
    std::optional<Bytes> publicPoint;  // none: refused
  } cases[] = {
      {"32 bytes", scalar, point},
      {"33 bytes with a leading zero", cat({Bytes{0}, scalar}), point},
      {"35 bytes with leading zeros", cat({Bytes{0, 0, 0}, scalar}), point},
      {"31 bytes, zero-padded", shortScalar, shortPoint},
      {"33 bytes without a leading zero", cat({Bytes{1}, scalar}), std::nullopt},
      {"zero", Bytes(32, 0), std::nullopt},
      {"not below the group order", Bytes(32, 0xFF), std::nullopt},
      {"empty", Bytes{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Every file carries the point of the 32-byte scalar, even the 31-byte case whose key has
    // another point. That does no harm, since the public blob checked below is derived from the
    // scalar.
    const auto r = SSHPrivateKeyImporter::parse(p256File(c.stored, point).text(), std::nullopt);
    if (!c.publicPoint) {
      ASSERT_FALSE(r.ok()) << c.name;
      // Too wide, zero, too large and empty all give this one detail.
      EXPECT_EQ(r.error(), malformed("nistp256 scalar rejected")) << c.name;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().detail;
    EXPECT_EQ(r->publicBlob(), p256Blob(*c.publicPoint)) << c.name;
  }
}

TEST(KeyFormat, KeyTypeIsTheFirstWord) {
  // A run of spaces ends the word just as a single one does, and leading spaces are skipped in the
  // next check.
  EXPECT_EQ(SSHPrivateKeyImporter::keyType("ssh-ed25519   AAAAC3Nz   me@host"), "ssh-ed25519");
  EXPECT_EQ(SSHPrivateKeyImporter::keyType("  ecdsa-sha2-nistp256 AAAA"), "ecdsa-sha2-nistp256");
  EXPECT_EQ(SSHPrivateKeyImporter::keyType("ssh-rsa"), "ssh-rsa");
  EXPECT_EQ(SSHPrivateKeyImporter::keyType("ssh-rsa\tAAAA"),
            "ssh-rsa\tAAAA");  // only U+0020 separates
  EXPECT_EQ(SSHPrivateKeyImporter::keyType(""), "");
  EXPECT_EQ(SSHPrivateKeyImporter::keyType("    "), "");
}

// The keys and certificates are made once for the suite, since each takes a run of ssh-keygen. The
// tests share them and only read.
class Certificates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new KeyFiles();
    files_->sshKeygen("ca", "-t ed25519 -N ''");
    files_->sshKeygen("user", "-t ed25519 -N ''");
    files_->sshKeygen("user-ecdsa", "-t ecdsa -b 384 -N ''");
    for (const char* key : {"user", "user-ecdsa"}) {
      // Signs each public key with the CA key; ssh-keygen leaves the certificate beside it as
      // name-cert.pub, where certLine looks. The -I value is the identifier the reading test
      // expects. Validity starts five minutes in the past, which leaves room for small clock
      // differences.
      const auto r = testsupport::runCommand(
          "ssh-keygen -q -s " + shellQuote(files_->path("ca").string()) + " -I id-of-" + key +
          " -n alice -V -5m:+1d " + shellQuote(files_->path(key).string() + ".pub") + " 2>&1");
      // Stops the suite with ssh-keygen's own message, which a later failure to read the
      // certificate would not show.
      if (r.status != 0) throw std::runtime_error("ssh-keygen -s failed: " + r.output);
    }
  }
  static void TearDownTestSuite() {
    // A pointer and not a static object, so the files are made when the suite starts and released
    // when it ends.
    delete files_;
    files_ = nullptr;
  }
  static std::string certLine(const std::string& key) {
    return readFile(files_->path(key).string() + "-cert.pub");
  }
  static KeyFiles* files_;
};
KeyFiles* Certificates::files_ = nullptr;

TEST_F(Certificates, UserCertificatesRead) {
  for (const std::string key : {"user", "user-ecdsa"}) {
    // The line as ssh-keygen wrote it, the same with white space and line breaks around it, and
    // the bare type and base64 without the comment.
    for (const auto& text :
         {certLine(key), "\r\n  " + certLine(key) + " \n\n", typeAndBlob(certLine(key))}) {
      const auto cert = SSHPrivateKeyImporter::parseCertificate(text);
      ASSERT_TRUE(cert.ok()) << key << ": " << cert.error().detail;
      EXPECT_EQ(cert->keyIdentifier(), "id-of-" + key);
      EXPECT_EQ(cert->keyType(), SSHPrivateKeyImporter::keyType(certLine(key)));
    }
  }
}

TEST_F(Certificates, AnythingElseIsRefused) {
  const std::string line = typeAndBlob(certLine("user"));
  const std::string type = SSHPrivateKeyImporter::keyType(line);
  // Skips the type and the one space after it, which typeAndBlob guarantees is there.
  const auto blob = *base::base64Decode(line.substr(type.size() + 1));
  // Puts a line together from any blob and any type name, so each can be wrong while the other
  // stays right.
  auto withBlob = [&](const Bytes& b, const std::string& t) {
    return t + " " + base::base64Encode(b);
  };
  // One byte too many here and one too few below: the certificate's fields must end exactly where
  // the blob does.
  Bytes longer = blob;
  longer.push_back(0);
  const Bytes shorter(blob.begin(), blob.end() - 1);

  const auto notACertificate = malformed("not an OpenSSH certificate");
  // Blank text is an unsupported format; all other input here is malformed. The cases include a
  // plain public key, text stuck to the base64, a second line, a type name that disagrees with the
  // blob, a type with no blob and a private key file.
  const std::vector<std::pair<std::string, PrivateKeyParseError>> cases = {
      {"", PrivateKeyParseError::of(Kind::unsupportedFormat)},
      {" \t\r\n ", PrivateKeyParseError::of(Kind::unsupportedFormat)},
      {readFile(files_->path("user").string() + ".pub"), notACertificate},
      {line + "garbage", notACertificate},
      {line + "\nssh-ed25519 AAAA", notACertificate},
      {withBlob(longer, type), notACertificate},
      {withBlob(shorter, type), notACertificate},
      {withBlob(blob, "ecdsa-sha2-nistp256-cert-v01@openssh.com"), notACertificate},
      {type, notACertificate},
      {"not a certificate at all", notACertificate},
      {files_->text("user"), notACertificate},
  };
  for (const auto& [text, error] : cases) {
    const auto r = SSHPrivateKeyImporter::parseCertificate(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), error) << text;
  }
}

}  // namespace
}  // namespace corvanthel::ssh_engine::testing
