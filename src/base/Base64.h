#pragma once
// Strict Base64 (RFC 4648, standard alphabet, with padding, no line breaks).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanthel::base {

std::string base64Encode(std::span<const std::uint8_t> bytes);
std::string base64Encode(std::string_view bytes);

// Nothing for any text that is not canonical Base64: missing padding, white space,
// characters outside the alphabet or non-zero trailing bits.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace corvanthel::base
