/*
 * Owns the window's file-manager tabs and the connection attempts made for them. create() builds
 * and wires a tab, then its panes get the local disk through openLocalSide() or a saved host
 * through connect(). Attempts wait in attempts_ beside the id of their tab; forgetAttempt() takes
 * off one that has answered, and close() erases those of the tab it removes. Answers may come
 * after a tab is gone, so the callbacks hold QPointers and check them first. A tab reference stays
 * good until the tab is closed, because the list holds tabs by unique_ptr.
 */
#include "corvanthel/main-window/FileTabs.h"

#include <QPointer>
#include <algorithm>

#include "corvanthel/file-routing/LocalSide.h"
#include "corvanthel/file-tab/SFTPConsole.h"

namespace corvanthel::main_window {

using file_tab::PaneLink;
using file_tab::SFTPTab;
using file_tab::Side;

FileTabs::FileTabs(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

// Attempts go first, so none answers into a tab being closed; each tab stops its queue
// and closes its connections off this thread.
FileTabs::~FileTabs() {
  attempts_.clear();
  for (auto& tab : tabs_) tab->close();
}

SFTPTab* FileTabs::find(const QUuid& id) const {
  for (const auto& tab : tabs_)
    if (tab->id() == id) return tab.get();
  return nullptr;
}

SFTPTab& FileTabs::create(const QUuid& id) {
  auto tab = std::make_unique<SFTPTab>(
      std::make_unique<file_pane::PaneModel>("left", services_.panes),
      std::make_unique<file_pane::PaneModel>("right", services_.panes), id);
  SFTPTab& made = *tab;
  made.setOnMutate([this] { emit tabMutated(); });
  QObject::connect(&made, &SFTPTab::labelChanged, this, &FileTabs::titlesChanged);
  QObject::connect(&made, &SFTPTab::customNameChanged, this, &FileTabs::titlesChanged);
  // Both panes report through the same signal, so a listener learns that something changed but not
  // where, and has to read the panes again.
  for (file_pane::PaneModel* pane : {&made.left(), &made.right()}) {
    QObject::connect(pane, &file_pane::PaneModel::providerChanged, this,
                     &FileTabs::connectionsChanged);
    QObject::connect(pane, &file_pane::PaneModel::failedMessageChanged, this,
                     &FileTabs::connectionsChanged);
    QObject::connect(pane, &file_pane::PaneModel::connectingLabelChanged, this,
                     &FileTabs::connectionsChanged);
  }
  // The push may move the vector's storage, yet `made` stays valid since the tab itself lives on
  // the heap. tabsChanged follows the push, so a listener already finds the tab in the list.
  tabs_.push_back(std::move(tab));
  emit tabsChanged();
  return made;
}

void FileTabs::openLocalSide(SFTPTab& tab, Side side) {
  auto provider = file_routing::openLocalSide();
  if (!provider) return;
  file_pane::PaneModel& pane = tab.pane(side);
  // The host id and failure text of an earlier use are cleared before attaching, so nothing of a
  // remote host stays on a local pane.
  pane.setResumeHostId(std::nullopt);
  pane.setConnectingLabel(QString::fromUtf8(file_routing::kLocalConnectingLabel));
  pane.setFailedMessage(std::nullopt);
  QPointer<SFTPTab> guarded(&tab);
  pane.attach(provider, std::nullopt, [guarded, side] {
    if (!guarded) return;
    guarded->pane(side).setConnectingLabel(std::nullopt);
    // Focus moves for the left side alone; a right pane opened this way just loses its connecting
    // label.
    if (side != Side::left) return;
    guarded->setActiveSide(Side::left);
    guarded->bumpFocus();
    guarded->ensureActiveCursor();
  });
}

SFTPTab& FileTabs::restore(const QUuid& id, std::optional<QString> customName) {
  SFTPTab& tab = create(id);
  if (customName) tab.setCustomName(std::move(customName));
  return tab;
}

SFTPTab& FileTabs::openLocal() {
  SFTPTab& tab = create();
  // The right pane waits in its chooser for the user to pick a place.
  openLocalSide(tab, Side::left);
  return tab;
}

SFTPTab& FileTabs::openHost(const vault_store::HostRecord& host) {
  SFTPTab& tab = create();
  openLocalSide(tab, Side::left);
  file_pane::PaneModel& right = tab.right();
  const QString label = QString::fromStdString(host.label);
  right.setConnectingLabel(label);
  right.setFailedMessage(std::nullopt);
  // Set before the attempt starts, so the pane carries the host's id even when connecting fails.
  right.setResumeHostId(host.id);
  QPointer<file_pane::PaneModel> pane(&right);
  QPointer<SFTPTab> guarded(&tab);
  connect(tab, host, [pane, guarded, host](file_tab::PaneLinkResult link) {
    if (!pane || !guarded) return;
    if (!link) {
      pane->setConnectingLabel(std::nullopt);
      // The reason comes from the attempt, while the message is built from the host record alone.
      pane->setFailedReason(link.error());
      pane->setFailedMessage(QString::fromStdString(file_routing::paneFailureText(host)));
      return;
    }
    // The tab and the pane both know the session before attach starts. The connecting label stays
    // up until the attach callback runs.
    guarded->registerSession(link->session);
    pane->setRemoteSession(link->session);
    pane->attach(link->provider, std::nullopt, [pane] {
      if (!pane) return;
      pane->setConnectingLabel(std::nullopt);
      pane->setFailedMessage(std::nullopt);
    });
  });
  return tab;
}

void FileTabs::connect(SFTPTab& tab, const vault_store::HostRecord& host,
                       std::function<void(file_tab::PaneLinkResult)> done) {
  QPointer<SFTPTab> guarded(&tab);
  auto log = [guarded](const std::string& line) {
    if (guarded) guarded->console().log(QString::fromStdString(line), file_tab::ConsoleLevel::info);
  };
  // Set once the attempt exists, so it can be forgotten when it ends.
  auto self = std::make_shared<file_routing::PaneConnectAttempt*>(nullptr);
  // The attempt is forgotten before the tab is checked, because it must leave attempts_ even when
  // the tab is gone. In that case `done` is not called, so callers can't count on an answer.
  auto finished = [this, guarded, self,
                   done = std::move(done)](file_routing::PaneConnectResult result) {
    if (*self) forgetAttempt(*self);
    if (!guarded) return;
    if (auto* connection = std::get_if<file_routing::PaneConnection>(&result)) {
      done(PaneLink{connection->provider, connection->session});
    } else {
      done(base::fail(QString::fromStdString(file_routing::failureReason(
          std::get<file_routing::PaneConnectError>(result).consoleLine))));
    }
  };
  // The lists are read anew for each attempt, so it sees the vault as it is when connecting
  // starts. Without a lists function the route gets empty lists.
  auto attempt = file_routing::connectPane(
      host, services_.lists ? services_.lists() : file_routing::PaneLists{}, services_.connect,
      std::move(log), std::move(finished));
  *self = attempt.get();
  // Filed under the tab's id, by which close() finds the attempts to give up.
  attempts_.push_back({tab.id(), std::move(attempt)});
}

void FileTabs::connectDetached(const vault_store::HostRecord& host,
                               std::function<void(file_tab::PaneLinkResult)> done) {
  auto self = std::make_shared<file_routing::PaneConnectAttempt*>(nullptr);
  auto finished = [this, self, done = std::move(done)](file_routing::PaneConnectResult result) {
    if (*self) forgetAttempt(*self);
    if (auto* connection = std::get_if<file_routing::PaneConnection>(&result)) {
      done(PaneLink{connection->provider, connection->session});
    } else {
      done(base::fail(QString::fromStdString(file_routing::failureReason(
          std::get<file_routing::PaneConnectError>(result).consoleLine))));
    }
  };
  auto attempt = file_routing::connectPane(
      host, services_.lists ? services_.lists() : file_routing::PaneLists{}, services_.connect,
      [](const std::string&) {}, std::move(finished));
  *self = attempt.get();
  // Filed under the null id instead of a tab's, so closing a tab leaves this attempt running.
  attempts_.push_back({QUuid(), std::move(attempt)});
}

void FileTabs::forgetAttempt(file_routing::PaneConnectAttempt* attempt) {
  // Destroyed later: the attempt is inside its own completion now.
  for (auto it = attempts_.begin(); it != attempts_.end(); ++it) {
    if (it->attempt.get() != attempt) continue;
    // release() comes before the erase, which would otherwise delete the object at once, in the
    // middle of its own callback.
    it->attempt.release()->deleteLater();
    attempts_.erase(it);
    return;
  }
}

file_tab::ConnectHost FileTabs::connector() {
  // The function may outlive this object. A call made after that does nothing, and `done` is never
  // invoked.
  return [self = QPointer<FileTabs>(this)](SFTPTab& tab, const vault_store::HostRecord& host,
                                           std::function<void(file_tab::PaneLinkResult)> done) {
    if (self) self->connect(tab, host, std::move(done));
  };
}

void FileTabs::close(const QUuid& id) {
  const auto found =
      std::find_if(tabs_.begin(), tabs_.end(), [&](const auto& tab) { return tab->id() == id; });
  if (found == tabs_.end()) return;
  // Its connections under way are given up (whatever they made is closed).
  std::erase_if(attempts_, [&](const Attempt& attempt) { return attempt.tab == id; });
  // The tab leaves the list but lives on in this local until the function ends. During tabClosing
  // find(id) already gives null, while whatever shows the tab can still let go of a living object.
  std::unique_ptr<SFTPTab> tab = std::move(*found);
  tabs_.erase(found);
  emit tabClosing(id);
  tab->close();
  emit tabsChanged();
}

}  // namespace corvanthel::main_window
