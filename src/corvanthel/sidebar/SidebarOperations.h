#pragma once
// Runs the sidebar's vault writes on a worker, one after another in the order asked,
// and ends each, whatever its outcome, with a request to reload the lists from the
// vault. A write that fails is also reported with its reason. Results come back to the
// user-interface thread only while this object lives.

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <memory>

#include "corvanthel/sidebar/SidebarEdits.h"

namespace corvanthel::shell {
class PaneMemoryStore;
class ReplyChannel;
}  // namespace corvanthel::shell

namespace corvanthel::sidebar {

class SidebarOperations : public QObject {
  Q_OBJECT

 public:
  // `paneMemory` (may be null) forgets the remembered folders of deleted hosts.
  SidebarOperations(edits::Database database, corvanthel::shell::PaneMemoryStore* paneMemory,
                    QObject* parent = nullptr);
  ~SidebarOperations() override;

  void moveHost(const std::string& hostId, const Placement& to);
  void moveGroup(const std::string& groupId, const Placement& to);
  void renameHost(const std::string& hostId, const std::string& label);
  void renameGroup(const std::string& groupId, const std::string& name);
  // `created` runs once the group is stored, just before the reload request.
  void createGroup(const std::string& groupId, const std::string& vaultId,
                   const std::optional<std::string>& parentId, std::function<void()> created);
  void duplicateHost(const std::string& hostId, std::function<void(edits::DuplicatedHost)> created);
  void deleteHost(const std::string& hostId);
  // `hostIds`: the vault's hosts as listed before the delete, whose pane memory goes.
  void deleteVault(const std::string& vaultId, std::vector<std::string> hostIds);
  void deleteGroup(const std::string& groupId, std::vector<std::string> descendantIds);

  // Writes asked for and not yet finished.
  int pending() const { return pending_; }

 signals:
  void reloadRequested();
  void writeFailed(const QString& message);
  // After the reload request of each write (tests wait on it).
  void finished();

 private:
  void run(std::function<vault_store::Status()> work, std::function<void(bool ok)> after = nullptr);
  void forgetHosts(const std::vector<std::string>& hostIds);

  edits::Database database_;
  corvanthel::shell::PaneMemoryStore* paneMemory_;
  std::shared_ptr<corvanthel::shell::ReplyChannel> replies_;
  QThreadPool writer_;  // one thread: writes keep their order
  int pending_ = 0;
};

// "The vault could not be changed: " + the store's reason.
QString writeFailureMessage(const vault_store::StoreError& error);

}  // namespace corvanthel::sidebar
