/*
 * Renames hosts and groups through one shared read-change-write helper, and inserts new groups
 * under a default name. The helper takes the record type and a small function that sets the new
 * name, so both renames treat missing records and timestamps alike.
 */
#include "corvanthel/sidebar/SidebarEdits.h"
#include "vault-store/RecordStore.h"

namespace corvanthel::sidebar::edits {

namespace {

// Reads the record and writes it back changed, in one transaction.
template <class T, class Change>
vault_store::Status changeRecord(const Database& db, const std::string& id, Change change) {
  const std::string now = vault_store::nowText(db->clock());
  return db->dbQueue().write([&](vault_store::Connection& c) -> vault_store::Status {
    auto found = vault_store::findRecord<T>(c, id);
    if (!found) return base::fail(found.error());
    // The query worked but found no row, for instance because the record was deleted while its
    // name was being edited. This is reported as an error and nothing is written.
    if (!*found) {
      return base::fail(vault_store::StoreError{vault_store::StoreErrorKind::recordNotFound,
                                               std::string(T::tableName) + " id " + id});
    }
    T record = std::move(**found);
    change(record);
    // Set after the change has run, so the change cannot override the time.
    record.updatedAt = now;
    return vault_store::updateRecord(c, record);
  });
}

}  // namespace

vault_store::Status renameHost(const Database& db, const std::string& hostId,
                              const std::string& label) {
  return changeRecord<vault_store::HostRecord>(db, hostId, [&](auto& h) { h.label = label; });
}

vault_store::Status renameGroup(const Database& db, const std::string& groupId,
                               const std::string& name) {
  return changeRecord<vault_store::HostGroupRecord>(db, groupId, [&](auto& g) { g.name = name; });
}

vault_store::Status createGroup(const Database& db, const std::string& groupId,
                               const std::string& vaultId,
                               const std::optional<std::string>& parentId) {
  // The members are filled by position, so these values must follow the record's member order. The
  // caller supplies the id, which lets it find the new row afterwards.
  vault_store::HostGroupRecord group{groupId, vaultId, parentId, kNewGroupName, 0, {}, {}};
  auto inserted = db->repository<vault_store::HostGroupRecord>().insert(std::move(group));
  // On success the value that insert returns is dropped, since callers need only the status.
  if (!inserted) return base::fail(inserted.error());
  return base::Done{};
}

}  // namespace corvanthel::sidebar::edits
