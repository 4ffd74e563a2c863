/*
 * Wraps OpenSSL's one-shot digest and HMAC calls in fixed-size arrays. The text overloads pass
 * through a byte view, and an OpenSSL failure is thrown as a runtime_error instead of being
 * returned.
 */
#include "s3-engine/Digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

namespace corvanthel::s3_engine {
namespace {

// N must be the output size of `md`, because OpenSSL writes the whole digest into `out` before the
// length is compared.
template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, N> out{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, md, nullptr) != 1 || length != N) {
    throw std::runtime_error("digest failed");
  }
  return out;
}

}  // namespace

// A view, not a copy: the text must outlive the span.
std::span<const std::uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Sha256 sha256(std::span<const std::uint8_t> bytes) { return digest<32>(EVP_sha256(), bytes); }

Sha256 sha256(std::string_view text) { return sha256(asBytes(text)); }

Md5 md5(std::span<const std::uint8_t> bytes) { return digest<16>(EVP_md5(), bytes); }

Sha256 hmacSha256(std::span<const std::uint8_t> key, std::string_view message) {
  Sha256 out{};
  unsigned int length = 0;
  const auto data = asBytes(message);
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(),
           &length) == nullptr ||
      length != out.size()) {
    throw std::runtime_error("HMAC failed");
  }
  return out;
}

std::string hexLower(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const auto b : bytes) {
    // The high half comes first, so the byte 0xAF becomes "af".
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0xF]);
  }
  return out;
}

}  // namespace corvanthel::s3_engine
