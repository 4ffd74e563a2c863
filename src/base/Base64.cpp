/*
 * Converts between bytes and Base64 text with libsodium, sizing the buffers beforehand and
 * trimming them afterwards. The text overload of the encoder only reinterprets its characters as
 * bytes.
 */
#include "base/Base64.h"

#include <sodium.h>

namespace corvanthel::base {

std::string base64Encode(std::span<const std::uint8_t> bytes) {
  const auto variant = sodium_base64_VARIANT_ORIGINAL;
  // The length includes the NUL: 3 bytes need 5 characters here, of which 4 remain.
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
  out.resize(out.size() - 1);  // the terminating NUL sodium writes
  return out;
}

std::string base64Encode(std::string_view bytes) {
  return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) {
    return std::nullopt;
  }
  if (text.empty()) {
    return std::vector<std::uint8_t>{};
  }
  // An upper bound that ignores padding: 4 characters reserve 3 bytes, though "QQ==" yields only
  // 1.
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  size_t written = 0;
  const char* end = nullptr;
  // Given an end pointer, sodium stops at a foreign character without failing, so the end must be
  // compared as well.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &written, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(written);
  return out;
}

}  // namespace corvanthel::base
