/*
 * Moves vault contents between the open database and sealed export files. Export goes from payload
 * to envelope to bytes and ends in an atomic write; reading runs the chain backwards, with
 * readEnvelope stopping at the still-sealed envelope and openFile going on to the decoded payload.
 * The first step that fails ends the chain, and its store or codec error comes back inside a
 * BackupError. A merge can be split in two: previewMerge plans without writing and returns the
 * payload, time and plan that applyMerge takes, so the file is not opened a second time.
 */
#include "vault-store/VaultBackup.h"

#include "vault-format/VaultMerge.h"
#include "vault-store/SecureFiles.h"
#include "vault-store/VaultTransfer.h"

#include "base/Uuid.h"

#include <unistd.h>

#include <fstream>
#include <system_error>

namespace corvanthel::vault_store::VaultBackup {

using namespace corvanthel::vault_format;
using vault_store::StoreError;
using vault_store::StoreErrorKind;
using vault_format::VaultFormatCodec::CodecError;

namespace {

// The argument's type picks the variant alternative: a StoreError lands at index 0 and a
// CodecError at index 1, the positions that storeError() and codecError() ask for.
BackupError storeFailure(StoreError e) { return BackupError{std::move(e)}; }
BackupError codecFailure(CodecError e) { return BackupError{std::move(e)}; }

// Reads, parses and opens an export file.
Result<VaultPayload> openFile(const std::filesystem::path& file, const std::string& passphrase) {
  auto envelope = readEnvelope(file);
  if (!envelope) return base::fail(envelope.error());
  auto payload = vault_format::VaultFormatCodec::decode(*envelope, passphrase);
  if (!payload) return base::fail(codecFailure(payload.error()));
  return std::move(*payload);
}

// The plan's "Imported" vault keeps the id the preview showed.
vault_format::VaultMerge::IdGenerator idsLike(const MergePlan& preview) {
  // With no imported vault in the preview there is no id to keep, so a new plan that needs one
  // gets a fresh id. Otherwise the generator gives the same id at every call, so it can name one
  // vault only.
  if (!preview.importedVault) return newIdentifier;
  return [id = preview.importedVault->id] { return id; };
}

template <class T>
Result<T> fromStore(base::Result<T, StoreError> r) {
  if (!r) return base::fail(storeFailure(r.error()));
  return std::move(*r);
}

std::optional<std::string> firstLine(const std::filesystem::path& file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + "=", 0) != 0) continue;
    std::string value = line.substr(key.size() + 1);
    // Quotes are dropped only as a pair: "Work Laptop" in quotes loses both, and the length check
    // keeps a lone quote from counting as both ends. A pair with nothing between leaves an empty
    // value, and the search goes on to the next line.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

}  // namespace

std::string BackupError::message() const {
  if (const auto* codec = codecError()) return codec->message();
  return storeError()->message();
}

std::string newIdentifier() { return base::newUuidText(); }

std::optional<std::string> deviceName() {
  if (auto pretty = firstLine("/etc/machine-info", "PRETTY_HOSTNAME")) return pretty;
  // gethostname need not terminate a name it cuts short. The zeroed buffer and the length of 255
  // out of 256 keep the last byte zero.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
  return std::string(name);
}

Result<base::Done> exportTo(vault_store::VaultDatabase& db, const std::filesystem::path& file,
                            std::string_view passphrase, const std::string& exportedAt,
                            const std::optional<std::string>& device,
                            const std::optional<std::string>& appVersion, std::int64_t memKiB) {
  auto payload = vault_store::VaultTransfer::exportPayload(db);
  if (!payload) return base::fail(storeFailure(payload.error()));
  auto envelope = vault_format::VaultFormatCodec::encode(*payload, passphrase, memKiB, exportedAt, device, appVersion);
  if (!envelope) return base::fail(codecFailure(envelope.error()));
  auto bytes = vault_format::VaultFormatCodec::serialize(*envelope);
  if (!bytes) return base::fail(codecFailure(bytes.error()));
  // The target file is first touched here, so a failure to read, seal or serialize leaves it as it
  // was.
  return fromStore(vault_store::writeFileAtomically(file, *bytes));
}

Result<VaultEnvelope> readEnvelope(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  // When the size cannot be read, this check is passed over and the read below reports the
  // failure. A file of exactly maxFileBytes is accepted.
  if (!error && size > vault_format::VaultFormatCodec::maxFileBytes) return base::fail(codecFailure(CodecError::tooLarge()));
  auto bytes = vault_store::readWholeFile(file);
  if (!bytes) return base::fail(storeFailure(bytes.error()));
  auto envelope = vault_format::VaultFormatCodec::parse(*bytes);
  if (!envelope) return base::fail(codecFailure(envelope.error()));
  return std::move(*envelope);
}

Result<MergePreview> previewMerge(const std::filesystem::path& file, const std::string& passphrase,
                                  vault_store::VaultDatabase& db, const std::string& now) {
  auto incoming = openFile(file, passphrase);
  if (!incoming) return base::fail(incoming.error());
  auto local = vault_store::VaultTransfer::localState(db);
  if (!local) return base::fail(storeFailure(local.error()));
  // Planning reads the payload, so it has to come before the move in the next statement.
  MergePlan plan = vault_format::VaultMerge::plan(*incoming, *local, now, newIdentifier);
  return MergePreview{std::move(*incoming), now, std::move(plan)};
}

Result<MergePlan> applyMerge(const MergePreview& preview, vault_store::VaultDatabase& db) {
  // The previewed plan itself is not applied; only its imported vault id is taken from it.
  return fromStore(vault_store::VaultTransfer::planAndMerge(preview.incoming, db, preview.now, idsLike(preview.plan)));
}

Result<std::optional<MergePlan>> importFile(const std::filesystem::path& file, const std::string& passphrase,
                                            ImportMode mode, vault_store::VaultDatabase& db, const std::string& now) {
  auto incoming = openFile(file, passphrase);
  if (!incoming) return base::fail(incoming.error());
  if (mode == ImportMode::replace) {
    if (auto done = vault_store::VaultTransfer::replace(*incoming, db); !done) return base::fail(storeFailure(done.error()));
    // An empty optional is still a success: it tells the caller that there was no plan to report.
    return std::optional<MergePlan>();
  }
  auto plan = vault_store::VaultTransfer::planAndMerge(*incoming, db, now, newIdentifier);
  if (!plan) return base::fail(storeFailure(plan.error()));
  return std::optional<MergePlan>(std::move(*plan));
}

}  // namespace corvanthel::vault_store::VaultBackup
