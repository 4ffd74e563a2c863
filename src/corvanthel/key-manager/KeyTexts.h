#pragma once
// The texts the key screens compute from stored records: a key's fingerprint, the stored
// type of a key type name, the delete question's message and the refusals of a key check.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault-core/Enums.h"

namespace corvanthel::key_manager {

// "SHA256:" and the unpadded base64 of the digest of the public line's key blob (as
// ssh-keygen -l -E sha256 prints it); "—" when the line has no second word or that word
// is not base64.
std::string fingerprintText(std::string_view publicLine);

// The stored type of an ed25519 or ECDSA key type name; none for every other name.
std::optional<vault_core::KeyType> keyTypeFromName(std::string_view name);

// "“<name>” is used by n identit(y|ies) (labels)[ and m host(s)]. Deleting it breaks …"
std::string deleteImpactText(const std::string& keyName, const std::vector<std::string>& userLabels,
                             std::size_t hostCount);

// The first-seen time of a trusted host key as its date (yyyy-MM-dd, local time); the text
// as stored when it is no time.
std::string firstSeenDate(const std::string& storedTime);

namespace keyMessage {
inline constexpr const char* notOpenSSH =
    "Not an OpenSSH private key. Paste a \u201CBEGIN OPENSSH PRIVATE KEY\u201D block.";
inline constexpr const char* cannotParse = "Couldn't parse this key.";
inline constexpr const char* passphraseNeeded =
    "This key is passphrase-protected \u2014 enter its passphrase.";
inline constexpr const char* cipherUnsupported =
    "This key's cipher/KDF isn't supported (need bcrypt with AES-CTR/CBC).";
inline constexpr const char* wrongPassphrase = "Incorrect passphrase.";
inline constexpr const char* cannotDecrypt = "Couldn't decrypt this key.";
inline constexpr const char* roundsRefused =
    "This key asks for more than 4096 bcrypt rounds (or for none), so it is refused. Save it "
    "again with fewer rounds (16 is usual), then import it.";
inline constexpr const char* notACertificate =
    "That doesn't look like an OpenSSH certificate (\u2026-cert-v01@openssh.com \u2026).";
inline constexpr const char* unreadableFile = "Couldn't read that file as text.";
inline constexpr const char* cannotSave = "Couldn't save the key to the vault.";
inline constexpr const char* cannotGenerate = "Couldn't generate a key.";
// "<type> keys aren't supported for storage yet (ed25519 or ECDSA)."
std::string unsupportedType(std::string_view typeName);
}  // namespace keyMessage

}  // namespace corvanthel::key_manager
