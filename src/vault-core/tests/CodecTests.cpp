// The remote-storage settings text and the S3 session-token secret text.

#include "vault-core/RemoteConfig.h"
#include "vault-core/S3SecretCodec.h"

#include <gtest/gtest.h>

using namespace corvanthel::vault_core;

namespace {

using corvanthel::vault_core::RemoteConfigCodec::decode;
using corvanthel::vault_core::RemoteConfigCodec::encode;

// The values follow the field order of S3Config. The endpoint contains slashes so that the
// escaping shows, and the folder is absent so that its key must be missing from the text.
S3Config sampleS3() {
  return S3Config{"https://s3.example.test/base", "eu-west-1", "bucket", true,
                  S3CredentialKind::profile, std::nullopt, "work"};
}

TEST(RemoteConfigCodec, S3TextIsCompactInFieldOrderWithEscapedSlashes) {
  const auto text = encode(sampleS3());
  // With no folder set, profileName comes directly after credentialKind; a null written for the
  // folder would break this comparison.
  EXPECT_EQ(text,
            R"({"endpoint":"https:\/\/s3.example.test\/base","region":"eu-west-1",)"
            R"("bucket":"bucket","pathStyle":true,"credentialKind":"profile","profileName":"work"})");
  EXPECT_EQ(decode<S3Config>(text), sampleS3());
}

TEST(RemoteConfigCodec, S3FolderIsWrittenAsBase64AndReadBack) {
  S3Config config = sampleS3();
  const std::string path = "/home/me/.aws";
  config.awsFolderBookmark = Bytes(path.begin(), path.end());
  const auto text = encode(config);
  // The 13 path bytes make four full groups of three and one byte left over, hence 20 Base64
  // characters ending in "==". The searched piece runs on into "profileName" to pin the position
  // of the key as well as its value.
  EXPECT_NE(text.find(R"("awsFolderBookmark":"L2hvbWUvbWUvLmF3cw==","profileName")"),
            std::string::npos)
      << text;
  EXPECT_EQ(decode<S3Config>(text), config);
}

TEST(RemoteConfigCodec, EmptyObjectIsAnS3ConfigWithDefaultsOnly) {
  const S3Config defaults{"", "", "", false, S3CredentialKind::staticKeys, std::nullopt, ""};
  EXPECT_EQ(decode<S3Config>("{}"), defaults);
  // For S3 a null counts as a missing key, so this gives the same record as "{}". The two checks
  // below show that the other record types refuse an empty object.
  EXPECT_EQ(decode<S3Config>(R"({"endpoint":null,"pathStyle":null,"credentialKind":null})"),
            defaults);
  EXPECT_FALSE(decode<FTPConfig>("{}"));
  EXPECT_FALSE(decode<GDriveConfig>("{}"));
}

// One bad value refuses the whole text; it is not replaced by the default of its field. An unknown
// key, by contrast, does not stop the reading.
TEST(RemoteConfigCodec, S3ReadingRefusesWrongTypesAndUnknownTexts) {
  struct Case {
    const char* name;
    const char* text;
    bool reads;
  } cases[] = {
      {"unknown credential kind", R"({"credentialKind":"profiles"})", false},
      {"credential kind of another case", R"({"credentialKind":"StaticKeys"})", false},
      {"path style as text", R"({"pathStyle":"true"})", false},
      {"endpoint as number", R"({"endpoint":5})", false},
      {"folder not Base64", R"({"awsFolderBookmark":"%%%"})", false},
      {"folder as number", R"({"awsFolderBookmark":1})", false},
      {"a key from a newer version", R"({"bucket":"b","storageClass":"GLACIER"})", true},
      {"escaped slash read back", R"({"endpoint":"a\/b"})", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode<S3Config>(c.text).has_value(), c.reads) << c.name;
  }
  // The last row of the table only shows that this text is accepted; here the value is checked
  // too, with "\/" read as a plain "/".
  EXPECT_EQ(decode<S3Config>(R"({"endpoint":"a\/b"})")->endpoint, "a/b");
}

TEST(RemoteConfigCodec, FtpNeedsBothKeysWithExactTexts) {
  EXPECT_EQ(encode(FTPConfig{FTPTLSMode::explicit_, false}),
            R"({"tlsMode":"explicit","passive":false})");
  EXPECT_EQ(decode<FTPConfig>(R"({"tlsMode":"implicit","passive":true})"),
            (FTPConfig{FTPTLSMode::implicit, true}));
  // Each text breaks one rule: a capital letter in the mode, a missing key (twice), null for a
  // required key, the number 1 where a bool is needed, and a number where the mode text is needed.
  for (const char* bad : {R"({"tlsMode":"Implicit","passive":true})", R"({"tlsMode":"none"})",
                          R"({"passive":true})", R"({"tlsMode":"none","passive":null})",
                          R"({"tlsMode":"none","passive":1})", R"({"tlsMode":0,"passive":true})"}) {
    EXPECT_FALSE(decode<FTPConfig>(bad)) << bad;
  }
  // Looping over the modes works because FTPTLSMode is declared with a list of all cases;
  // S3CredentialKind has none and could not be used this way.
  for (auto mode : allCases<FTPTLSMode>()) {
    EXPECT_EQ(decode<FTPConfig>(encode(FTPConfig{mode, true})), (FTPConfig{mode, true}));
  }
}

TEST(RemoteConfigCodec, GDriveRoundTrip) {
  const GDriveConfig config{"me@example.test"};
  EXPECT_EQ(encode(config), R"({"accountEmail":"me@example.test"})");
  EXPECT_EQ(decode<GDriveConfig>(encode(config)), config);
  EXPECT_FALSE(decode<GDriveConfig>(R"({"accountEmail":null})"));
}

TEST(RemoteConfigCodec, TextThatIsNoJsonObjectGivesNothing) {
  // The texts cover empty input, broken JSON, valid JSON that is no object, and a complete object
  // followed by a second one. S3Config matters most here: it accepts "{}", so only the check of
  // the overall form can refuse them.
  for (const char* bad : {"", "not json", "[]", "\"text\"", "{", "null", "{\"a\":1}{}"}) {
    EXPECT_FALSE(decode<FTPConfig>(bad)) << bad;
    EXPECT_FALSE(decode<S3Config>(bad)) << bad;
    EXPECT_FALSE(decode<GDriveConfig>(bad)) << bad;
  }
  // The byte 0xFF never occurs in UTF-8, so this text is refused although its JSON structure is
  // complete.
  EXPECT_FALSE(decode<S3Config>("{\"bucket\":\"\xFF\"}")) << "not UTF-8";
}

TEST(S3SecretCodec, EscapesAsJsonRequiresAndReadsBack) {
  // Holds the three characters that need a backslash in the stored text: a quote, a backslash and
  // a slash.
  const std::string secret = "ab\"c\\d/e";
  const std::string token = "t\xC3\xB6ken/+=";
  const auto text = corvanthel::vault_core::S3SecretCodec::encode(secret, token);
  EXPECT_EQ(text, "{\"secretKey\":\"ab\\\"c\\\\d\\/e\",\"sessionToken\":\"t\xC3\xB6ken\\/+=\"}");
  EXPECT_EQ(corvanthel::vault_core::S3SecretCodec::decode(text), (corvanthel::vault_core::S3SecretCodec::Pair{secret, token}));
}

TEST(S3SecretCodec, EmptyTextsMakeAPair) {
  EXPECT_EQ(corvanthel::vault_core::S3SecretCodec::encode("", ""), R"({"secretKey":"","sessionToken":""})");
  // An empty string is still a string, so the result is a pair of empty texts and not nothing.
  EXPECT_EQ(corvanthel::vault_core::S3SecretCodec::decode(R"({"secretKey":"","sessionToken":""})"),
            (corvanthel::vault_core::S3SecretCodec::Pair{"", ""}));
}

TEST(S3SecretCodec, AnythingButBothTextsGivesNothing) {
  // The first text is a bare secret without any JSON around it; it must not be taken for a pair.
  for (const char* bad :
       {"wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", R"({"secretKey":"s"})",
        R"({"sessionToken":"t"})", R"({"secretKey":"s","sessionToken":null})",
        R"({"secretKey":1,"sessionToken":"t"})", "", "[]"}) {
    EXPECT_FALSE(corvanthel::vault_core::S3SecretCodec::decode(bad)) << bad;
  }
  EXPECT_EQ(corvanthel::vault_core::S3SecretCodec::decode(R"({"secretKey":"s","sessionToken":"t","x":1})"),
            (corvanthel::vault_core::S3SecretCodec::Pair{"s", "t"}));
}

}  // namespace
