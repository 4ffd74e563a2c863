#pragma once
// What the key form stores for what was typed: the key text inspected (format, then type,
// then passphrase, then certificate, then the public line), the record built, or the
// sentence that refuses it. An encrypted key is decrypted as a test, which runs its key
// derivation: callers on the UI thread hand this to a worker.

#include <filesystem>
#include <optional>
#include <string>

#include "base/Result.h"
#include "vault-store/VaultRecords.h"

namespace corvanthel::key_manager {

struct KeyFormInput {
  std::optional<vault_store::KeyRecord> existing;  // the stored key being edited
  std::string name;
  std::string pem;
  std::string passphrase;
  std::string publicKey;
  std::string certificate;
};

// The record to insert (new id, empty timestamps) or to update (the existing id and
// createdAt), or the refusal's sentence.
base::Result<vault_store::KeyRecord, std::string> checkKeyForm(const KeyFormInput& input);

// The text with white space and line breaks removed from both ends.
std::string trimmedText(const std::string& text);

// Key files are small: anything past this is not one.
inline constexpr std::uintmax_t kMaxKeyFileBytes = 1024 * 1024;

// The whole file as UTF-8 text; none when it cannot be read, is larger than
// kMaxKeyFileBytes or is not valid UTF-8.
std::optional<std::string> readKeyFile(const std::filesystem::path& path);

}  // namespace corvanthel::key_manager
