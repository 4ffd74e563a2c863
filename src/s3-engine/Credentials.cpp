/*
 * Reads one profile's static keys from the shared credentials and config files. Both files go
 * through the same line parser, and their sections are merged key by key before the keys are
 * looked up. Nothing is cached, so each call reads the files again. Failures come back as text
 * that names the files or the profile, never the key values.
 */
#include "s3-engine/Credentials.h"

#include <fstream>
#include <map>

namespace corvanthel::s3_engine {
namespace {

using Section = std::map<std::string, std::string>;

// Carriage returns are stripped too, so files with Windows line ends parse the same. Text made
// only of these characters gives an empty string.
std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The key/value lines of one section of an INI-style file; nothing when the file cannot
// be opened, an empty map with `found` false when the section is not in it.
std::optional<Section> readSection(const std::string& path, const std::string& wanted, bool& found) {
  std::ifstream in(path);
  found = false;
  if (!in) return std::nullopt;
  Section values;
  bool inside = false;
  std::string line;
  while (std::getline(in, line)) {
    // Taken from the raw line, because trimming removes the indent.
    const bool indented = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    const std::string text = trim(line);
    if (text.empty() || text[0] == '#' || text[0] == ';') continue;
    if (text.front() == '[' && text.back() == ']') {
      // "[ profile dev ]" matches "profile dev". A section that appears twice is read as one,
      // since `found` stays set and `values` keeps growing.
      inside = trim(text.substr(1, text.size() - 2)) == wanted;
      found = found || inside;
      continue;
    }
    // Indented lines continue a nested setting (such as "s3 =" blocks); not keys.
    if (!inside || indented) continue;
    const auto eq = text.find('=');
    if (eq == std::string::npos) continue;
    const auto name = trim(text.substr(0, eq));
    // The first of two equal names wins. The split is at the first '=', so "a = b=c" gives "a" the
    // value "b=c".
    if (values.count(name) == 0) values[name] = trim(text.substr(eq + 1));
  }
  return values;
}

}  // namespace

SharedConfigCredentialSource::SharedConfigCredentialSource(std::string credentialsPath, std::string configPath,
                                                           std::string profile)
    : credentialsPath_(std::move(credentialsPath)), configPath_(std::move(configPath)), profile_(std::move(profile)) {}

base::Result<Credentials, std::string> SharedConfigCredentialSource::credentials() const {
  bool inCredentials = false;
  bool inConfig = false;
  const auto fromCredentials = readSection(credentialsPath_, profile_, inCredentials);
  const std::string configSection = profile_ == "default" ? "default" : "profile " + profile_;
  const auto fromConfig = readSection(configPath_, configSection, inConfig);
  // One unreadable file is fine as long as the other one opens.
  if (!fromCredentials && !fromConfig) {
    return base::fail("neither the credentials file " + credentialsPath_ + " nor the config file " + configPath_ +
                      " can be read");
  }
  if (!inCredentials && !inConfig) {
    return base::fail("the profile '" + profile_ + "' is in neither " + credentialsPath_ + " nor " + configPath_);
  }
  Section merged = fromCredentials.value_or(Section{});
  // emplace leaves existing names alone, which is what lets the credentials file win. An empty
  // value there also keeps the config file's value out.
  for (const auto& [name, value] : fromConfig.value_or(Section{})) merged.emplace(name, value);

  // A key with an empty value counts as absent.
  const auto value = [&](const std::string& name) -> std::optional<std::string> {
    const auto it = merged.find(name);
    if (it == merged.end() || it->second.empty()) return std::nullopt;
    return it->second;
  };
  auto accessKey = value("aws_access_key_id");
  auto secretKey = value("aws_secret_access_key");
  if (!accessKey || !secretKey) {
    // Reached only when a static key is missing, so a profile with both keys works even if it also
    // names a role. The setting found gives a clearer reason than a missing key would.
    for (const char* other : {"credential_process", "role_arn", "sso_start_url", "sso_session", "web_identity_token_file"}) {
      if (value(other)) {
        return base::fail("the profile '" + profile_ + "' uses " + other +
                          ", which is not supported; give it aws_access_key_id and aws_secret_access_key");
      }
    }
    return base::fail("the profile '" + profile_ + "' has no " +
                      (accessKey ? "aws_secret_access_key" : "aws_access_key_id"));
  }
  return Credentials{std::move(*accessKey), std::move(*secretKey), value("aws_session_token")};
}

}  // namespace corvanthel::s3_engine
