/*
 * Moves an S3 secret key and session token through one nlohmann JSON object, filled in insertion
 * order by encode and checked key by key in decode.
 */
#include "vault-core/S3SecretCodec.h"

#include "base/JsonWriter.h"

namespace corvanthel::vault_core {

namespace S3SecretCodec {

std::string encode(std::string_view secretKey, std::string_view sessionToken) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["secretKey"] = std::string(secretKey);
  j["sessionToken"] = std::string(sessionToken);
  return base::writeJson(j, base::JsonStyle::compactFieldOrder).value_or("");
}

std::optional<Pair> decode(std::string_view text) {
  auto json = base::parseJson(text);
  if (!json || !json->is_object()) {
    return std::nullopt;
  }
  auto secret = json->find("secretKey");
  auto token = json->find("sessionToken");
  // Both iterators are compared with end() before is_string is asked, because an end iterator must
  // not be dereferenced.
  if (secret == json->end() || token == json->end() || !secret->is_string() ||
      !token->is_string()) {
    return std::nullopt;
  }
  return Pair{secret->get<std::string>(), token->get<std::string>()};
}

}  // namespace S3SecretCodec

}  // namespace corvanthel::vault_core
