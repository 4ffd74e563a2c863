// Keys from the shared credentials and config files of a chosen folder.

#include "s3-engine/S3ProfileResolver.h"
#include "tests/support/PeerInfo.h"

#include <gtest/gtest.h>

#include <fstream>

namespace corvanthel::s3_engine {
namespace {

// Resolves profiles against two small AWS files in a temporary folder, so the outcome does not
// depend on the files of whoever runs the tests. SetUp writes both before a test body starts, and
// resolve hands their paths and a profile name to S3ProfileResolver. The tests compare the keys
// found, or the words of the refusal, with tables that refer to these sections, so changing a
// section means changing its case.
class SharedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home.path() / ".aws");
    // [both] has no secret here and takes it from config, while [half] has none in either file.
    // The command in [runs-a-command] would leave a file named ran if it were run.
    write("credentials",
          "# comment\n[default]\naws_access_key_id = AKDEFAULT\naws_secret_access_key = secretdefault\n\n"
          "[only-credentials]\naws_access_key_id=AKCRED\naws_secret_access_key=secret/cred+x\n"
          "[both]\naws_access_key_id = AKFROMCREDENTIALS\n"
          "[runs-a-command]\ncredential_process = /bin/sh -c 'touch " + (home.path() / "ran").string() + "'\n"
          "[half]\naws_access_key_id = AKHALF\n");
    // Two decoys for temp: the indented aws_session_token belongs to s3, and [temp] without the
    // word profile does not name a profile in config. Neither may replace the values of [profile
    // temp].
    write("config",
          "[default]\nregion = eu-west-1\n"
          "[profile temp]\naws_access_key_id = ASIATEMP\naws_secret_access_key = secrettemp\n"
          "aws_session_token = token+/=\ns3 =\n  aws_session_token = nested\n"
          "[profile both]\naws_access_key_id = AKFROMCONFIG\naws_secret_access_key = secretboth\n"
          "[temp]\naws_access_key_id = NOTAPROFILE\n");
  }
  void write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // resolve reads it.
    std::ofstream(home.path() / ".aws" / name) << text;
  }
  base::Result<S3ProfileCredentials, S3ProfileResolverError> resolve(const std::string& profile) {
    return S3ProfileResolver::resolve((home.path() / ".aws/credentials").string(),
                                      (home.path() / ".aws/config").string(), profile);
  }
  testsupport::TempDir home;
};

TEST_F(SharedFiles, ResolvesEachKindOfProfile) {
  struct Case {
    std::string profile;
    S3ProfileCredentials expected;
  };
  const std::vector<Case> cases = {
      {"default", {"AKDEFAULT", "secretdefault", std::nullopt}},
      {"only-credentials", {"AKCRED", "secret/cred+x", std::nullopt}},
      {"temp", {"ASIATEMP", "secrettemp", std::string("token+/=")}},
      {"both", {"AKFROMCREDENTIALS", "secretboth", std::nullopt}},
  };
  for (const auto& c : cases) {
    const auto got = resolve(c.profile);
    ASSERT_TRUE(got.ok()) << c.profile << ": " << got.error().description;
    // For temp this also shows that the value is cut at the first equals sign: token+/= keeps its
    // last character.
    EXPECT_EQ(*got, c.expected) << c.profile;
  }
}

TEST_F(SharedFiles, FailuresSayWhatIsMissing) {
  struct Case {
    std::string profile;
    std::string words;
  };
  const std::vector<Case> cases = {
      {"nobody", "is in neither"},
      {"half", "has no aws_secret_access_key"},
      {"runs-a-command", "credential_process, which is not supported"},
  };
  for (const auto& c : cases) {
    const auto got = resolve(c.profile);
    ASSERT_FALSE(got.ok()) << c.profile;
    EXPECT_EQ(got.error().kind, S3ProfileResolverError::Kind::resolutionFailed);
    EXPECT_NE(got.error().description.find(c.words), std::string::npos) << got.error().description;
  }
  // The refusal must come without the shell command having run.
  EXPECT_FALSE(std::filesystem::exists(home.path() / "ran"));
  const auto missing = S3ProfileResolver::resolve("/nonexistent/credentials", "/nonexistent/config", "default");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().description.find("can be read"), std::string::npos);
}

}  // namespace
}  // namespace corvanthel::s3_engine
