/*
 * Turns FTP, S3 and Google Drive settings into compact JSON texts and back. Encoding fills an
 * ordered object and hands it to written. Decoding first insists on a JSON object, then looks up
 * members through given, which treats null like a missing member. The S3 members are all optional
 * and fall back to defaults, while the FTP and Google Drive members are required. A member of the
 * wrong type makes decode return nothing, not a partly read config.
 */
#include "vault-core/RemoteConfig.h"

#include "base/Base64.h"
#include "base/JsonWriter.h"

namespace corvanthel::vault_core {

namespace RemoteConfigCodec {
namespace {

using Json = nlohmann::ordered_json;

// If the writer refuses the value the text becomes {}, which decode reads as all defaults for S3
// and rejects for the other two.
std::string written(const Json& value) {
  return base::writeJson(value, base::JsonStyle::compactFieldOrder).value_or("{}");
}

// Text that does not parse and JSON of another type, such as [] or 5, give the same empty answer.
std::optional<Json> object(std::string_view text) {
  auto json = base::parseJson(text);
  if (!json || !json->is_object()) {
    return std::nullopt;
  }
  return json;
}

// A member that is present and not null.
const Json* given(const Json& object, const char* key) {
  // The returned pointer refers into object, so it must not be used after object is gone.
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Reads an optional member into out (left as it is when missing or null); false when
// the member is present with the wrong type or an unknown text.
bool optionalText(const Json& object, const char* key, std::string& out) {
  const Json* v = given(object, key);
  if (v == nullptr) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

// No conversion takes place: the number 1 or the text "true" counts as a wrong type.
bool optionalBool(const Json& object, const char* key, bool& out) {
  const Json* v = given(object, key);
  if (v == nullptr) return true;
  if (!v->is_boolean()) return false;
  out = v->get<bool>();
  return true;
}

// Works for enumerations with stored texts. A text that fromJson does not know fails the decode
// and does not fall back to the default already in out.
template <class E>
bool optionalEnum(const Json& object, const char* key, E& out) {
  const Json* v = given(object, key);
  if (v == nullptr) return true;
  auto read = fromJson<E>(*v);
  if (!read.ok()) return false;
  out = *read;
  return true;
}

bool optionalBase64(const Json& object, const char* key, std::optional<Bytes>& out) {
  const Json* v = given(object, key);
  if (v == nullptr) return true;
  if (!v->is_string()) return false;
  // Text that is not Base64 leaves out empty and returns false, so it is not mistaken for a
  // missing bookmark.
  out = base::base64Decode(v->get_ref<const std::string&>());
  return out.has_value();
}

}  // namespace

std::string encode(const FTPConfig& config) {
  Json j = Json::object();
  j["tlsMode"] = toJson(config.tlsMode);
  j["passive"] = config.passive;
  return written(j);
}

std::string encode(const S3Config& config) {
  // ordered_json keeps members in the order they are assigned, so moving these lines changes the
  // order inside the object.
  Json j = Json::object();
  j["endpoint"] = config.endpoint;
  j["region"] = config.region;
  j["bucket"] = config.bucket;
  j["pathStyle"] = config.pathStyle;
  j["credentialKind"] = toJson(config.credentialKind);
  // Without a bookmark the member is left out, which decode reads back as no bookmark.
  if (config.awsFolderBookmark) {
    j["awsFolderBookmark"] = base::base64Encode(*config.awsFolderBookmark);
  }
  j["profileName"] = config.profileName;
  return written(j);
}

std::string encode(const GDriveConfig& config) {
  Json j = Json::object();
  j["accountEmail"] = config.accountEmail;
  return written(j);
}

template <>
std::optional<FTPConfig> decode<FTPConfig>(std::string_view text) {
  auto json = object(text);
  if (!json) return std::nullopt;
  const Json* mode = given(*json, "tlsMode");
  const Json* passive = given(*json, "passive");
  // Both members must be there: {"passive":true} alone is refused. The type of mode is left to
  // fromJson, which accepts only strings.
  if (mode == nullptr || passive == nullptr || !passive->is_boolean()) return std::nullopt;
  auto tls = fromJson<FTPTLSMode>(*mode);
  if (!tls.ok()) return std::nullopt;
  return FTPConfig{*tls, passive->get<bool>()};
}

template <>
std::optional<S3Config> decode<S3Config>(std::string_view text) {
  auto json = object(text);
  if (!json) return std::nullopt;
  // These are the values an S3 text of {} decodes to; each member that is present replaces its own
  // default.
  S3Config c{"", "", "", false, S3CredentialKind::staticKeys, std::nullopt, ""};
  // The readers write straight into c, so it may be half filled when one fails; it is returned
  // only after all seven succeed.
  if (optionalText(*json, "endpoint", c.endpoint) && optionalText(*json, "region", c.region) &&
      optionalText(*json, "bucket", c.bucket) && optionalBool(*json, "pathStyle", c.pathStyle) &&
      optionalEnum(*json, "credentialKind", c.credentialKind) &&
      optionalBase64(*json, "awsFolderBookmark", c.awsFolderBookmark) &&
      optionalText(*json, "profileName", c.profileName)) {
    return c;
  }
  return std::nullopt;
}

template <>
std::optional<GDriveConfig> decode<GDriveConfig>(std::string_view text) {
  auto json = object(text);
  if (!json) return std::nullopt;
  const Json* email = given(*json, "accountEmail");
  // Only presence and type are checked, so an empty text is accepted.
  if (email == nullptr || !email->is_string()) return std::nullopt;
  return GDriveConfig{email->get<std::string>()};
}

}  // namespace RemoteConfigCodec

}  // namespace corvanthel::vault_core
