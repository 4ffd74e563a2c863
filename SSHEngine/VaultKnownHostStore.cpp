/*
 * Connects the host-key store interface to a vault repository: entries are converted to records on
 * the way in, records to entries on the way out, and repository errors to the interface's error
 * type. Nothing is cached or checked here, so a clash or a missing row is for the repository to
 * report.
 */
#include "SSHEngine/VaultKnownHostStore.h"

namespace sshengine {
namespace {

// Filled by position, so the order must follow the fields of KnownHostEntry.
KnownHostEntry toEntry(const vaultstore::KnownHostRecord& r) {
  return {r.id, r.hostname, static_cast<int>(r.port), r.keyType, r.fingerprint, r.publicKey, r.firstSeen};
}

vaultstore::KnownHostRecord toRecord(const KnownHostEntry& e) {
  vaultstore::KnownHostRecord r;
  r.id = e.id;
  r.hostname = e.hostname;
  r.port = e.port;
  r.keyType = e.keyType;
  r.fingerprint = e.fingerprint;
  r.publicKey = e.publicKey;
  r.firstSeen = e.firstSeen;
  return r;
}

KnownHostStoreError errorOf(const vaultstore::StoreError& e) { return {e.message()}; }

}  // namespace

base::Result<std::optional<KnownHostEntry>, KnownHostStoreError> VaultKnownHostStore::lookup(
    const std::string& hostname, int port, const std::string& keyType) {
  auto found = repository_.lookup(hostname, port, keyType);
  if (!found) return base::fail(errorOf(found.error()));
  // Two levels to unwrap: a failed call is an error, while a call that worked but found no row is
  // a success holding an empty optional.
  if (!*found) return std::optional<KnownHostEntry>();
  return std::optional<KnownHostEntry>(toEntry(**found));
}

base::Status<KnownHostStoreError> VaultKnownHostStore::save(const KnownHostEntry& entry) {
  auto saved = repository_.save(toRecord(entry));
  if (!saved) return base::fail(errorOf(saved.error()));
  return base::Done{};
}

base::Status<KnownHostStoreError> VaultKnownHostStore::replace(const KnownHostEntry& entry) {
  auto updated = repository_.update(toRecord(entry));
  if (!updated) return base::fail(errorOf(updated.error()));
  return base::Done{};
}

}  // namespace sshengine
