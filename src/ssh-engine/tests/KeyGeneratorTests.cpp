// New keys: the exact file layout, read back by our importer and by ssh-keygen, with the
// fingerprints ssh-keygen shows.

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <set>

#include "ssh-engine/HostKeyVerifier.h"
#include "ssh-engine/OpenSSHKeyFile.h"
#include "ssh-engine/SSHKeyGenerator.h"
#include "ssh-engine/SSHPrivateKeyImporter.h"
#include "ssh-engine/tests/KeyFixtures.h"
#include "base/Base64.h"

namespace corvanthel::ssh_engine::testing {
namespace {

using Kind = SSHKeyGenerator::Kind;
using Bytes = std::vector<std::uint8_t>;

// Makes ed25519 and P-256 keys and checks what the generator writes in two ways: by taking the
// container apart byte by byte, and by handing it to the importer and to ssh-keygen. In the byte
// checks unarmour turns the text into binary, layoutOf walks that binary with Reader, and the
// tests compare the resulting fields. Reader keeps a reference to the bytes and a position that
// each read moves forward, so the bytes must outlive it and the reads must follow the order of the
// format.
struct Reader {
  const Bytes& b;
  std::size_t at = 0;
  std::uint32_t u32() {
    std::uint32_t v = 0;
    // Big-endian: the bytes 00 00 00 0B give 11, the length of "ssh-ed25519". Reading past the end
    // throws through b.at().
    for (int i = 0; i < 4; ++i) v = (v << 8) | b.at(at++);
    return v;
  }
  Bytes string() {
    // The length has to be read before the range is built, because u32 moves at to the first byte
    // of the contents.
    const auto n = u32();
    Bytes out(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n));
    at += n;
    return out;
  }
  std::string text() {
    const auto s = string();
    return {s.begin(), s.end()};
  }
};

// The binary key of an armoured text, checking the armour on the way.
Bytes unarmour(const std::string& text) {
  EXPECT_EQ(text.back(), '\n');
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  // After the loop start lies just behind the last newline, so this holds only if no text follows
  // the end marker's line.
  EXPECT_EQ(start, text.size());
  EXPECT_EQ(lines.front(), kOpenSSHBeginMarker);
  EXPECT_EQ(lines.back(), kOpenSSHEndMarker);
  std::string body;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_FALSE(lines[i].empty());
    if (i + 2 < lines.size()) {
      EXPECT_EQ(lines[i].size(), 70u) << "line " << i;
    }
    EXPECT_LE(lines[i].size(), 70u);
    body += lines[i];
  }
  return base::base64Decode(body).value_or(Bytes{});
}

struct Layout {
  Bytes publicBlob;
  std::uint32_t check1 = 0, check2 = 0;
  std::string keyType;
  std::vector<Bytes> fields;  // the record's fields after the key type
  std::string comment;
  Bytes padding;
  std::size_t sectionLength = 0;
};

// recordFields is 2 for ed25519 (public key, private key) and 3 for P-256 (curve name, point,
// scalar). A wrong count shifts everything behind it: with one too few, a key field would be read
// as the comment.
Layout layoutOf(const GeneratedKey& key, std::size_t recordFields) {
  const Bytes binary = unarmour(key.privatePEM);
  Reader r{binary};
  EXPECT_EQ(std::string(binary.begin(), binary.begin() + 15), std::string(kOpenSSHKeyMagic));
  // The magic has no length in front of it, so it is compared as raw bytes and stepped over by
  // hand.
  r.at = 15;
  // Cipher name, derivation name, derivation options and number of keys, in that order. These
  // values belong to an unencrypted file, so layoutOf does not suit keys made with a passphrase.
  EXPECT_EQ(r.text(), "none");
  EXPECT_EQ(r.text(), "none");
  EXPECT_EQ(r.string(), Bytes{});
  EXPECT_EQ(r.u32(), 1u);
  Layout out;
  out.publicBlob = r.string();
  const Bytes section = r.string();
  // The private section must be the last thing in the file.
  EXPECT_EQ(r.at, binary.size());
  out.sectionLength = section.size();
  Reader s{section};
  out.check1 = s.u32();
  out.check2 = s.u32();
  out.keyType = s.text();
  for (std::size_t i = 0; i < recordFields; ++i) out.fields.push_back(s.string());
  out.comment = s.text();
  // The section stores no padding length; whatever remains after the comment is the padding.
  out.padding.assign(section.begin() + std::ptrdiff_t(s.at), section.end());
  return out;
}

TEST(KeyGenerator, WritesTheExactContainer) {
  for (const auto kind : {Kind::ed25519, Kind::ecdsaP256}) {
    const bool ed = kind == Kind::ed25519;
    SCOPED_TRACE(ed ? "ed25519" : "P-256");
    const auto key = SSHKeyGenerator::generate(kind, "me@host");
    ASSERT_TRUE(key);
    const auto layout = layoutOf(*key, ed ? 2 : 3);
    EXPECT_EQ(layout.check1, layout.check2);
    EXPECT_EQ(layout.keyType, ed ? "ssh-ed25519" : "ecdsa-sha2-nistp256");
    EXPECT_EQ(layout.comment, "me@host");
    // For ed25519 with this comment the parts take 8 + 15 + 36 + 68 + 11 = 138 bytes, so six
    // padding bytes, 1 to 6, bring the section to 144.
    EXPECT_EQ(layout.sectionLength % 8, 0u);
    EXPECT_LT(layout.padding.size(), 8u);
    for (std::size_t i = 0; i < layout.padding.size(); ++i) EXPECT_EQ(layout.padding[i], i + 1);
    if (ed) {
      ASSERT_EQ(layout.fields[0].size(), 32u);
      ASSERT_EQ(layout.fields[1].size(), 64u);
      // The private field is the 32-byte seed followed by a second copy of the public key, and the
      // two copies must agree.
      EXPECT_EQ(Bytes(layout.fields[1].begin() + 32, layout.fields[1].end()), layout.fields[0]);
    } else {
      EXPECT_EQ(std::string(layout.fields[0].begin(), layout.fields[0].end()), "nistp256");
      // An uncompressed point: the byte 0x04, then 32 bytes each of X and Y.
      ASSERT_EQ(layout.fields[1].size(), 65u);
      EXPECT_EQ(layout.fields[1][0], 0x04);
      const Bytes& scalar = layout.fields[2];
      ASSERT_FALSE(scalar.empty());
      EXPECT_LE(scalar.size(), 33u);
      // A minimal positive mpint: a leading zero only before a set top bit (a scalar whose
      // first bytes are zero is shorter than 32, and may still need that zero).
      const bool zeroForTopBit = scalar.size() >= 2 && scalar[0] == 0 && (scalar[1] & 0x80);
      // The bodies 00 92 and 12 34 pass, the first as zeroForTopBit and the second as plainValue.
      // 92 alone would read as negative and 00 12 has a needless zero, so both fail.
      const bool plainValue = scalar[0] != 0 && !(scalar[0] & 0x80);
      EXPECT_TRUE(zeroForTopBit || plainValue);
    }
    // The public line is the blob's type and base64, then the comment.
    EXPECT_EQ(key->publicLine, SSHPrivateKeyImporter::keyType(key->publicLine) + " " +
                                   base::base64Encode(layout.publicBlob) + " me@host");
    EXPECT_EQ(key->keyType(), layout.keyType);
  }
}

TEST(KeyGenerator, ReadsBackThroughTheImporter) {
  for (const auto kind : {Kind::ed25519, Kind::ecdsaP256}) {
    const auto key = SSHKeyGenerator::generate(kind, "round trip");
    ASSERT_TRUE(key);
    const auto info = SSHPrivateKeyImporter::info(key->privatePEM);
    ASSERT_TRUE(info.ok());
    EXPECT_FALSE(info->isEncrypted);
    // The importer's public line carries no comment, so it is added here before comparing.
    EXPECT_EQ(key->publicLine, info->openSSHPublicKey + " round trip");
    const auto parsed = SSHPrivateKeyImporter::parseWithPublicLine(key->privatePEM, std::nullopt);
    ASSERT_TRUE(parsed.ok()) << parsed.error().detail;
    EXPECT_EQ(parsed->openSSHPublicKey, info->openSSHPublicKey);
    // Skipping the type and one space, 12 characters for ssh-ed25519, leaves the base64 part.
    const auto blob =
        base::base64Decode(typeAndBlob(key->publicLine).substr(key->keyType().size() + 1));
    EXPECT_EQ(parsed->sshKey.publicBlob(), *blob);
  }
}

TEST(KeyGenerator, CheckIntegersAreDrawnForEveryFile) {
  std::set<std::uint32_t> seen;
  for (int i = 0; i < 6; ++i)
    seen.insert(layoutOf(*SSHKeyGenerator::generate(Kind::ed25519, ""), 2).check1);
  // Asks only for two different values, since random draws may repeat. Six equal 32-bit values
  // would come up by chance once in 2^160 runs.
  EXPECT_GT(seen.size(), 1u);
}

TEST(KeyGenerator, CommentsAreWrittenAsTheirBytes) {
  const auto empty = SSHKeyGenerator::generate(Kind::ed25519, "");
  ASSERT_TRUE(empty);
  // The space that separates the comment is written even when the comment is empty.
  EXPECT_EQ(empty->publicLine.back(), ' ');
  EXPECT_EQ(layoutOf(*empty, 2).comment, "");
  const std::string name = "J\xC3\xBCrgen@h\xC3\xB6st";  // 14 bytes, 12 letters
  const auto key = SSHKeyGenerator::generate(Kind::ecdsaP256, name);
  ASSERT_TRUE(key);
  EXPECT_EQ(layoutOf(*key, 3).comment, name);
  EXPECT_TRUE(key->publicLine.ends_with(" " + name));
}

// Leading zeros are dropped and one is put back if the top bit is set, so 00 00 92 becomes 00 92.
// Empty input and zero both give a single zero byte. The result has no length prefix.
TEST(KeyGenerator, MpintBodies) {
  struct Case {
    Bytes in, out;
  } cases[] = {
      {{0x80, 1}, {0, 0x80, 1}},
      {{0, 0, 0x12, 0x34}, {0x12, 0x34}},
      {{0, 0, 0x92}, {0, 0x92}},
      {{0, 0}, {0}},
      {{}, {0}},
      {{0x7F}, {0x7F}},
  };
  for (const auto& c : cases) {
    const auto m = mpint(c.in);
    EXPECT_EQ(Bytes(m.begin(), m.end()), c.out);
  }
}

TEST(KeyGenerator, P256PublicKeysAreCompactlyRepresentable) {
  BIGNUM* p = nullptr;
  // p must start as null so that BN_hex2bn allocates the number, which is freed at the end of the
  // test.
  BN_hex2bn(&p, "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF");
  for (int i = 0; i < 8; ++i) {
    const auto layout = layoutOf(*SSHKeyGenerator::generate(Kind::ecdsaP256, ""), 3);
    // Y starts at 33, behind the 0x04 byte and the 32 bytes of X.
    BIGNUM* y = BN_bin2bn(layout.fields[1].data() + 33, 32, nullptr);
    BIGNUM* negY = BN_new();
    BN_sub(negY, p, y);
    // The points with Y and p - Y share the same X, and the generator must give the one with the
    // smaller Y. With a prime of 23, Y = 5 passes against 18, and 18 fails against 5. Unselected
    // keys would pass about half the time, so eight in a row would succeed by luck once in 256
    // runs.
    EXPECT_LE(BN_cmp(y, negY), 0);
    BN_free(y);
    BN_free(negY);
  }
  BN_free(p);
}

// ssh-keygen reads our files to the same public line and the same fingerprint.
TEST(KeyGenerator, SshKeygenReadsGeneratedKeys) {
  KeyFiles files;
  for (const auto kind : {Kind::ed25519, Kind::ecdsaP256}) {
    const auto key = SSHKeyGenerator::generate(kind, "made by us");
    ASSERT_TRUE(key);
    const auto path = files.path(kind == Kind::ed25519 ? "ours_ed25519" : "ours_p256");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // ssh-keygen opens it.
    std::ofstream(path) << key->privatePEM;
    // ssh-keygen refuses a private key that others can read, which the default permissions may
    // allow.
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto derived =
        testsupport::runCommand("ssh-keygen -y -f " + shellQuote(path.string()) + " 2>&1");
    ASSERT_EQ(derived.status, 0) << derived.output;
    EXPECT_EQ(typeAndBlob(derived.output), typeAndBlob(key->publicLine));
    const auto listed = testsupport::runCommand("ssh-keygen -l -E sha256 -f " +
                                                shellQuote(path.string()) + " 2>&1");
    ASSERT_EQ(listed.status, 0) << listed.output;
    const auto blob =
        base::base64Decode(typeAndBlob(key->publicLine).substr(key->keyType().size() + 1));
    const auto fingerprint = sha256Fingerprint(*blob);
    // The spaces on both sides make the fingerprint and the comment match as whole fields of the
    // listing, not as parts of longer ones.
    EXPECT_NE(listed.output.find(" " + fingerprint + " made by us "), std::string::npos)
        << listed.output << " vs " << fingerprint;
  }
}

// A key made with a passphrase: ssh-keygen opens it with that passphrase only, and so does
// the importer; the private section is the one a plain key of the same kind would hold.
TEST(KeyGenerator, PassphraseProtectedKeysOpenWithTheirPassphraseOnly) {
  KeyFiles files;
  for (const auto kind : {Kind::ed25519, Kind::ecdsaP256}) {
    const auto key = SSHKeyGenerator::generate(kind, "locked", "pass phrase");
    ASSERT_TRUE(key);
    const auto info = SSHPrivateKeyImporter::info(key->privatePEM);
    ASSERT_TRUE(info.ok());
    EXPECT_TRUE(info->isEncrypted);
    EXPECT_EQ(info->openSSHPublicKey + " locked", key->publicLine);
    // The envelope is read without the passphrase, as the cipher and derivation names are stored
    // in the clear.
    const auto envelope = SSHPrivateKeyImporter::readEnvelope(key->privatePEM);
    ASSERT_TRUE(envelope.ok());
    EXPECT_EQ(envelope->cipherName, "aes256-ctr");
    EXPECT_EQ(envelope->kdfName, "bcrypt");
    // An encrypted section is padded to the 16-byte AES block, not just to 8. For ed25519 with the
    // comment "locked", 137 bytes grow to 144.
    EXPECT_EQ(envelope->privateSection.size() % 16, 0u);
    EXPECT_EQ(SSHPrivateKeyImporter::parse(key->privatePEM, "wrong").error().kind,
              PrivateKeyParseErrorKind::wrongPassphrase);
    const auto parsed = SSHPrivateKeyImporter::parseWithPublicLine(key->privatePEM, "pass phrase");
    ASSERT_TRUE(parsed.ok()) << parsed.error().detail;
    EXPECT_EQ(parsed->openSSHPublicKey, info->openSSHPublicKey);

    const auto path = files.path(kind == Kind::ed25519 ? "locked_ed25519" : "locked_p256");
    std::ofstream(path) << key->privatePEM;
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto derived = testsupport::runCommand("ssh-keygen -y -P 'pass phrase' -f " +
                                                 shellQuote(path.string()) + " 2>&1");
    ASSERT_EQ(derived.status, 0) << derived.output;
    EXPECT_EQ(typeAndBlob(derived.output), typeAndBlob(key->publicLine));
    // The failure with another passphrase shows that the success above depended on the right one.
    EXPECT_NE(testsupport::runCommand("ssh-keygen -y -P 'wrong' -f " + shellQuote(path.string()) +
                                      " 2>&1")
                  .status,
              0);
  }
  // An empty passphrase counts as none and gives an unencrypted file.
  const auto plain = SSHKeyGenerator::generate(Kind::ed25519, "open", "");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(SSHPrivateKeyImporter::info(plain->privatePEM)->isEncrypted);
}

}  // namespace
}  // namespace corvanthel::ssh_engine::testing
