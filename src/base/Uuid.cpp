/*
 * Makes random UUID texts from libsodium's generator and brings given ones to the same upper-case
 * form, so that equal UUIDs compare equal as strings.
 */
#include "base/Uuid.h"

#include <sodium.h>

#include "base/Sodium.h"

#include <array>
#include <cstdint>

namespace corvanthel::base {

std::string newUuidText() {
  ensureSodium();
  std::array<std::uint8_t, 16> b{};
  randombytes_buf(b.data(), b.size());
  // The version goes in the upper half of byte 6: 0xAB becomes 0x4B. Byte 8 gets the variant bits
  // 10 on top: 0xFF becomes 0xBF.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      out.push_back('-');
    }
    out.push_back(digits[b[i] >> 4]);
    out.push_back(digits[b[i] & 0x0F]);
  }
  return out;
}

std::optional<std::string> canonicalUuid(std::string_view text) {
  if (text.size() != 36) {
    return std::nullopt;
  }
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    char& c = out[i];
    // Only the form is checked; version and variant digits may have other values.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') {
        return std::nullopt;
      }
    } else if (c >= 'a' && c <= 'f') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace corvanthel::base
