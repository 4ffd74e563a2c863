/*
 * Keeps the main window's state and announces changes by signal. start() gives the database to the
 * forwarding hooks and calls reload(), which reads the vault lists on a worker and applies them in
 * the reply. The setters return early when nothing would change, so listeners may call them from
 * their own handlers without looping.
 */
#include "Corvanthel/main-window/MainWindowModel.h"

#include <algorithm>

#include "Corvanthel/shell/BackgroundWork.h"
#include "vault-store/VaultDatabase.h"

namespace mainwindow {

MainWindowModel::MainWindowModel(Dependencies deps, QObject* parent)
    : QObject(parent),
      deps_(std::move(deps)),
      replies_(std::make_shared<shell::ReplyChannel>(this)) {
  // A single thread, so overlapping reloads read one after another.
  workers_.setMaxThreadCount(1);
}

MainWindowModel::~MainWindowModel() {
  // Replies capture this, so the channel closes before the wait; the wait then holds destruction
  // until a read still running has ended.
  replies_->close();
  workers_.waitForDone();
}

void MainWindowModel::start() {
  if (deps_.forwarding.setDatabase) deps_.forwarding.setDatabase(deps_.database);
  if (deps_.forwarding.reconcile) deps_.forwarding.reconcile();
  reload();
}

void MainWindowModel::reload() {
  if (!deps_.database) return;
  // The worker's copy of the shared pointer keeps the database alive for the whole read.
  shell::runInBackground(
      workers_, replies_, [database = deps_.database] { return readVaultLists(*database); },
      [this](VaultLists lists) {
        // New lists first, then the reconcile, then the signal, so a listener to reloaded() finds
        // both done.
        applyLists(std::move(lists));
        if (deps_.forwarding.reconcile) deps_.forwarding.reconcile();
        emit reloaded();
      });
}

void MainWindowModel::applyLists(VaultLists lists) {
  lists_ = std::move(lists);
  loaded_ = true;
  emit listsChanged();
}

void MainWindowModel::setSheet(std::optional<SidebarSheet> sheet) {
  // Worked out before the move below empties the argument. A sheet with the same id replaces the
  // stored one silently.
  const bool same = sheet && sheet_ && sheet->id() == sheet_->id();
  if (!sheet && !sheet_) return;
  sheet_ = std::move(sheet);
  if (!same) emit sheetChanged();
}

void MainWindowModel::requestNewHost() {
  if (lists_.vaults.empty()) return;
  setSheet(SidebarSheet::newHost(std::nullopt, std::nullopt));
}

void MainWindowModel::setPane(const tabs::ContentPane& pane) {
  if (pane == pane_) return;
  pane_ = pane;
  emit paneChanged();
}

void MainWindowModel::openManager(const tabs::ContentPane& pane) {
  if (!pane.isManager()) return;
  if (std::find(openManagers_.begin(), openManagers_.end(), pane) == openManagers_.end()) {
    openManagers_.push_back(pane);
    emit openManagersChanged();
  }
  setPane(pane);
}

void MainWindowModel::closeManagerPane(const tabs::ContentPane& pane) {
  const auto before = openManagers_.size();
  std::erase(openManagers_, pane);
  if (openManagers_.size() != before) emit openManagersChanged();
  if (pane_ == pane) setPane(tabs::ContentPane::sessions());
}

void MainWindowModel::setConnectError(std::optional<QString> message) {
  if (message == connectError_) return;
  connectError_ = std::move(message);
  emit connectErrorChanged();
}

void MainWindowModel::setShowSecurity(bool show) {
  if (show == showSecurity_) return;
  showSecurity_ = show;
  emit showSecurityChanged();
}

void MainWindowModel::syncStripOrder(const std::vector<tabs::StripRef>& live) {
  const tabs::StripRefSet alive = tabs::makeStripRefSet(live);
  auto dead = [&](const tabs::StripRef& ref) { return alive.count(ref) == 0; };
  bool changed = std::erase_if(tabOrder_, dead) > 0;
  // The erase stands left of the || so that it runs even when the tab order has already changed.
  changed = std::erase_if(pinnedOrder_, dead) > 0 || changed;
  const tabs::StripRefSet known = tabs::makeStripRefSet(tabOrder_);
  for (const auto& ref : live) {
    if (known.count(ref) == 0) {
      tabOrder_.push_back(ref);
      changed = true;
    }
  }
  if (changed) emit stripOrderChanged();
}

}  // namespace mainwindow
