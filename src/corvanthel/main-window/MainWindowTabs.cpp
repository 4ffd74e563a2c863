// The detail column and its tab strip: what the column shows, the strip's chips, menu
// and close question, the file-manager tab views made on first show, and the terminal
// tabs watched for their state.
#include <QMenu>
#include <QMessageBox>
#include <QStackedWidget>

#include "corvanthel/file-tab/SFTPTabView.h"
#include "corvanthel/main-window/EditorPanes.h"
#include "corvanthel/main-window/EditorTabs.h"
#include "corvanthel/main-window/FileTabs.h"
#include "corvanthel/main-window/MainWindow.h"
#include "corvanthel/main-window/TabStrip.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/sidebar/SidebarView.h"
#include "corvanthel/tabs/CloseQuestionBox.h"
#include "corvanthel/tabs/ContentAreaView.h"
#include "corvanthel/tabs/StripMenuView.h"
#include "corvanthel/tabs/StripView.h"
#include "corvanthel/terminal/CopyModeHint.h"
#include "corvanthel/terminal/SessionsModel.h"
#include "terminal-view/TerminalView.h"

namespace corvanthel::main_window {

// Reads the stack's current page, so the answer reflects the last refreshDetail, not changes in
// the model since then.
bool MainWindow::showsEmptyDetail() const { return detail_->currentWidget() == emptyDetail_; }

namespace {

// The sidebar's manager row of the pane shown, if it is a manager's.
std::optional<corvanthel::sidebar::ManagerEntry> managerEntryOf(
    const corvanthel::tabs::ContentPane& pane) {
  using Kind = corvanthel::tabs::ContentPane::Kind;
  // The default takes in the terminal, file and editor panes; refreshDetail then hands the sidebar
  // an empty value in place of a manager row.
  switch (pane.kind) {
    case Kind::keys: return corvanthel::sidebar::ManagerEntry::keys;
    case Kind::forwarding: return corvanthel::sidebar::ManagerEntry::forwarding;
    case Kind::knownHosts: return corvanthel::sidebar::ManagerEntry::knownHosts;
    default: return std::nullopt;
  }
}

}  // namespace

// Redraws the column in one pass from the session list and the model. The page, terminal layers,
// editor and file view are put in place first, because showContent then picks among them; the
// chips come last.
void MainWindow::refreshDetail() {
  const auto& tabsOpen = services_.sessions.tabs();
  const bool noVaults = model_->lists().vaults.empty();
  emptyDetail_->setNoVaults(noVaults);
  const auto& editors = model_->editorTabs();
  // With no terminals, one manager, two file tabs and no editors this is {0, 1, 2, 0}. The casts
  // are spelled out because braces refuse a silent narrowing from an unsigned size.
  const corvanthel::tabs::OpenTabCounts counts{
      static_cast<int>(tabsOpen.size()), static_cast<int>(model_->openManagers().size()),
      static_cast<int>(model_->fileTabs().tabs().size()), static_cast<int>(editors.tabs().size())};
  // The cast gives both arms of the conditional one pointer type.
  detail_->setCurrentWidget(corvanthel::tabs::detailShowsEmptyState(counts)
                                ? static_cast<QWidget*>(emptyDetail_)
                                : detailColumn_);
  std::vector<corvanthel::tabs::TerminalLayer> layers;
  for (const auto& tab : tabsOpen) layers.push_back({tab->id(), tab->view()});
  content_->setTerminalLayers(layers);
  const auto& pane = model_->pane();
  sidebar_->setShownManager(managerEntryOf(pane));
  // The pane's kind is not enough: its id must still name an open editor, or the editor panes
  // would be asked to show one that is gone.
  const bool editorShown =
      pane.kind == corvanthel::tabs::ContentPane::Kind::editor && editors.find(pane.id) != nullptr;
  if (editorShown) editorPanes_->show(pane.id);
  corvanthel::file_tab::SFTPTab* shownFileTab = nullptr;
  if (pane.kind == corvanthel::tabs::ContentPane::Kind::sftp)
    shownFileTab = model_->fileTabs().find(pane.id);
  // Only the file tab being shown gets its view built; for another kind of pane, or an id that is
  // not found, the content area gets null.
  content_->setFileTabView(shownFileTab ? fileTabViewFor(*shownFileTab) : nullptr);
  // The two flags say whether the pane's tab was really found, so paneContent can tell a live file
  // or editor pane from one whose id no longer resolves.
  content_->showContent(
      corvanthel::tabs::paneContent(pane, counts.terminals, shownFileTab != nullptr, editorShown),
      services_.sessions.activeTabID(), noVaults);
  refreshStrip();
}

// Built when it opens, so that what it offers is the tab's state now; it does not block.
void MainWindow::showStripMenu(const corvanthel::tabs::StripRef& ref, const QPoint& at) {
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  corvanthel::tabs::fillStripMenu(*menu, model_->strip().menu(ref),
                                  [this, ref](corvanthel::tabs::StripMenuAction action) {
                                    // The ref is captured by value, since popup returns at once
                                    // and the choice arrives after this call has ended.
                                    model_->strip().runMenuAction(ref, action);
                                  });
  stripMenu_ = menu;
  menu->popup(at);
}

// Shown exactly while the strip has a question pending; a newer question replaces it.
void MainWindow::showCloseQuestion() {
  const auto& request = model_->strip().closeRequest();
  // The box carries its request's id as a property. If request A is on screen and A is still
  // pending, the box stays; if B is pending or nothing is, it closes.
  if (closeQuestion_ && (!request || closeQuestion_->property("request") != request->id)) {
    closeQuestion_->close();
    // Cleared by hand because a closed box may not be destroyed yet; the check below would
    // otherwise take it for a live one and B would not be shown.
    closeQuestion_ = nullptr;
  }
  if (!request || closeQuestion_) return;
  // Copied so that the answer names the question this box asked, even if the strip has moved on to
  // another request by then.
  const QUuid id = request->id;
  closeQuestion_ = corvanthel::tabs::showCloseQuestion(
      this, request->text, [this, id](corvanthel::tabs::CloseAnswer answer) {
        model_->strip().answerClose(id, answer);
      });
  closeQuestion_->setProperty("request", id);
}

void MainWindow::refreshStrip() { strip_->setChips(model_->strip().chips()); }

// The reference points into the map: a first lookup creates an empty slot, and the assignment
// below fills it. Later calls for the same tab id return the same view, so its state survives
// switching tabs.
QWidget* MainWindow::fileTabViewFor(corvanthel::file_tab::SFTPTab& tab) {
  auto& view = fileTabViews_[tab.id()];
  if (!view) {
    // The host list is passed as a function, so the view gets the hosts as they are when it asks,
    // not as they were when it was built.
    view = new corvanthel::file_tab::SFTPTabView(
        tab, services_.theme,
        [this] { return corvanthel::tabs::browsableHosts(model_->lists().hosts); },
        model_->fileTabs().connector(), content_);
    view->setOpenEditor([this](std::shared_ptr<file_transfer::FileProvider> provider,
                               const std::string& path, bool readOnly,
                               std::optional<QString> resumeHostId,
                               std::optional<corvanthel::file_tab::EditorReturn> onReturn) {
      model_->openEditorTab(std::move(provider), path, readOnly, std::move(resumeHostId),
                            std::move(onReturn));
    });
  }
  return view;
}

// The view is deleted at once, and its slot goes with it so the map keeps no dead entry. An id
// whose view was never built is ignored.
void MainWindow::dropFileTabView(const QUuid& id) {
  const auto found = fileTabViews_.find(id);
  if (found == fileTabViews_.end()) return;
  delete found->second.data();
  fileTabViews_.erase(found);
}

// Uses find, not the index operator, so a lookup neither builds a view nor leaves an empty slot.
corvanthel::file_tab::SFTPTabView* MainWindow::fileTabView(const QUuid& id) const {
  const auto found = fileTabViews_.find(id);
  return found == fileTabViews_.end() ? nullptr : found->second.data();
}

// Call once per tab for a window: connections to a lambda are not deduplicated, so a second call
// would redraw twice for each signal. The window is their context, so they end with it even when
// the tab lives on.
void MainWindow::watchTab(corvanthel::terminal::TerminalTab* tab) {
  // The hint lives on the view, which outlives this window: one per view.
  if (!tab->view()->findChild<corvanthel::terminal::CopyModeHintOverlay*>()) {
    new corvanthel::terminal::CopyModeHintOverlay(tab->controller(), services_.theme,
                                                  services_.prefs, tab->view());
  }
  auto changed = [this] {
    refreshStrip();
    refreshStatus();
  };
  connect(tab, &corvanthel::terminal::TerminalTab::connectedChanged, this, changed);
  connect(tab, &corvanthel::terminal::TerminalTab::titleChanged, this, changed);
  connect(&tab->controller(), &corvanthel::terminal::TerminalController::connectedChanged, this,
          changed);
}

// Does nothing while another pane is shown, so the keyboard focus is not pulled to a terminal
// behind it.
void MainWindow::focusActiveTerminal() {
  if (model_->pane() != corvanthel::tabs::ContentPane::sessions()) return;
  if (auto* tab = services_.sessions.activeTab()) tab->controller().focus();
}

}  // namespace corvanthel::main_window
