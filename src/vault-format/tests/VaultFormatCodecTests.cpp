#include "vault-format/VaultFormatCodec.h"

#include "Samples.h"
#include "vault-format/PayloadJson.h"

#include "vault-core/Crypto.h"
#include "base/Base64.h"
#include "tests/support/PeerInfo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <numeric>
#include <sstream>

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::vault_format;
using corvanthel::vault_format::VaultFormatCodec::CodecError;

constexpr std::int64_t kTestMemKiB = 8;  // the smallest Argon2id memory: fast tests
constexpr const char* kPassphrase = "correct horse battery staple";

Bytes counting(size_t n, std::uint8_t from) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), from);
  return b;
}

VaultPayload samplePayload() {
  VaultPayload p = samples::emptyPayload();
  p.installId = "GOLDEN";
  p.vaults = {samples::vault("V1")};
  p.hosts = {samples::host("H1", "V1")};
  p.settings = {{"ui.theme", JSONScalar::string("dark")}};
  return p;
}

VaultEnvelope sealed(const VaultPayload& p = samplePayload(), std::optional<std::string> device = "workstation",
                     std::optional<std::string> appVersion = "1.2.0") {
  const Bytes salt = counting(16, 0), nonce = counting(24, 100);
  auto e = corvanthel::vault_format::VaultFormatCodec::encode(p, kPassphrase, kTestMemKiB, "2026-12-14T08:05:09Z", device, appVersion,
                                    ByteView(salt), ByteView(nonce));
  EXPECT_TRUE(e);
  return *e;
}

std::string fileText(const VaultEnvelope& e) { return *corvanthel::vault_format::VaultFormatCodec::serialize(e); }

// Written once by this codec and checked by the independent reader; freezes the layout,
// the key order, the key derivation and the associated data.
constexpr const char* kGolden =
    R"({"appVersion":"1.2.0","cipher":{"algo":"xchacha20-poly1305","nonce":"ZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXp7"},)"
    R"("device":"workstation","exportedAt":"2026-12-14T08:05:09Z","format":"corvanthel","kdf":{"algo":"argon2id",)"
    R"("iterations":3,"memKiB":8,"parallelism":1,"salt":"AAECAwQFBgcICQoLDA0ODw=="},"payload":")"
    R"(KJ1xKlfhkyIw4qKTcsggCt6lSamc3FZokLwv6wqRTolBV+unCkxife1oK5JASLxyfcsigmJOhafcthHp3QV9XbVLBWiwvvam)"
    R"(tSdK9PQWyGtk3iskXJyitOAQxKxcZJMTgzJzrcuPWoP3fyzbucFwcTQE5QuNbvlltJJxGMfV4M7Eh9g14d9xQcJs9qlvPQt6)"
    R"(f8zkYgZrkYDWYAcVytzw7+4P6IrhDcFnUOo4UfXliP9PpgrFZCaabfeU1Z7wmAxjoHq963nHLWbmsvLR3bE1TOB9pAKtSwF2)"
    R"(QatUEwaK/8ktRcttM7brDTFcsSXCqJO7wN7bI/gg8JWNCqNetIRud7alw+e1LXtu6cqFvexqrs7mgR48675GES6d4fdydtWe)"
    R"(Wi6HJmYl6sqFHDmgkVbENBniFYdFzGJujg+DRc2tDgGhMNpXsQDhZlisf+OYtAMEIYcgGWekAl8gw7o5xSLTu1GIMq3zWZwN)"
    R"(fVdW674FmsUKb1Hs3xuwNVsG6PYTE55V9OMWPdt+suWlAF+oH7B30FwaV69J2c9tIHcsDYtFpR5bdrk5VGNqpNs9qlgbq5nF)"
    R"(ifsSRSMKzRFeO/28IKmxmysyMpzvHVbytJA4ylKE0jNCjMRiZb5MXSO+maubb6PXqixP9IKNBU4SM9tpMPPwMxQoOt8Fq3iM)"
    R"(lFTuGHK2LolsvwRUTx5ENGlB1w==)"
    R"(","version":1})";

TEST(VaultFormatCodec, FixedSaltAndNonceGiveTheGoldenBytes) {
  EXPECT_EQ(fileText(sealed()), kGolden);
}

TEST(VaultFormatCodec, HeaderWithoutDeviceAndAppVersionLeavesTheirKeysOut) {
  const std::string text = fileText(sealed(samplePayload(), std::nullopt, std::nullopt));
  EXPECT_EQ(text.rfind(R"({"cipher":)", 0), 0u) << text;
  EXPECT_EQ(text.find("device"), std::string::npos);
  EXPECT_EQ(text.find("appVersion"), std::string::npos);
  EXPECT_EQ(text.find("\\/"), std::string::npos) << "Base64 slashes stand unescaped";
}

TEST(VaultFormatCodec, RandomSaltAndNonceDifferEachTime) {
  const auto a = corvanthel::vault_format::VaultFormatCodec::encode(samplePayload(), kPassphrase, kTestMemKiB, "t", std::nullopt, std::nullopt);
  const auto b = corvanthel::vault_format::VaultFormatCodec::encode(samplePayload(), kPassphrase, kTestMemKiB, "t", std::nullopt, std::nullopt);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->kdf.salt, b->kdf.salt);
  EXPECT_NE(a->cipher.nonce, b->cipher.nonce);
  EXPECT_NE(a->payload, b->payload);
  EXPECT_EQ(corvanthel::base::base64Decode(a->kdf.salt)->size(), 16u);
  EXPECT_EQ(corvanthel::base::base64Decode(a->cipher.nonce)->size(), 24u);
  EXPECT_EQ(fileText(sealed()), fileText(sealed()));
}

TEST(VaultFormatCodec, SerializedFileParsesAndDecodesBack) {
  const auto envelope = corvanthel::vault_format::VaultFormatCodec::parse(fileText(sealed()));
  ASSERT_TRUE(envelope);
  EXPECT_EQ(*envelope, sealed());
  const auto payload = corvanthel::vault_format::VaultFormatCodec::decode(*envelope, kPassphrase);
  ASSERT_TRUE(payload) << payload.error().message();
  EXPECT_EQ(*payload, samplePayload());
}

std::string base64Of(const Bytes& b) { return corvanthel::base::base64Encode(b); }

std::string flipFirstByte(const std::string& b64) {
  Bytes b = *corvanthel::base::base64Decode(b64);
  b[0] ^= 1;
  return base64Of(b);
}

TEST(VaultFormatCodec, EachKindOfBadEnvelopeGivesItsError) {
  struct Case {
    const char* name;
    void (*change)(VaultEnvelope&);
    std::optional<CodecError> expected;  // nothing: it opens
    const char* passphrase = kPassphrase;
  };
  const auto malformed = CodecError::malformed();
  const auto wrong = CodecError::wrongPassphraseOrCorrupt();
  const Case cases[] = {
      {"version 0 reads like 1", [](VaultEnvelope& e) { e.version = 0; }, std::nullopt},
      {"any algorithm names", [](VaultEnvelope& e) { e.kdf.algo = "scrypt"; e.cipher.algo = "aes"; }, std::nullopt},
      {"version 2 before the passphrase", [](VaultEnvelope& e) { e.version = 2; }, CodecError::unsupportedVersion(2),
       "wrong"},
      {"format name in another case", [](VaultEnvelope& e) { e.format = "Corvanthel"; }, CodecError::notCorvanthel()},
      {"wrong passphrase", [](VaultEnvelope&) {}, wrong, "Correct horse battery staple"},
      {"changed ciphertext byte", [](VaultEnvelope& e) { e.payload = flipFirstByte(e.payload); }, wrong},
      {"changed nonce byte", [](VaultEnvelope& e) { e.cipher.nonce = flipFirstByte(e.cipher.nonce); }, wrong},
      {"23-byte nonce", [](VaultEnvelope& e) { e.cipher.nonce = base64Of(counting(23, 0)); }, wrong},
      {"ciphertext shorter than the tag", [](VaultEnvelope& e) { e.payload = base64Of(counting(15, 0)); }, wrong},
      {"15-byte salt", [](VaultEnvelope& e) { e.kdf.salt = base64Of(counting(15, 0)); }, malformed},
      {"no passes", [](VaultEnvelope& e) { e.kdf.iterations = 0; }, malformed},
      {"negative passes", [](VaultEnvelope& e) { e.kdf.iterations = -1; }, malformed},
      {"too many passes", [](VaultEnvelope& e) { e.kdf.iterations = 11; }, malformed},
      {"too little memory", [](VaultEnvelope& e) { e.kdf.memKiB = 7; }, malformed},
      {"more than 1 GiB", [](VaultEnvelope& e) { e.kdf.memKiB = 1024 * 1024 + 1; }, malformed},
      {"memory beyond 64 bits of bytes", [](VaultEnvelope& e) { e.kdf.memKiB = INT64_MAX; }, malformed},
      {"line break in Base64", [](VaultEnvelope& e) { e.payload.insert(8, "\n"); }, malformed},
      {"missing fill", [](VaultEnvelope& e) { e.kdf.salt.pop_back(); e.kdf.salt.pop_back(); }, malformed},
  };
  for (const auto& c : cases) {
    VaultEnvelope e = sealed();
    c.change(e);
    const auto payload = corvanthel::vault_format::VaultFormatCodec::decode(e, c.passphrase);
    if (!c.expected) {
      EXPECT_TRUE(payload) << c.name;
    } else {
      ASSERT_FALSE(payload) << c.name;
      EXPECT_EQ(payload.error(), *c.expected) << c.name;
    }
  }
}

TEST(VaultFormatCodec, ValidSealAroundAnUndecodablePayloadIsMalformed) {
  for (const std::string& plain : {std::string("not json"), std::string(R"({"schemaVersion":1})")}) {
    VaultEnvelope e = sealed();
    const auto key = corvanthel::vault_core::Crypto::deriveKey(asBytes(kPassphrase), *corvanthel::base::base64Decode(e.kdf.salt), 3, 8 * 1024, 32);
    const auto ciphertext = corvanthel::vault_core::Crypto::sealWithNonce(asBytes(plain), *key, corvanthel::vault_format::VaultFormatCodec::exportAssociatedData(),
                                                  *corvanthel::base::base64Decode(e.cipher.nonce));
    e.payload = base64Of(*ciphertext);
    const auto payload = corvanthel::vault_format::VaultFormatCodec::decode(e, kPassphrase);
    ASSERT_FALSE(payload) << plain;
    EXPECT_EQ(payload.error(), CodecError::malformed()) << plain;
  }
}

TEST(VaultFormatCodec, ParseRefusesWhatIsNotAnEnvelope) {
  const std::string good = fileText(sealed());
  auto noPayload = nlohmann::json::parse(good);
  noPayload.erase("payload");
  auto versionText = nlohmann::json::parse(good);
  versionText["version"] = "1";
  for (const std::string& text : {std::string(), std::string("[]"), std::string("not json"), noPayload.dump(),
                                  versionText.dump(), good.substr(0, good.size() / 2)}) {
    const auto e = corvanthel::vault_format::VaultFormatCodec::parse(text);
    ASSERT_FALSE(e) << text;
    EXPECT_EQ(e.error(), CodecError::malformed()) << text;
  }
  auto nullDevice = nlohmann::json::parse(good);
  nullDevice["device"] = nullptr;
  nullDevice["futureKey"] = 1;
  const auto e = corvanthel::vault_format::VaultFormatCodec::parse(nullDevice.dump(2));
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->device);
  const auto big = corvanthel::vault_format::VaultFormatCodec::parse(std::string(corvanthel::vault_format::VaultFormatCodec::maxFileBytes + 1, ' '));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), CodecError::tooLarge());
}

TEST(VaultFormatCodec, ErrorsReadAsTheImportScreenShowsThem) {
  EXPECT_EQ(CodecError::notCorvanthel().message(), "That isn't a Corvanthel file.");
  EXPECT_EQ(CodecError::wrongPassphraseOrCorrupt().message(), "Incorrect passphrase, or the file is corrupt.");
  EXPECT_EQ(CodecError::malformed().message(), "The file is malformed.");
  EXPECT_EQ(CodecError::unsupportedVersion(7).message(), "This file needs a newer version (format v7).");
  EXPECT_NE(CodecError::unsupportedVersion(2), CodecError::unsupportedVersion(3));
}

TEST(VaultFormatCodec, AnEmptyPassphraseIsAccepted) {
  auto e = corvanthel::vault_format::VaultFormatCodec::encode(samplePayload(), "", kTestMemKiB, "t", std::nullopt, std::nullopt);
  ASSERT_TRUE(e);
  EXPECT_TRUE(corvanthel::vault_format::VaultFormatCodec::decode(*e, ""));
}

// The reader over PyNaCl shares no code with the codec.
class IndependentReader : public ::testing::Test {
 protected:
  std::string script() const {
    return "/usr/bin/python3 '" + (testsupport::sourceDir() / "src/vault-format/tests/export_file_peer.py").string() + "'";
  }
  testsupport::TempDir dir;
};

TEST_F(IndependentReader, OpensOurFileAndFindsThePayloadJson) {
  const auto file = dir.path() / "export.corvanthel";
  std::ofstream(file) << fileText(sealed());
  const auto result = testsupport::runCommand(script() + " open '" + file.string() + "' '" + kPassphrase + "'");
  ASSERT_EQ(result.status, 0) << "is python3-nacl installed?";
  EXPECT_EQ(result.output, *payloadText(samplePayload()));
}

TEST_F(IndependentReader, SealsAFileThatWeOpen) {
  const auto plain = dir.path() / "payload.json";
  const auto file = dir.path() / "sealed.corvanthel";
  std::ofstream(plain) << *payloadText(samplePayload());
  const auto result = testsupport::runCommand(script() + " seal '" + plain.string() + "' '" + kPassphrase + "' '" +
                                              file.string() + "'");
  ASSERT_EQ(result.status, 0) << "is python3-nacl installed?";
  std::stringstream bytes;
  bytes << std::ifstream(file).rdbuf();
  const auto envelope = corvanthel::vault_format::VaultFormatCodec::parse(bytes.str());
  ASSERT_TRUE(envelope);
  const auto payload = corvanthel::vault_format::VaultFormatCodec::decode(*envelope, kPassphrase);
  ASSERT_TRUE(payload) << payload.error().message();
  EXPECT_EQ(*payload, samplePayload());
}

}  // namespace
