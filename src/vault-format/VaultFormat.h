#pragma once
// Constants of the export file format.

#include <cstdint>
#include <string_view>

namespace corvanthel::vault_format {

inline constexpr std::string_view formatName = "corvanthel";
inline constexpr std::int64_t formatVersion = 1;
inline constexpr std::string_view kdfName = "argon2id";
inline constexpr std::string_view cipherName = "xchacha20-poly1305";
// Argon2id memory of every export and backup (64 MiB).
inline constexpr std::int64_t exportMemKiB = 65536;
inline constexpr std::string_view version = "0.0.0-m0";

}  // namespace corvanthel::vault_format
