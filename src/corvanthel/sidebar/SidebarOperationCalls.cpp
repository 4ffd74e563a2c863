// Each sidebar write handed to the writer thread, with what follows it on this thread.
#include "corvanthel/sidebar/SidebarOperations.h"

namespace corvanthel::sidebar {

// The work runs later on the writer thread, when the caller's references may be gone, so it holds
// copies of the arguments and its own share of the database, and does not touch this object. The
// other writes here follow the same pattern.
void SidebarOperations::moveHost(const std::string& hostId, const Placement& to) {
  run([db = database_, hostId, to] { return edits::moveHost(db, hostId, to); });
}

void SidebarOperations::moveGroup(const std::string& groupId, const Placement& to) {
  run([db = database_, groupId, to] { return edits::moveGroup(db, groupId, to); });
}

void SidebarOperations::renameHost(const std::string& hostId, const std::string& label) {
  run([db = database_, hostId, label] { return edits::renameHost(db, hostId, label); });
}

void SidebarOperations::renameGroup(const std::string& groupId, const std::string& name) {
  run([db = database_, groupId, name] { return edits::renameGroup(db, groupId, name); });
}

void SidebarOperations::createGroup(const std::string& groupId, const std::string& vaultId,
                                    const std::optional<std::string>& parentId,
                                    std::function<void()> created) {
  run([db = database_, groupId, vaultId,
       parentId] { return edits::createGroup(db, groupId, vaultId, parentId); },
      [created = std::move(created)](bool ok) {
        // A failed write skips the callback; an empty one is allowed.
        if (ok && created) created();
      });
}

void SidebarOperations::duplicateHost(const std::string& hostId,
                                      std::function<void(edits::DuplicatedHost)> created) {
  // run hands back only a status, so the new id and label travel in this shared holder. The worker
  // fills it and the follow-up reads it once the work is done, so the two never use it at the same
  // time.
  auto made = std::make_shared<edits::DuplicatedHost>();
  run(
      [db = database_, hostId, made]() -> vault_store::Status {
        auto copy = edits::duplicateHost(db, hostId);
        // The holder stays empty on this path, and `created` is not called.
        if (!copy) return base::fail(copy.error());
        *made = *copy;
        return base::Done{};
      },
      [made, created = std::move(created)](bool ok) {
        if (ok && created) created(*made);
      });
}

void SidebarOperations::deleteHost(const std::string& hostId) {
  // The pane memory is dealt with in the follow-up, not in the work, which keeps it off the writer
  // thread.
  run([db = database_, hostId] { return edits::deleteHost(db, hostId); },
      [this, hostId](bool) { forgetHosts({hostId}); });
}

void SidebarOperations::deleteVault(const std::string& vaultId, std::vector<std::string> hostIds) {
  run([db = database_, vaultId] { return edits::deleteVault(db, vaultId); },
      [this, hostIds = std::move(hostIds)](bool) { forgetHosts(hostIds); });
}

void SidebarOperations::deleteGroup(const std::string& groupId,
                                    std::vector<std::string> descendantIds) {
  // The ids keep the caller's order, in which edits::deleteGroup removes them. There is no
  // follow-up: the hosts of the removed groups live on, so their pane memory stays.
  run([db = database_, groupId, descendantIds = std::move(descendantIds)] {
    return edits::deleteGroup(db, groupId, descendantIds);
  });
}

}  // namespace corvanthel::sidebar
