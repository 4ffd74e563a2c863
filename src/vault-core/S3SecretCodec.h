#pragma once
// S3SecretCodec: the identity secret of a session-token S3 host - the secret access
// key and the session token together, as compact JSON in field order ("/" as "\/").

#include <optional>
#include <string>
#include <string_view>

namespace corvanthel::vault_core {

namespace S3SecretCodec {

struct Pair {
  std::string secretKey;
  std::string sessionToken;
  friend bool operator==(const Pair&, const Pair&) = default;
};

// The JSON text of the pair; the empty text should writing ever fail.
std::string encode(std::string_view secretKey, std::string_view sessionToken);

// Nothing unless text is a JSON object with both keys as strings (other keys ignored).
std::optional<Pair> decode(std::string_view text);

}  // namespace S3SecretCodec

}  // namespace corvanthel::vault_core
