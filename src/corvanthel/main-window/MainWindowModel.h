#pragma once
// The main window's state while the vault is open: the copies of the vault lists, the
// sheet to show, the pane the content area shows, the open manager panes, the "Can't
// connect" message and the strip (TabStrip); and the operations that change it. One
// is built at each unlock and dropped at each lock; terminal tabs are not part of it.
// The features work in helpers beside it (list reload, routing) and in the shell's record
// queries; this object holds their state. User-interface thread only.

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "corvanthel/host-editor/HostEditorModel.h"
#include "corvanthel/main-window/EditorTabs.h"
#include "corvanthel/main-window/HostActivation.h"
#include "corvanthel/main-window/SidebarSheet.h"
#include "corvanthel/main-window/VaultListReload.h"
#include "corvanthel/shell/SessionLayout.h"
#include "corvanthel/tabs/ContentPane.h"

namespace corvanthel::vault_store {
class VaultDatabase;
}
namespace corvanthel::shell {
class PaneMemoryStore;
class ReplyChannel;
}  // namespace corvanthel::shell
namespace corvanthel::platform {
class Preferences;
}
namespace corvanthel::sidebar {
class SidebarActions;
class SidebarModel;
class SidebarOperations;
}  // namespace corvanthel::sidebar
namespace corvanthel::terminal {
class SessionsModel;
}
namespace corvanthel::host_routing {
class HostKeyPromptBridge;
class VaultLockGate;
}  // namespace corvanthel::host_routing
namespace corvanthel::main_window {
class FileTabs;
}
namespace corvanthel::shell {
class AppModel;
}

namespace corvanthel::main_window {

struct PaneRetry;
class LayoutRestore;
class LayoutSaver;
class SessionReconnect;
class TabStrip;

class MainWindowModel : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    std::shared_ptr<vault_store::VaultDatabase> database;
    ForwardingHooks forwarding;
    // The application's terminal tabs; without them no host opens.
    corvanthel::terminal::SessionsModel* sessions = nullptr;
    // The application's one host-key prompt, asked by every SSH connection.
    std::shared_ptr<ssh_engine::HostKeyPrompt> hostKeyPrompt;
    // The bridge behind that prompt, which file panes ask for host keys and server
    // certificates; none: file panes cannot connect to hosts.
    corvanthel::host_routing::HostKeyPromptBridge* hostKeys = nullptr;
    // The application's lock gate: a connection that outlives a lock (a terminal's
    // reconnect) reads no trusted key until the unlock. None: never locked.
    std::shared_ptr<const corvanthel::host_routing::VaultLockGate> lockGate;
    // Where the sidebar keeps its collapse state; none keeps it in memory.
    platform::Preferences* prefs = nullptr;
    // Forgets the remembered folders of deleted hosts; may be null.
    corvanthel::shell::PaneMemoryStore* paneMemory = nullptr;
    // How a stored key becomes a login; empty: the key manager's own.
    corvanthel::host_routing::KeyLoader loadKey;
    // The application model: its reconnect request (the network path back, the screen
    // unlocked, ...) brings back the terminals that dropped, and the first window of a
    // run offers the saved session. May be null.
    corvanthel::shell::AppModel* app = nullptr;
    // Lines for the notice bar (what a restored session left out); empty: the
    // application model's notice, when there is one.
    std::function<void(const QString&)> notice;
    // Whether this window offers the saved session; none: the first window of the run
    // does (the application model's fresh launch).
    std::optional<bool> offerSavedLayout;
    // What the lock before this window closed: brought back without a question once the
    // lists are read, at the folders and files it showed (and then no saved session is
    // offered).
    std::optional<shell::SessionLayout> lockedLayout;
    // How a reload reads the lists, on a worker; empty: readVaultLists.
    std::function<VaultLists(const vault_store::VaultDatabase&)> readLists;
  };

  explicit MainWindowModel(Dependencies deps, QObject* parent = nullptr);
  ~MainWindowModel() override;

  const std::shared_ptr<vault_store::VaultDatabase>& database() const { return deps_.database; }
  const VaultLists& lists() const { return lists_; }
  bool isLoaded() const { return loaded_; }

  // The window was shown: the forwarding service gets the database and reconciles, the
  // lists are read and the terminals that dropped reconnect; the first window of a run
  // then offers the saved session, once the lists are read.
  void start();
  corvanthel::terminal::SessionsModel* sessions() const { return deps_.sessions; }
  // One after another, 250 milliseconds apart: the SSH terminals that dropped.
  void reconnectDroppedSessions();
  // What reconnects them; null without a sessions model.
  SessionReconnect* sessionReconnect() const { return reconnect_.get(); }
  // Reads the five lists again on a worker, replaces them, then asks the forwarding
  // service to reconcile. Errors leave a list empty and are not reported. A reading that
  // finishes after a later reload's is dropped, with no reconcile.
  void reload();

  // The sidebar tree over the lists.
  corvanthel::sidebar::SidebarModel& sidebar() { return *sidebar_; }
  // The sidebar's menus, drops and renames, and the writes they make (each followed by
  // a reload).
  corvanthel::sidebar::SidebarActions& sidebarActions() { return *sidebarActions_; }
  corvanthel::sidebar::SidebarOperations& sidebarOperations() { return *sidebarOperations_; }

  // The road of one request: a saved host becomes a terminal tab (shown at once), the
  // connect sheet or the "Can't connect" alert. The routing runs on a worker; its result
  // is applied only while this window lives.
  void activate(const std::string& hostId);
  // The same for a restored tab: it gets the given identifier and, when it opens, the
  // pane shown stays as it is.
  void activate(const std::string& hostId, const QUuid& tabId, bool show);
  // The connect sheet's answer for the host it was opened for.
  void connectWithTypedLogin(const vault_store::HostRecord& host, const std::string& username,
                             const std::string& password);
  // A tab "Local" running the user's shell.
  void openLocalTerminal();

  // The file-manager tabs, in opening order.
  FileTabs& fileTabs() { return *fileTabs_; }
  const FileTabs& fileTabs() const { return *fileTabs_; }
  // A new file-manager tab, shown at once: the local disk on the left, the right pane
  // not connected yet (its chooser shows).
  void openLocalFileTab();
  // A new file-manager tab with the local disk on the left and the host on the right.
  void openFileTab(const std::string& hostId);
  // Closes the tab without asking; the terminals are shown when it was the shown pane.
  void closeFileTab(const QUuid& id);

  const std::optional<SidebarSheet>& sheet() const { return sheet_; }
  // A value with the shown sheet's identity keeps that sheet (its content is updated).
  void setSheet(std::optional<SidebarSheet> sheet);
  // The toolbar's new host: nothing happens while there is no vault.
  void requestNewHost();
  // The host sheet's connection test over the current lists.
  corvanthel::host_editor::TestConnection hostTestConnection() const;
  // The model of the host sheet for a new or a stored host, over the current lists: its
  // test connects through the window's routing, and every save it makes reloads the lists
  // (and so reconciles the forwardings), whether or not the sheet is still open.
  std::unique_ptr<corvanthel::host_editor::HostEditorModel> makeHostEditor(
      const SidebarSheet& sheet);

  const corvanthel::tabs::ContentPane& pane() const { return pane_; }
  void setPane(const corvanthel::tabs::ContentPane& pane);

  const std::vector<corvanthel::tabs::ContentPane>& openManagers() const { return openManagers_; }
  // Opens a manager pane as a tab (once) and shows it.
  void openManager(const corvanthel::tabs::ContentPane& pane);
  // Opens it as a tab (once) without showing it.
  void addManager(const corvanthel::tabs::ContentPane& pane);
  // Closes it without asking; the terminals are shown when it was the shown pane.
  void closeManagerPane(const corvanthel::tabs::ContentPane& pane);

  // The editor tabs. A file pane's View and Edit open one through openEditorTab (View
  // read-only) with the pane's provider, the file's path, the pane's saved host and the
  // action that reselects the file in the pane once the tab has saved.
  EditorTabs& editorTabs() { return *editors_; }
  const EditorTabs& editorTabs() const { return *editors_; }
  corvanthel::editor::EditorTab& openEditorTab(
      std::shared_ptr<file_transfer::FileProvider> provider, const std::string& path, bool readOnly,
      std::optional<QString> resumeHostId = std::nullopt,
      std::optional<EditorTabs::ReturnAction> onReturn = std::nullopt);
  // A lock nobody was asked about: the editors with unsaved text go to `keep`, each with
  // the connection of the file-manager pane it reads through (which that tab's close then
  // leaves open).
  void keepUnsavedEditors(KeptEditors& keep);
  // The editors kept over the lock come back as tabs of this window.
  void adoptKeptEditors(KeptEditors& keep);

  const std::optional<QString>& connectError() const { return connectError_; }
  void setConnectError(std::optional<QString> message);

  bool showSecurity() const { return showSecurity_; }
  void setShowSecurity(bool show);

  // The strip over the open tabs: order, pins, drag.
  TabStrip& strip() { return *strip_; }
  const TabStrip& strip() const { return *strip_; }

  // The saved session waiting for the resume prompt's answer; the prompt shows while
  // there is one.
  const std::optional<shell::SessionLayout>& resumePrompt() const { return resumePrompt_; }
  // "Resume session": the tabs come back; what could not is told in the notice bar.
  void resumeSession();
  // "Start fresh": the saved session is deleted (on a worker; a failure is dropped).
  void startFresh();
  // The prompt went away unanswered: the saved session stays until the next save.
  void dismissResumePrompt();
  // Writes the layout now (the program is quitting); the pending write is dropped.
  void saveLayoutNow();
  LayoutSaver& layoutSaver() { return *saver_; }

 signals:
  // A host activation was applied (a tab, a sheet, an alert, or nothing).
  void activationApplied();
  void listsChanged();
  // A reload has finished: after the reconcile that follows it, or after its reading was
  // dropped for a newer one.
  void reloaded();
  void sheetChanged();
  void paneChanged();
  void openManagersChanged();
  void connectErrorChanged();
  // A sidebar write failed; the message says why.
  void writeFailed(const QString& message);
  void showSecurityChanged();
  void resumePromptChanged();

 private:
  void applyLists(VaultLists lists);
  void offerSavedLayout();
  void bringBackLockedLayout();
  void watchLayout();
  void layoutMayHaveChanged();
  void notify(const QString& line);
  std::vector<PaneRetry> failedPanes();
  void applyActivation(HostActivation activation, const QUuid& tabId, bool show = true);
  void wireSidebar();
  void wireFileTabs();
  void wireEditorTabs();
  const vault_store::HostRecord* findHost(const std::string& id) const;
  corvanthel::tabs::RoutingServices routingServices() const;

  Dependencies deps_;
  std::shared_ptr<corvanthel::shell::ReplyChannel> replies_;
  std::unique_ptr<corvanthel::sidebar::SidebarModel> sidebar_;
  std::unique_ptr<corvanthel::sidebar::SidebarOperations> sidebarOperations_;
  std::unique_ptr<corvanthel::sidebar::SidebarActions> sidebarActions_;
  std::unique_ptr<FileTabs> fileTabs_;
  VaultLists lists_;
  ReloadSequence reloads_;
  bool loaded_ = false;
  std::optional<SidebarSheet> sheet_;
  corvanthel::tabs::ContentPane pane_ = corvanthel::tabs::ContentPane::sessions();
  std::vector<corvanthel::tabs::ContentPane> openManagers_;
  std::optional<QString> connectError_;
  bool showSecurity_ = false;
  std::unique_ptr<EditorTabs> editors_;
  std::unique_ptr<TabStrip> strip_;
  std::unique_ptr<SessionReconnect> reconnect_;
  std::unique_ptr<LayoutSaver> saver_;
  // The signature last seen; none until the window has started.
  std::optional<QString> layoutSignature_;
  std::optional<shell::SessionLayout> resumePrompt_;
  QStringList unreadLayoutLines_;
  std::unique_ptr<LayoutRestore> restore_;
  bool waitingForOffer_ = false;
  // The saved session is being read or is offered and not yet answered: what the window
  // holds is not yet the user's layout, and nothing is saved over the saved one.
  bool offerOpen_ = false;
  std::optional<shell::SessionLayout> lockedLayout_;
};

}  // namespace corvanthel::main_window
