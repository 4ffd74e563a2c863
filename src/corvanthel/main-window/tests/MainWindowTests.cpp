// The main window on Qt's offscreen platform, driven through its widgets over a real
// application model and vault.
#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolBar>
#include <QTest>
#include <QToolButton>
#include <QApplication>
#include <algorithm>
#include <future>
#include <cstdlib>
#include <optional>
#include <string>

#include "corvanthel/file-ops/ConnectionChooser.h"
#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-tab/PaneColumnView.h"
#include "corvanthel/file-tab/SFTPTab.h"
#include "corvanthel/file-tab/SFTPTabView.h"
#include "corvanthel/host-routing/HostKeyPromptBridge.h"
#include "corvanthel/main-window/FileTabs.h"
#include "corvanthel/main-window/MainWindow.h"
#include "corvanthel/main-window/StatusBarView.h"
#include "corvanthel/shell/tests/ShellTestSupport.h"
#include "corvanthel/sidebar/SidebarView.h"
#include "corvanthel/tabs/ContentAreaView.h"
#include "corvanthel/tabs/StripView.h"
#include "corvanthel/terminal/SessionsModel.h"
#include "corvanthel/terminal/TerminalTab.h"
#include "corvanthel/terminal/TrustSheet.h"
#include "terminal-view/TerminalView.h"
#include "corvanthel/widgets/IconTable.h"
#include "corvanthel/widgets/PlainToolTip.h"
#include "vault-store/VaultDatabase.h"
#include "vault-store/tests/VaultTestSupport.h"

namespace {

using corvanthel::main_window::MainWindow;
using corvanthel::main_window::MainWindowModel;
using corvanthel::main_window::ToolbarAction;

// Shared ground for the tests below: an unlocked model over a real vault, and the services a
// MainWindow is built from. Tests write rows straight into db(), call reloaded() so the window
// reads them, then check its widgets. Each window is a local of its test, so it is gone before
// these members are destroyed.
class MainWindowTest : public shelltest::ModelFixture {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests may take an unlocked
  // model and an open database as given.
  void SetUp() override {
    corvanthel::widgets::useBundledIconTheme();
    ASSERT_EQ(create(), std::nullopt);
    ASSERT_EQ(model_->phase(), corvanthel::shell::AppModel::Phase::unlocked);
  }

  // Builds a window and returns it after its first load, so a test can read counts and lists at
  // once. The window is sized but not shown; tests that need real geometry or focus call show()
  // themselves.
  std::unique_ptr<MainWindow> makeWindow(corvanthel::main_window::ForwardingHooks forwarding = {}) {
    corvanthel::main_window::MainWindowServices services{
        *model_, theme_, prefs_, sessions_, hostKeys_, std::move(forwarding)};
    services.revealFolder = [this](const QString& folder) { revealed_.push_back(folder); };
    auto window = std::make_unique<MainWindow>(std::move(services), model_->database());
    window->resize(1000, 640);
    reloaded(*window);
    return window;
  }

  // Waits for one load to finish. It returns void because ASSERT_TRUE needs that; a timeout fails
  // the test but returns only from this helper, not from its caller.
  void reloaded(MainWindow& window) {
    // A new window has its first load still under way, so asking for another is right only once it
    // is loaded.
    if (window.model().isLoaded()) window.model().reload();
    QSignalSpy done(&window.model(), &MainWindowModel::reloaded);
    // wait() runs the event loop and counts only signals that arrive while it waits, so this
    // relies on reloaded being emitted later from the loop and not inside reload().
    ASSERT_TRUE(done.wait(10000));
  }

  corvanthel::vault_store::VaultDatabase& db() { return *model_->database(); }

  std::vector<QString> revealed_;  // folders shown in the file manager
  // Declared before sessions_, which is handed this pool: members are destroyed in reverse order,
  // so the pool outlives the sessions that use it.
  QThreadPool pool_;
  corvanthel::host_routing::HostKeyPromptBridge hostKeys_;
  corvanthel::terminal::SessionsModel sessions_{{theme_, prefs_, pool_}};
};

TEST_F(MainWindowTest, EmptyVaultShowsTheFirstStepAndCounts) {
  auto window = makeWindow();
  EXPECT_TRUE(window->showsEmptyDetail());
  EXPECT_EQ(window->emptyDetail()->sentenceLabel()->text(), "Create a vault, then add a host");
  EXPECT_FALSE(window->emptyDetail()->symbolLabel()->pixmap().isNull());
  EXPECT_EQ(window->statusBarView()->leftText()->text(), "0 hosts · 0 keys");
  // isVisibleTo() asks whether the widget would show if the window did. The window is never shown
  // here, so plain isVisible() would be false whatever the status bar decided.
  EXPECT_FALSE(window->statusBarView()->dot()->isVisibleTo(window.get()));
  EXPECT_FALSE(window->statusBarView()->tunnelText()->isVisibleTo(window.get()));
  EXPECT_EQ(window->statusBarView()->autoLockText()->text(), "Auto-lock in 15m");
  EXPECT_EQ(window->statusBarView()->height(), corvanthel::main_window::StatusBarView::kHeight);
  QAction* newHost = window->toolbarAction(ToolbarAction::newHost);
  ASSERT_NE(newHost, nullptr);
  EXPECT_FALSE(newHost->isEnabled());
  // trigger() on a disabled QAction does nothing, so with no vault to hold a host the sheet stays
  // unset.
  newHost->trigger();
  EXPECT_FALSE(window->model().sheet());
}

// The status bar shows the forwarding service's running tunnels when told they changed.
TEST_F(MainWindowTest, StatusBarShowsTheRunningTunnels) {
  // Captured by reference, so the hook reports the current value each time it is called. It is
  // declared before the window so that it is still alive whenever the window asks.
  int running = 0;
  auto window = makeWindow({{}, {}, [&running] { return running; }});
  EXPECT_FALSE(window->statusBarView()->tunnelText()->isVisibleTo(window.get()));
  running = 2;
  // Changing the number tells the window nothing; this call makes it ask the hook again. The count
  // goes from 0, where the text is hidden, to 2, which reads "2 tunnels".
  window->refreshStatus();
  EXPECT_TRUE(window->statusBarView()->tunnelText()->isVisibleTo(window.get()));
  EXPECT_EQ(window->statusBarView()->tunnelText()->text(), "2 tunnels");
}

TEST_F(MainWindowTest, ListsFollowTheVaultAndTheToolbarFollowsTheLists) {
  auto window = makeWindow();
  // The vault goes in first because the host is filed under V1.
  ASSERT_TRUE(db().repository<corvanthel::vault_store::VaultRecord>().insert(vaulttest::vaultRecord("V1")));
  ASSERT_TRUE(db().repository<corvanthel::vault_store::HostRecord>().insert(vaulttest::hostRecord("H1", "V1")));
  ASSERT_TRUE(db().repository<corvanthel::vault_store::KeyRecord>().insert(vaulttest::keyRecord("K1")));
  reloaded(*window);
  EXPECT_EQ(window->statusBarView()->leftText()->text(), "1 hosts · 1 keys");
  EXPECT_EQ(window->emptyDetail()->sentenceLabel()->text(),
            "Double-click a host to connect, or Ctrl+Shift+T for a local terminal");
  QAction* newHost = window->toolbarAction(ToolbarAction::newHost);
  EXPECT_TRUE(newHost->isEnabled());
  newHost->trigger();
  // Stops the test here if no sheet was set, since the next lines dereference the optional. The
  // sheet must be there as soon as trigger() returns, as no event loop runs in between.
  ASSERT_TRUE(window->model().sheet());
  EXPECT_EQ(window->model().sheet()->id(), "new-host");
  EXPECT_FALSE(window->model().sheet()->vaultID) << "the toolbar preselects nothing";
}

TEST_F(MainWindowTest, ToolbarItemsWithAndWithoutAFingerprintReader) {
  // Set before the window is built, and a second window is built after the flag changes, so each
  // toolbar is made with the reader's state already decided.
  biometrics_.available = false;
  auto window = makeWindow();
  QStringList tips;
  for (QAction* action : window->toolbar()->actions()) tips << action->toolTip();
  // Compares the whole list, so order counts, and an extra or missing action fails as well as a
  // wrong text.
  EXPECT_EQ(tips, (QStringList{"New local terminal (Ctrl+Shift+T)", "New SFTP tab (local)",
                               "New host (Ctrl+Shift+N)", "Export / import / backups",
                               "Lock (Ctrl+Shift+L)"}));
  for (QAction* action : window->toolbar()->actions()) {
    EXPECT_FALSE(action->icon().isNull()) << action->toolTip().toStdString();
  }
  biometrics_.available = true;
  auto withReader = makeWindow();
  tips.clear();
  for (QAction* action : withReader->toolbar()->actions()) tips << action->toolTip();
  // Five actions without a reader plus one with it. The check also guards the index below: the new
  // action takes place 4, where Lock stood before.
  ASSERT_EQ(tips.size(), 6);
  EXPECT_EQ(tips[4], "Enable fingerprint");
  withReader->toolbarAction(ToolbarAction::security)->trigger();
  EXPECT_TRUE(withReader->model().showSecurity());
}

// The toolbar's transfer menu shows the backups folder, made first if it is missing.
TEST_F(MainWindowTest, ShowBackupsInTheFileManagerOpensTheBackupsFolder) {
  auto window = makeWindow();
  QAction* transfers = window->toolbarAction(ToolbarAction::transferMenu);
  ASSERT_NE(transfers, nullptr);
  ASSERT_NE(transfers->menu(), nullptr);
  const QList<QAction*> items = transfers->menu()->actions();
  // Menu items are found by their visible text, so rewording this entry means changing the test
  // too.
  auto show = std::find_if(items.begin(), items.end(), [](QAction* a) {
    return a->text() == QStringLiteral("Show Backups in file manager");
  });
  ASSERT_NE(show, items.end());
  (*show)->trigger();
  const auto folder = model_->supportDirectory() / "backups";
  ASSERT_EQ(revealed_.size(), 1u);
  // decodeName() turns the path's file-system bytes into a QString, the form in which the hook
  // received it.
  EXPECT_EQ(revealed_[0], QFile::decodeName(folder.c_str()));
  // The recording hook creates nothing, so a directory found here was made by the code under test.
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

// The sidebar marks the manager whose pane the content area shows, and none otherwise.
TEST_F(MainWindowTest, TheSidebarMarksTheManagerShown) {
  using corvanthel::sidebar::ManagerEntry;
  using corvanthel::tabs::ContentPane;
  auto window = makeWindow();
  struct Case {
    ContentPane pane;
    std::optional<ManagerEntry> marked;
  };
  // The sessions case comes last on purpose: a manager is marked by then, so expecting nullopt
  // also shows that the mark is cleared.
  const std::vector<Case> cases = {
      {ContentPane::keys(), ManagerEntry::keys},
      {ContentPane::forwarding(), ManagerEntry::forwarding},
      {ContentPane::knownHosts(), ManagerEntry::knownHosts},
      {ContentPane::sessions(), std::nullopt},
  };
  for (const Case& c : cases) {
    // A manager's tab is opened before its pane is selected; the sessions pane is no manager and
    // is only selected.
    if (c.pane.isManager()) window->model().openManager(c.pane);
    window->model().setPane(c.pane);
    EXPECT_EQ(window->sidebarView()->shownManager(), c.marked);
  }
}

TEST_F(MainWindowTest, ManagerPaneShowsTheDetailColumnAndLockLocks) {
  auto window = makeWindow();
  window->model().openManager(corvanthel::tabs::ContentPane::keys());
  EXPECT_FALSE(window->showsEmptyDetail());
  // The keys tab stays open while the sessions pane is selected with no session in it, so the
  // content area shows its own empty state instead of the window's empty detail.
  window->model().setPane(corvanthel::tabs::ContentPane::sessions());
  EXPECT_FALSE(window->showsEmptyDetail()) << "a manager tab keeps the strip and content";
  EXPECT_EQ(window->contentArea()->shownWidget(), window->contentArea()->emptyState());
  model_->requestExport();
  ASSERT_TRUE(window->model().sheet());
  EXPECT_EQ(window->model().sheet()->id(), "export-vault");
  // Locking is asked for while the export sheet is still set, and must take effect before
  // trigger() returns.
  window->toolbarAction(ToolbarAction::lock)->trigger();
  EXPECT_EQ(model_->phase(), corvanthel::shell::AppModel::Phase::locked);
}

}  // namespace

namespace {

// A connect sheet asked for while another is up replaces it; closing the first does not
// take the second request with it.
TEST_F(MainWindowTest, ASecondConnectSheetReplacesTheFirst) {
  auto window = makeWindow();
  corvanthel::vault_store::HostRecord first = vaulttest::hostRecord("H1", "V1");
  corvanthel::vault_store::HostRecord second = vaulttest::hostRecord("H2", "V1");
  window->model().setSheet(corvanthel::main_window::SidebarSheet::connect(first));
  // A QPointer turns null when the dialog is destroyed, which gives the wait below something to
  // watch without touching a dead object.
  QPointer<QDialog> firstSheet = window->sheetDialog();
  ASSERT_NE(firstSheet, nullptr);
  window->model().setSheet(corvanthel::main_window::SidebarSheet::connect(second));
  // Running the event loop until the first dialog is gone lets its late closing work happen before
  // the checks, which is when it could wipe out the second request.
  EXPECT_TRUE(QTest::qWaitFor([&] { return firstSheet.isNull(); }, 2000));
  ASSERT_TRUE(window->model().sheet().has_value());
  ASSERT_TRUE(window->model().sheet()->host.has_value());
  EXPECT_EQ(window->model().sheet()->host->id, "H2");
  ASSERT_NE(window->sheetDialog(), nullptr);
  EXPECT_TRUE(window->sheetDialog()->isVisible());
}

}  // namespace

namespace {

// Ten terminal tabs with long titles: the sidebar keeps its width, and every chip shows a
// whole-letter start of its title and "…", with its close glyph, inside the strip.
TEST_F(MainWindowTest, TenTerminalTabsKeepTheSidebarWidthAndElideTheirTitles) {
  // A plain shell starts and ends quicker than the account's own, ten times over.
  struct PlainShell {
    // Empty when SHELL was not set at all, so the destructor can tell "put the old value back"
    // from "remove the variable".
    std::optional<std::string> before;
    PlainShell() {
      // Copied into a string before setenv(), which may invalidate the pointer getenv() returned.
      if (const char* shell = ::getenv("SHELL")) before = shell;
      ::setenv("SHELL", "/bin/sh", 1);
    }
    // A destructor restores the variable on every way out of the test, including the early return
    // of a failed ASSERT.
    ~PlainShell() {
      if (before)
        ::setenv("SHELL", before->c_str(), 1);
      else
        ::unsetenv("SHELL");
    }
  } plainShell;
  auto window = makeWindow();
  window->resize(1280, 800);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  auto* sidebar = window->findChild<corvanthel::sidebar::SidebarView*>();
  ASSERT_NE(sidebar, nullptr);
  // Checked before any tab exists, so that the same check after ten tabs shows whether the strip
  // pushed the sidebar.
  EXPECT_EQ(sidebar->width(), MainWindow::kSidebarIdeal);

  for (int i = 0; i < 10; ++i) window->toolbarAction(ToolbarAction::openLocalTerminal)->trigger();
  ASSERT_EQ(sessions_.tabs().size(), 10u);
  for (std::size_t i = 0; i < sessions_.tabs().size(); ++i) {
    // Titles run from "bench server 1" to "bench server 10", long enough that ten chips cannot
    // show them whole.
    sessions_.rename(sessions_.tabs()[i]->id(), QStringLiteral("bench server %1").arg(i + 1));
  }
  // Every shell started (and so read the environment) before the strip is looked at.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return std::all_of(sessions_.tabs().begin(), sessions_.tabs().end(),
                           [](const auto& tab) { return tab->isConnected(); });
      },
      20000));

  EXPECT_EQ(sidebar->width(), MainWindow::kSidebarIdeal);
  corvanthel::tabs::StripView* strip = window->strip();
  ASSERT_EQ(strip->chips().size(), 10u);
  // -1 means no chip measured yet: the first chip sets the width and the rest must equal it.
  int chipWidth = -1;
  for (const corvanthel::tabs::StripChip& chip : strip->chips()) {
    QWidget* widget = strip->chipWidget(chip.ref);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isVisible());
    EXPECT_LE(widget->geometry().right(), strip->width()) << chip.title.toStdString();
    if (chipWidth < 0) chipWidth = widget->width();
    EXPECT_EQ(widget->width(), chipWidth) << "chips shrink evenly";
    EXPECT_EQ(corvanthel::widgets::shownToolTipText(widget->toolTip()), chip.title);
    QString shown;
    // A chip may hold labels without text, so those are passed over and the last label with text
    // is taken as the title.
    for (auto* label : widget->findChildren<QLabel*>()) {
      if (!label->text().isEmpty()) shown = label->text();
    }
    ASSERT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
    // chopped(1) drops the "…", which is one QChar. A chip showing "bench se…" leaves "bench se",
    // a start of "bench server 1"; a letter cut or changed would not match.
    EXPECT_TRUE(chip.title.startsWith(shown.chopped(1))) << shown.toStdString();
    auto* close = widget->findChild<QToolButton*>();
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(widget->rect().contains(close->geometry())) << chip.title.toStdString();
  }
}

}  // namespace

// A pane's chooser on screen follows the vault: a host saved or deleted while it shows
// appears in or leaves its list without the chooser being shown again.
TEST_F(MainWindowTest, AChooserOnScreenFollowsTheSavedHosts) {
  using corvanthel::vault_store::HostRecord;
  using corvanthel::vault_store::VaultRecord;
  // Written before the window is made, so its first load already includes H1.
  ASSERT_TRUE(db().repository<VaultRecord>().insert(vaulttest::vaultRecord("V1")));
  ASSERT_TRUE(db().repository<HostRecord>().insert(vaulttest::hostRecord("H1", "V1")));
  auto window = makeWindow();
  window->show();
  window->model().openLocalFileTab();
  ASSERT_EQ(window->model().fileTabs().tabs().size(), 1u);
  auto& tab = *window->model().fileTabs().tabs().front();
  auto* view = window->fileTabView(tab.id());
  ASSERT_NE(view, nullptr);
  // Clears the right pane so that it shows its chooser, which the test then waits to see on
  // screen.
  tab.right().reset();
  auto* chooser = view->column(corvanthel::file_tab::Side::right)->chooser();
  ASSERT_TRUE(QTest::qWaitFor([&] { return chooser->isVisible(); }, 5000));
  // Reads the chooser's hosts afresh on each call, so the same check serves after every reload.
  auto labels = [&] {
    std::vector<std::string> out;
    for (const HostRecord& host : chooser->hosts()) out.push_back(host.label);
    return out;
  };
  EXPECT_EQ(labels(), (std::vector<std::string>{"Host H1"}));

  ASSERT_TRUE(db().repository<HostRecord>().insert(vaulttest::hostRecord("H2", "V1")));
  reloaded(*window);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Host H1", "Host H2"}));
  // Rows count from 0, so row 1 is the second host. Once H1 is deleted, H2 moves up to row 0 and
  // row 1 must be null.
  ASSERT_NE(chooser->hostRow(1), nullptr);

  ASSERT_TRUE(db().repository<HostRecord>().remove("H1"));
  reloaded(*window);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Host H2"}));
  EXPECT_EQ(chooser->hostRow(1), nullptr);
}

// "Trust and connect" gives the keyboard back to the terminal the question was for, not
// to the sidebar's search field behind the closing sheet.
TEST_F(MainWindowTest, AfterTheTrustSheetTheKeyboardGoesToTheTerminal) {
  // Declared before the window, which gets a pointer to it, so it is destroyed after the window.
  // The services are built by hand here because makeWindow() sets no presenter.
  corvanthel::terminal::TrustSheetPresenter trustSheets(hostKeys_, theme_);
  corvanthel::main_window::MainWindowServices services{*model_, theme_, prefs_, sessions_,
                                                       hostKeys_, {}};
  services.trustSheets = &trustSheets;
  MainWindow window(std::move(services), model_->database());
  window.resize(1100, 700);
  window.show();
  // Focus moves only count for the active window, so the window is made active and waited for
  // before any focus is set.
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto& tab = sessions_.open(QStringLiteral("web"), corvanthel::terminal::LocalSource{},
                             std::nullopt, std::nullopt, QUuid::createUuid());
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab.view()->isVisible(); }, 5000));
  // Puts the focus away from the terminal first; otherwise it might already be there and the final
  // check would prove nothing.
  window.sidebarView()->searchField()->setFocus();

  // The question is asked on another thread because it waits for the user's answer, while this
  // thread must keep running the event loop that shows the sheet and takes the click.
  auto answer = std::async(std::launch::async, [prompt = hostKeys_.prompt()] {
    return prompt->askNewKey("web1.example.test", 22, "ssh-ed25519", "SHA256:abc");
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return trustSheets.sheet() != nullptr; }, 5000));
  trustSheets.sheet()->trustButton()->click();
  // get() waits for the asking thread to finish; true is the answer the trust button gave.
  EXPECT_TRUE(answer.get());
  // The window's focus widget: the one the keyboard reaches while the window is active.
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.focusWidget() == tab.view(); }, 5000))
      << "focus is on "
      << (window.focusWidget() ? window.focusWidget()->metaObject()->className() : "nothing");
  EXPECT_NE(window.focusWidget(), window.sidebarView()->searchField());
  // Ends the session while the window is still alive. The tab reference must not be used after
  // this.
  sessions_.close(tab.id());
}
