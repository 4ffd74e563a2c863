// Menus, drops, renames and delete confirmations carried through to a real temporary
// vault by the operations worker, each followed by a reload of the lists.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "corvanthel/shell/PaneMemoryStore.h"
#include "corvanthel/sidebar/SidebarActions.h"
#include "corvanthel/sidebar/SidebarModel.h"
#include "corvanthel/sidebar/SidebarOperations.h"
#include "corvanthel/sidebar/SidebarTexts.h"
#include "vault-store/tests/VaultTestSupport.h"

namespace {

using namespace corvanthel::sidebar;
using namespace vaulttest;
using corvanthel::vault_store::HostGroupRecord;
using corvanthel::vault_store::HostRecord;

// Joins the model, the actions and the operations as the application would: an action starts a
// write, the operations ask for a reload, and the reload puts fresh lists into the model. The
// tests call settle() before they look at the result.
class SidebarActionsTest : public ::testing::Test {
 protected:
  // The rows are inserted before the first reload so that the model starts filled. That reload is
  // counted too, which is why tests compare reloads_ with a value taken at their start.
  SidebarActionsTest() {
    insertAll();
    QObject::connect(&operations_, &SidebarOperations::reloadRequested, [this] { reload(); });
    reload();
  }

  // One vault with the groups top -> sub, the host "web" at the root and "db" in "sub". Parents go
  // in before the rows that refer to them.
  void insertAll() {
    auto db = vault_.db;
    EXPECT_TRUE(db->repository<corvanthel::vault_store::VaultRecord>().insert(vaultRecord("A")));
    EXPECT_TRUE(db->repository<HostGroupRecord>().insert(groupRecord("top", "A")));
    EXPECT_TRUE(db->repository<HostGroupRecord>().insert(groupRecord("sub", "A", "top")));
    for (auto [id, group] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"web", std::nullopt}, {"db", "sub"}}) {
      HostRecord h = hostRecord(id, "A");
      h.label = id;
      h.groupId = group;
      EXPECT_TRUE(db->repository<HostRecord>().insert(h));
    }
  }

  // Reads every table again instead of patching the model, so what a test sees in the model
  // afterwards is what was really stored.
  void reload() {
    auto db = vault_.db;
    model_.setLists(listsFromRecords(
        *db->repository<corvanthel::vault_store::VaultRecord>().all(), *db->repository<HostGroupRecord>().all(),
        *db->repository<HostRecord>().all(), *db->repository<corvanthel::vault_store::IdentityRecord>().all(),
        *db->repository<corvanthel::vault_store::KeyRecord>().all()));
    ++reloads_;
  }

  // Keeps the event loop running, for up to ten seconds, until no operation is pending. A timeout
  // fails the test but ends only this helper, so the caller's next lines still run.
  void settle() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return operations_.pending() == 0; }, 10000));
  }

  std::optional<HostRecord> host(const std::string& id) {
    return *vault_.db->repository<HostRecord>().find(id);
  }

  // The order of the members matters: operations_ takes the vault's database and the pane memory
  // when it is built, and actions_ refers to model_ and operations_. Destruction runs the other
  // way round, users first.
  OpenVault vault_;
  corvanthel::shell::PaneMemoryStore paneMemory_;
  SidebarModel model_;
  SidebarOperations operations_{vault_.db, &paneMemory_};
  SidebarActions actions_{model_, operations_};
  int reloads_ = 0;
};

TEST_F(SidebarActionsTest, RenameSavesTheTrimmedNameAndSkipsBlankOrUnchanged) {
  const int start = reloads_;
  struct Case {
    QString typed;
    std::string stored;
    bool writes;
  };
  // The cases build on each other. The first stores "web-1", trimmed from the typed text; the last
  // types that same name again and therefore writes nothing.
  const Case cases[] = {
      {"  web-1 \t", "web-1", true}, {"   ", "web-1", false}, {"web-1", "web-1", false}};
  for (const auto& c : cases) {
    const int before = reloads_;
    actions_.beginHostRename("web");
    EXPECT_EQ(model_.editingRowId(), "host:web");
    // "web" is expected to be the first host in the model's list, so index 0 gives the label the
    // field must open with.
    EXPECT_EQ(model_.editText(), QString::fromStdString(model_.lists().hosts[0].label));
    actions_.commitRename(c.typed);
    // Checked before settle(): the name field closes with the commit and does not wait for the
    // write.
    EXPECT_EQ(model_.editingRowId(), std::nullopt);
    settle();
    EXPECT_EQ(host("web")->label, c.stored) << c.typed.toStdString();
    // A reload follows a write, so counting reloads shows whether a write took place. A skipped
    // rename must not cause one.
    EXPECT_EQ(reloads_ - before, c.writes ? 1 : 0) << c.typed.toStdString();
  }
  actions_.beginHostRename("web");
  actions_.cancelRename();
  EXPECT_EQ(model_.editingRowId(), std::nullopt);
  // Of three commits and one cancel, only the first commit wrote.
  EXPECT_EQ(reloads_ - start, 1);
}

TEST_F(SidebarActionsTest, NewSubgroupAndDuplicateOpenTheirNameFieldsAfterTheReload) {
  QSignalSpy shown(&model_, &SidebarModel::editingRowShown);
  actions_.perform(MenuAction::newGroup, "group:top");
  settle();
  ASSERT_TRUE(model_.editingRowId());
  EXPECT_EQ(model_.editText(), "New Group");
  // The new group's id is made during the operation, so the test gets it from the row being
  // edited. rowOf gives -1 for a row that is not in the tree, and this must be ruled out before
  // rowAt is dereferenced.
  const int row = model_.rowOf(*model_.editingRowId());
  ASSERT_GE(row, 0);
  EXPECT_EQ(model_.rowAt(row)->level, 1);
  EXPECT_FALSE(shown.isEmpty());

  // The name field of the new group is still open here. The duplicate takes over the editing
  // without a commit or cancel in between.
  actions_.perform(MenuAction::duplicateHost, "host:web");
  settle();
  EXPECT_EQ(model_.editText(), "web copy");
  ASSERT_GE(model_.rowOf(*model_.editingRowId()), 0);
}

TEST_F(SidebarActionsTest, DropsMoveHostsAndARefusedCycleReportsNothing) {
  QSignalSpy failed(&operations_, &SidebarOperations::writeFailed);
  actions_.drop({DragItem::Kind::host, "web"}, "host:db");  // beside db: into "sub"
  settle();
  EXPECT_EQ(host("web")->groupId, "sub");
  // "sub" lies inside "top", so this move would make a cycle. The group keeps its place and
  // writeFailed stays silent, because a refused move counts as success.
  actions_.drop({DragItem::Kind::group, "top"}, "group:sub");
  settle();
  EXPECT_EQ((*vault_.db->repository<HostGroupRecord>().find("top"))->parentId, std::nullopt);
  EXPECT_TRUE(failed.isEmpty());

  const auto destinations = actions_.moveDestinationsFor("group:sub");
  ASSERT_FALSE(destinations.empty());
  actions_.moveTo("group:sub", destinations.front());  // the vault root
  settle();
  EXPECT_EQ((*vault_.db->repository<HostGroupRecord>().find("sub"))->parentId, std::nullopt);
}

TEST_F(SidebarActionsTest, DeleteWaitsForConfirmationAndForgetsThePaneMemory) {
  // The store needs its database before folders are set. Both hosts get a folder, so the test can
  // tell forgetting one host from clearing everything.
  paneMemory_.setDatabase(vault_.db);
  paneMemory_.setFolder("/srv", corvanthel::file_transfer::PaneMemory::hostKey("web"));
  paneMemory_.setFolder("/var", corvanthel::file_transfer::PaneMemory::hostKey("db"));
  QSignalSpy asked(&actions_, &SidebarActions::deleteConfirmationRequested);

  actions_.perform(MenuAction::deleteVault, "vault:A");
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(actions_.pendingDelete()->title, kDeleteVaultTitle);
  // The counts are those of insertAll: two groups and two hosts.
  EXPECT_EQ(actions_.pendingDelete()->message, vaultDeleteMessage("Vault A", 2, 2));
  // Cancelling must leave the vault whole, since the later steps delete from it.
  actions_.cancelDelete();
  settle();
  EXPECT_EQ(model_.lists().vaults.size(), 1u);

  actions_.perform(MenuAction::deleteHost, "host:web");
  EXPECT_EQ(actions_.pendingDelete()->message, hostDeleteMessage("web"));
  actions_.confirmDelete();
  // The request is cleared by the confirmation itself, before the worker has finished.
  EXPECT_FALSE(actions_.pendingDelete());
  settle();
  EXPECT_FALSE(host("web"));
  EXPECT_EQ(model_.rowOf("host:web"), -1);
  EXPECT_FALSE(paneMemory_.memory().folder(corvanthel::file_transfer::PaneMemory::hostKey("web")));
  EXPECT_TRUE(paneMemory_.memory().folder(corvanthel::file_transfer::PaneMemory::hostKey("db")));

  // "sub" goes together with its parent, but the host "db" inside it survives and ends up without
  // a group.
  actions_.perform(MenuAction::deleteGroup, "group:top");
  actions_.confirmDelete();
  settle();
  EXPECT_TRUE(model_.lists().groups.empty());
  EXPECT_EQ(host("db")->groupId, std::nullopt);
}

TEST_F(SidebarActionsTest, AFailedWriteIsReportedAndTheListsReloadAnyway) {
  QSignalSpy failed(&operations_, &SidebarOperations::writeFailed);
  // The row is removed in the database only. The model still lists the host, so the rename can
  // begin and fails first when it is written.
  ASSERT_TRUE(vault_.db->repository<HostRecord>().remove("web"));  // behind the sidebar's back
  const int before = reloads_;
  actions_.beginHostRename("web");
  actions_.commitRename("renamed");
  settle();
  ASSERT_EQ(failed.size(), 1);
  // Only the fixed start of the message is compared; the reason after it is left open.
  EXPECT_TRUE(failed[0][0].toString().startsWith("The vault could not be changed: "));
  // The reload after a failure matters as much as after a success: it removes the row whose host
  // no longer exists.
  EXPECT_EQ(reloads_ - before, 1);
  EXPECT_EQ(model_.rowOf("host:web"), -1);
}

// Sheets are requested through signals of the actions, while opening a host goes through the
// model. These arrive at once, so no settle() is needed.
TEST_F(SidebarActionsTest, MenuItemsAskTheOwnerForSheetsAndOpenings) {
  QSignalSpy newHost(&actions_, &SidebarActions::newHostRequested);
  QSignalSpy editHost(&actions_, &SidebarActions::editHostRequested);
  QSignalSpy editVault(&actions_, &SidebarActions::editVaultRequested);
  QSignalSpy opened(&model_, &SidebarModel::hostActivated);
  actions_.perform(MenuAction::addHost, "group:sub");
  actions_.perform(MenuAction::addHost, "vault:A");
  actions_.perform(MenuAction::editHost, "host:db");
  actions_.perform(MenuAction::editVault, "vault:A");
  actions_.perform(MenuAction::openFiles, "host:db");
  ASSERT_EQ(newHost.size(), 2);
  EXPECT_EQ(newHost[0][0].toString(), "A");
  EXPECT_EQ(newHost[0][1].toString(), "sub");
  // newHostRequested carries the vault and the group. An empty group string stands for the vault
  // root, as when adding from the vault's own row.
  EXPECT_EQ(newHost[1][1].toString(), "");
  EXPECT_EQ(editHost[0][0].toString(), "db");
  EXPECT_EQ(editVault[0][0].toString(), "A");
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0][1].value<HostOpening>(), HostOpening::fileTab);
  // The toggle changes only the model, so the menu shows the new state without a write or reload.
  actions_.perform(MenuAction::toggleVault, "vault:A");
  EXPECT_EQ(actions_.menuFor("vault:A").front().title, "Expand");
}

}  // namespace
