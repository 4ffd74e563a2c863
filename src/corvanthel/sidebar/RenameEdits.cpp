#include "Corvanthel/sidebar/SidebarEdits.h"
#include "vault-store/RecordStore.h"

namespace corvanthel::sidebar::edits {

namespace {

// Reads the record and writes it back changed, in one transaction.
template <class T, class Change>
vaultstore::Status changeRecord(const Database& db, const std::string& id, Change change) {
  const std::string now = vaultstore::nowText(db->clock());
  return db->dbQueue().write([&](vaultstore::Connection& c) -> vaultstore::Status {
    auto found = vaultstore::findRecord<T>(c, id);
    if (!found) return base::fail(found.error());
    if (!*found) {
      return base::fail(vaultstore::StoreError{vaultstore::StoreErrorKind::recordNotFound,
                                               std::string(T::tableName) + " id " + id});
    }
    T record = std::move(**found);
    change(record);
    record.updatedAt = now;
    return vaultstore::updateRecord(c, record);
  });
}

}  // namespace

vaultstore::Status renameHost(const Database& db, const std::string& hostId,
                              const std::string& label) {
  return changeRecord<vaultstore::HostRecord>(db, hostId, [&](auto& h) { h.label = label; });
}

vaultstore::Status renameGroup(const Database& db, const std::string& groupId,
                               const std::string& name) {
  return changeRecord<vaultstore::HostGroupRecord>(db, groupId, [&](auto& g) { g.name = name; });
}

vaultstore::Status createGroup(const Database& db, const std::string& groupId,
                               const std::string& vaultId,
                               const std::optional<std::string>& parentId) {
  vaultstore::HostGroupRecord group{groupId, vaultId, parentId, kNewGroupName, 0, {}, {}};
  auto inserted = db->repository<vaultstore::HostGroupRecord>().insert(std::move(group));
  if (!inserted) return base::fail(inserted.error());
  return base::Done{};
}

}  // namespace corvanthel::sidebar::edits
