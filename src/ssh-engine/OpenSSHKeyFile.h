#pragma once
// The openssh-key-v1 container as this engine writes it: wire primitives, the text armour
// and the unencrypted private-key file. The importer reads the same layout.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/WipedBytes.h"

namespace corvanthel::ssh_engine {

// The magic, its NUL included. It views a named array, not a literal: a view of a literal
// may point at another copy of it in each file that uses it (as in sanitized builds, which
// keep literals apart), and a begin taken in one and an end in another span no bytes.
inline constexpr char kOpenSSHKeyMagicText[] = "openssh-key-v1";
inline constexpr std::string_view kOpenSSHKeyMagic{kOpenSSHKeyMagicText,
                                                   sizeof kOpenSSHKeyMagicText};
inline constexpr std::string_view kOpenSSHBeginMarker = "-----BEGIN OPENSSH PRIVATE KEY-----";
inline constexpr std::string_view kOpenSSHEndMarker = "-----END OPENSSH PRIVATE KEY-----";

void appendUInt32(base::WipedBytes& out, std::uint32_t value);
void appendString(base::WipedBytes& out, std::span<const std::uint8_t> bytes);
void appendString(base::WipedBytes& out, std::string_view text);

// The body of an SSH mpint: no leading zero bytes (at least one byte kept), and one zero
// byte in front when the top bit is set.
base::WipedBytes mpint(std::span<const std::uint8_t> unsignedBigEndian);

// Begin marker, base64 in lines of 70 characters, end marker, each line ending in LF.
// The text is built in one reserved buffer, so the caller can wipe it (base::WipeOnExit).
std::string armour(std::span<const std::uint8_t> binaryKey);

// The binary unencrypted key: cipher and KDF "none", one key, the public blob, and the
// private section (check integer twice, record, comment, padding 1, 2, 3, ... to a multiple
// of 8).
base::WipedBytes unencryptedKeyFile(std::span<const std::uint8_t> publicBlob,
                                    std::span<const std::uint8_t> privateRecord,
                                    std::string_view comment, std::uint32_t checkInteger);

// The same key protected by a passphrase: the private section (padded to the AES block)
// encrypted with aes256-ctr under bcrypt_pbkdf of the passphrase, the salt and the rounds.
// Nothing if the crypto library fails.
std::optional<base::WipedBytes> encryptedKeyFile(
    std::span<const std::uint8_t> publicBlob, std::span<const std::uint8_t> privateRecord,
    std::string_view comment, std::uint32_t checkInteger, std::string_view passphrase,
    std::span<const std::uint8_t> salt, std::uint32_t rounds);

// "type base64(blob)": the public line of a key, without comment.
std::string publicLineFromBlob(std::string_view keyType, std::span<const std::uint8_t> blob);

}  // namespace corvanthel::ssh_engine
