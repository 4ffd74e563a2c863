#pragma once
// The main window while the vault is open: the sidebar column and the detail column (the
// content area, or the empty state when nothing is open) side by side, the toolbar above
// and the status bar below both. A thin view over MainWindowModel: it draws the model and
// the shared models and forwards input; it keeps no state of its own. Built at each
// unlock, destroyed at each lock.

#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "corvanthel/main-window/LeaveQuestion.h"
#include "corvanthel/main-window/MainWindowModel.h"
#include "corvanthel/main-window/StatusTexts.h"

class QAction;

class QSplitter;
class QStackedWidget;
class QToolBar;

namespace corvanthel::platform {
class Preferences;
}
namespace corvanthel::shell {
class AppModel;
class PaneMemoryStore;
class ThemeManager;
}  // namespace corvanthel::shell
namespace corvanthel::tabs {
class ContentAreaView;
class EmptyStateView;
class StripView;
}  // namespace corvanthel::tabs
namespace corvanthel::sidebar {
class SidebarView;
}
namespace corvanthel::host_routing {
class HostKeyPromptBridge;
class VaultLockGate;
}  // namespace corvanthel::host_routing
namespace corvanthel::terminal {
class TrustSheetPresenter;
class SessionsModel;
class TerminalTab;
}  // namespace corvanthel::terminal
class QMessageBox;
namespace corvanthel::file_tab {
class SFTPTab;
class SFTPTabView;
}  // namespace corvanthel::file_tab

namespace corvanthel::main_window {

class EditorPanes;
class KeptEditors;
class LockedLayout;
class StatusBarView;

// The long-lived objects every main window shares.
struct MainWindowServices {
  corvanthel::shell::AppModel& app;
  corvanthel::shell::ThemeManager& theme;
  platform::Preferences& prefs;
  corvanthel::terminal::SessionsModel& sessions;
  corvanthel::host_routing::HostKeyPromptBridge& hostKeys;
  ForwardingHooks forwarding;
  corvanthel::shell::PaneMemoryStore* paneMemory = nullptr;
  // Shows the host-key questions over this window while it is up; may be null.
  corvanthel::terminal::TrustSheetPresenter* trustSheets = nullptr;
  // Makes the port-forwarding pane's view over this window's vault; may be empty.
  std::function<QWidget*(std::shared_ptr<vault_store::VaultDatabase>)> forwardingPane = nullptr;
  // The application's lock gate, shared by every connection's trusted-key store.
  std::shared_ptr<const corvanthel::host_routing::VaultLockGate> lockGate = nullptr;
  // The folder whose keys the key manager offers for import; empty: the user's ~/.ssh.
  std::filesystem::path keyFolder = {};
  // Where editors with unsaved text wait over a lock nobody was asked about; none: such
  // a lock drops them.
  KeptEditors* keptEditors = nullptr;
  // Where the tabs a lock closes wait for the next window, which brings them back; none:
  // a lock drops them.
  LockedLayout* lockedLayout = nullptr;
  // Opens a folder in the desktop's file manager ("Show Backups in file manager").
  std::function<void(const QString& folder)> revealFolder = nullptr;
};

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kSidebarMinimum = 180;
  static constexpr int kSidebarIdeal = 230;
  static constexpr int kSidebarMaximum = 460;

  MainWindow(MainWindowServices services, std::shared_ptr<vault_store::VaultDatabase> database,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  MainWindowModel& model() { return *model_; }
  QToolBar* toolbar() const { return toolbar_; }
  QAction* toolbarAction(ToolbarAction action) const;
  StatusBarView* statusBarView() const { return status_; }
  corvanthel::tabs::ContentAreaView* contentArea() const { return content_; }
  corvanthel::tabs::EmptyStateView* emptyDetail() const { return emptyDetail_; }
  // The detail column shows the empty state (nothing open at all).
  bool showsEmptyDetail() const;
  QWidget* sidebarColumn() const { return sidebarColumn_; }
  corvanthel::sidebar::SidebarView* sidebarView() const { return sidebar_; }
  corvanthel::tabs::StripView* strip() const { return strip_; }
  EditorPanes* editorPanes() const { return editorPanes_; }
  // Before a lock the user asked for or quitting: false when no editor holds unsaved
  // text (go on at once); otherwise the question shows and `leave` runs, on a later turn
  // of the event loop, once the answer lets the window go.
  bool askBeforeLeaving(std::function<void()> leave);
  LeaveQuestion& leaveQuestion() const { return *leave_; }
  // That question while it is up.
  QMessageBox* leaveQuestionBox() const { return leaveBox_; }
  // The sheet shown for the model's `sheet` (the connect sheet), while it is up.
  QDialog* sheetDialog() const { return sheetDialog_; }
  // The question asked before tabs with work in them close, while it is up.
  QMessageBox* closeQuestion() const { return closeQuestion_; }
  // The strip's context menu while it is up.
  QMenu* stripMenu() const { return stripMenu_; }
  // The "Can't connect" alert while it is up.
  QMessageBox* connectErrorAlert() const;
  // The offer of the saved session while it is up.
  QMessageBox* resumePrompt() const { return resumePrompt_; }

  // Draws the status bar again, for a change it does not watch itself (the tunnel count).
  void refreshStatus();

  // The view of an open file-manager tab, made when the tab is first shown; none before.
  corvanthel::file_tab::SFTPTabView* fileTabView(const QUuid& id) const;

 private:
  // ---- the toolbar ----
  void buildToolbar();
  void rebuildToolbarState();
  void runToolbarAction(ToolbarAction action);
  // ---- the detail column and its tab strip ----
  void refreshDetail();
  void refreshStrip();
  void showStripMenu(const corvanthel::tabs::StripRef& ref, const QPoint& at);
  void showCloseQuestion();
  void watchTab(corvanthel::terminal::TerminalTab* tab);
  void focusActiveTerminal();
  QWidget* fileTabViewFor(corvanthel::file_tab::SFTPTab& tab);
  void dropFileTabView(const QUuid& id);
  // ---- questions, alerts and sheets over the window ----
  void showLeaveQuestion();
  void showConnectError();
  void showResumePrompt();
  void showSheet();
  void showHostEditor(const SidebarSheet& sheet);

  void applyTheme();

  MainWindowServices services_;
  std::unique_ptr<MainWindowModel> model_;
  QToolBar* toolbar_ = nullptr;
  std::map<ToolbarAction, QAction*> actions_;
  QSplitter* split_ = nullptr;
  QWidget* sidebarColumn_ = nullptr;
  corvanthel::sidebar::SidebarView* sidebar_ = nullptr;
  corvanthel::tabs::StripView* strip_ = nullptr;
  QPointer<QMessageBox> connectAlert_;
  QPointer<QMenu> stripMenu_;
  QPointer<QMessageBox> closeQuestion_;
  QPointer<QMessageBox> resumePrompt_;
  QPointer<QDialog> sheetDialog_;
  QStackedWidget* detail_ = nullptr;
  corvanthel::tabs::EmptyStateView* emptyDetail_ = nullptr;
  QWidget* detailColumn_ = nullptr;
  corvanthel::tabs::ContentAreaView* content_ = nullptr;
  StatusBarView* status_ = nullptr;
  std::map<QUuid, QPointer<corvanthel::file_tab::SFTPTabView>> fileTabViews_;
  EditorPanes* editorPanes_ = nullptr;
  std::unique_ptr<LeaveQuestion> leave_;
  QPointer<QMessageBox> leaveBox_;
};

}  // namespace corvanthel::main_window
