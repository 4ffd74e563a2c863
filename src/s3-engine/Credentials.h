#pragma once
// Where the keys that sign requests come from: fixed keys given by the caller, or the
// shared credentials and config files (static keys with an optional session token).

#include "base/Result.h"

#include <optional>
#include <string>

namespace corvanthel::s3_engine {

struct Credentials {
  std::string accessKeyId;
  std::string secretAccessKey;
  std::optional<std::string> sessionToken;
};

class CredentialSource {
 public:
  virtual ~CredentialSource() = default;
  // The keys to sign with, or the reason there are none.
  virtual base::Result<Credentials, std::string> credentials() const = 0;
};

// Keys given once; never refreshed.
class StaticCredentialSource final : public CredentialSource {
 public:
  explicit StaticCredentialSource(Credentials credentials) : credentials_(std::move(credentials)) {}
  base::Result<Credentials, std::string> credentials() const override { return credentials_; }

 private:
  Credentials credentials_;
};

// A profile of the shared files: "[name]" in the credentials file, "[default]" or
// "[profile name]" in the config file, with aws_access_key_id, aws_secret_access_key and
// aws_session_token. A key in the credentials file wins over the same key in the config
// file. Profiles that would run a command (credential_process) or need another service
// (role assumption, single sign-on) are refused: only static keys are read.
class SharedConfigCredentialSource final : public CredentialSource {
 public:
  SharedConfigCredentialSource(std::string credentialsPath, std::string configPath, std::string profile);
  base::Result<Credentials, std::string> credentials() const override;

 private:
  std::string credentialsPath_;
  std::string configPath_;
  std::string profile_;
};

}  // namespace corvanthel::s3_engine
