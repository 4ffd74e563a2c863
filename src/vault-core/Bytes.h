#pragma once
// Ordinary (not guarded) byte strings: salts, nonces, ciphertexts, passphrase bytes.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace corvanthel::vault_core {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The bytes of a text as they stand (UTF-8, no terminator, no normalisation).
inline ByteView asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace corvanthel::vault_core
