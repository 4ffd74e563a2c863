#pragma once
// Export files and imports against the open vault: writing the whole vault sealed into a
// file, reading a file's plain header, previewing and applying a merge, and importing a
// file in one step, merged or in the vault's place.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vault-format/MergePlan.h"
#include "vault-format/VaultEnvelope.h"
#include "vault-format/VaultFormatCodec.h"
#include "vault-format/VaultPayload.h"
#include "vault-store/VaultDatabase.h"

namespace corvanthel::vault_store::VaultBackup {

enum class ImportMode { replace, merge };

// A failure of the file, of the codec or of the database, passed on unchanged.
struct BackupError {
  std::variant<vault_store::StoreError, vault_format::VaultFormatCodec::CodecError> cause;

  const vault_format::VaultFormatCodec::CodecError* codecError() const { return std::get_if<1>(&cause); }
  const vault_store::StoreError* storeError() const { return std::get_if<0>(&cause); }
  std::string message() const;
};

template <class T>
using Result = base::Result<T, BackupError>;

// A random UUID in upper-case text: the id of a merge's "Imported" vault.
std::string newIdentifier();

// The computer's name for the plain header of an export, when it has one.
std::optional<std::string> deviceName();

// Seals the whole vault into the file, replacing it atomically (mode 0600): a write that
// fails leaves an existing file as it was.
Result<base::Done> exportTo(vault_store::VaultDatabase& db, const std::filesystem::path& file,
                            std::string_view passphrase, const std::string& exportedAt,
                            const std::optional<std::string>& device,
                            const std::optional<std::string>& appVersion, std::int64_t memKiB);

// The plain header, parameters and still-sealed payload of a file; files over 64 MiB are
// refused before they are read.
Result<vault_format::VaultEnvelope> readEnvelope(const std::filesystem::path& file);

// What a merge of the file would do, and what is needed to do it. Nothing is written.
struct MergePreview {
  vault_format::VaultPayload incoming;
  std::string now;
  vault_format::MergePlan plan;
};
Result<MergePreview> previewMerge(const std::filesystem::path& file, const std::string& passphrase,
                                  vault_store::VaultDatabase& db, const std::string& now);

// Writes the previewed merge in one transaction. The plan is made again inside it from
// the vault as it is then (keeping the preview's "Imported" vault id), so edits made
// while the preview was shown are not overwritten unseen. The plan written.
Result<vault_format::MergePlan> applyMerge(const MergePreview& preview, vault_store::VaultDatabase& db);

// Replace: the file takes the vault's place (settings included); no plan. Merge: the
// file's rows, tombstones and trusted host keys merge into the vault; the plan written.
Result<std::optional<vault_format::MergePlan>> importFile(const std::filesystem::path& file,
                                                         const std::string& passphrase, ImportMode mode,
                                                         vault_store::VaultDatabase& db, const std::string& now);

}  // namespace corvanthel::vault_store::VaultBackup
