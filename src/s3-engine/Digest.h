#pragma once
// The digests the request signing and the part checks need (OpenSSL underneath).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvanthel::s3_engine {

using Sha256 = std::array<std::uint8_t, 32>;
using Md5 = std::array<std::uint8_t, 16>;

Sha256 sha256(std::span<const std::uint8_t> bytes);
Sha256 sha256(std::string_view text);
Sha256 hmacSha256(std::span<const std::uint8_t> key, std::string_view message);
Md5 md5(std::span<const std::uint8_t> bytes);

// Lower-case hexadecimal text of any byte sequence.
std::string hexLower(std::span<const std::uint8_t> bytes);

std::span<const std::uint8_t> asBytes(std::string_view text);

}  // namespace corvanthel::s3_engine
