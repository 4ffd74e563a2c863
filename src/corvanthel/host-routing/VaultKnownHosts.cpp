/*
 * Adapts the vault's known-host table to the store interface through which the SSH engine looks up
 * and keeps host keys. A lookup, save or replace first waits at the lock gate, then calls the
 * repository and turns its records and errors into the engine's types. Each verifier made here
 * gets a store of its own, while the database and the gate are shared with the caller.
 */
#include "corvanthel/host-routing/VaultKnownHosts.h"

namespace corvanthel::host_routing {
namespace {

using ssh_engine::KnownHostEntry;
using ssh_engine::KnownHostStoreError;

KnownHostEntry toEntry(const vault_store::KnownHostRecord& r) {
  return {r.id,        r.hostname, static_cast<int>(r.port), r.keyType, r.fingerprint,
          r.publicKey, r.firstSeen};
}

vault_store::KnownHostRecord toRecord(const KnownHostEntry& e) {
  vault_store::KnownHostRecord r;
  r.id = e.id;
  r.hostname = e.hostname;
  r.port = e.port;
  r.keyType = e.keyType;
  r.fingerprint = e.fingerprint;
  r.publicKey = e.publicKey;
  r.firstSeen = e.firstSeen;
  return r;
}

KnownHostStoreError errorOf(const vault_store::StoreError& e) { return {e.message()}; }

}  // namespace

// The repository comes from `database_`, as the parameter has already been moved from. That relies
// on `database_` being declared before `repository_`, and on a database that is not null.
VaultKnownHosts::VaultKnownHosts(std::shared_ptr<vault_store::VaultDatabase> database,
                                 std::shared_ptr<const VaultLockGate> lockGate)
    : database_(std::move(database)),
      lockGate_(std::move(lockGate)),
      repository_(database_->knownHosts()) {}

base::Status<KnownHostStoreError> VaultKnownHosts::waitForUnlock() const {
  if (lockGate_ && !lockGate_->waitUnlocked())
    return base::fail(KnownHostStoreError{"the vault is locked"});
  return base::Done{};
}

base::Result<std::optional<KnownHostEntry>, KnownHostStoreError> VaultKnownHosts::lookup(
    const std::string& hostname, int port, const std::string& keyType) {
  if (auto open = waitForUnlock(); !open) return base::fail(open.error());
  auto found = repository_.lookup(hostname, port, keyType);
  if (!found) return base::fail(errorOf(found.error()));
  // The result says whether the read worked, the optional inside it whether a key is stored: an
  // unknown host is a success holding nothing.
  if (!*found) return std::optional<KnownHostEntry>();
  return std::optional<KnownHostEntry>(toEntry(**found));
}

base::Status<KnownHostStoreError> VaultKnownHosts::save(const KnownHostEntry& entry) {
  if (auto open = waitForUnlock(); !open) return open;
  auto saved = repository_.save(toRecord(entry));
  if (saved) return base::Done{};
  // Two connections to one server can both ask about its new key; once the first answer
  // stored it, the second finds the very same key there, which is not a failure.
  auto stored = repository_.lookup(entry.hostname, entry.port, entry.keyType);
  // A different key under the same host, port and type, or a second lookup that fails, still
  // reports the error of the first save.
  if (stored && *stored && (*stored)->publicKey == entry.publicKey) return base::Done{};
  return base::fail(errorOf(saved.error()));
}

base::Status<KnownHostStoreError> VaultKnownHosts::replace(const KnownHostEntry& entry) {
  if (auto open = waitForUnlock(); !open) return open;
  auto updated = repository_.update(toRecord(entry));
  if (!updated) return base::fail(errorOf(updated.error()));
  return base::Done{};
}

ssh_engine::HostKeyVerifier makeVaultVerifier(std::shared_ptr<vault_store::VaultDatabase> database,
                                             std::shared_ptr<const VaultLockGate> lockGate,
                                             std::shared_ptr<ssh_engine::HostKeyPrompt> prompt) {
  return ssh_engine::HostKeyVerifier::make(
      std::make_shared<VaultKnownHosts>(std::move(database), std::move(lockGate)),
      std::move(prompt));
}

}  // namespace corvanthel::host_routing
