#pragma once
// bcrypt_pbkdf, the key derivation of passphrase-protected OpenSSH keys, and the bcrypt
// hash it is built from.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "base/WipedBytes.h"

namespace corvanthel::bcrypt {

// outputLength bytes derived from a password and a salt (of any length, empty too);
// nothing when rounds or outputLength is below 1. Cost grows in step with rounds ×
// ceil(outputLength / 32): this blocks the calling thread, for seconds with large counts.
std::optional<base::WipedBytes> bcryptPBKDF(std::span<const std::uint8_t> password,
                                            std::span<const std::uint8_t> salt,
                                            std::uint32_t rounds, std::size_t outputLength);

// The bcrypt hash of the SHA-512 digests of a password and of a salt block.
std::array<std::uint8_t, 32> bcryptHash(std::span<const std::uint8_t, 64> passwordDigest,
                                        std::span<const std::uint8_t, 64> saltDigest);

}  // namespace corvanthel::bcrypt
