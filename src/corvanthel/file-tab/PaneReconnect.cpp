/*
 * Connects a pane to its saved host again and hands the transfer queue over to the new provider.
 * reconnectPane and reconnectAndRetry choose the pane, host and path, then both go through
 * connectAgain. That marks the pane as connecting, asks ConnectHost for a link, attaches the
 * provider, runs `attached` and closes the replaced session, in that order. The later steps run in
 * callbacks, so they hold the pane and tab through QPointer and give up when either has gone.
 */
#include "corvanthel/file-tab/PaneReconnect.h"

#include <QPointer>

#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-tab/SFTPConsole.h"
#include "corvanthel/file-tab/SFTPTab.h"
#include "corvanthel/shell/RecordQueries.h"

namespace corvanthel::file_tab {

namespace {

// The left pane is tried first, so it wins when both show the same origin. A pane without a
// provider is passed over.
file_pane::PaneModel* paneWithOrigin(SFTPTab& tab, const std::string& origin) {
  for (file_pane::PaneModel* pane : {&tab.left(), &tab.right()}) {
    if (pane->provider() && pane->provider()->origin() == origin) return pane;
  }
  return nullptr;
}

}  // namespace

namespace {

const vault_store::HostRecord* savedHostOf(const file_pane::PaneModel& pane,
                                          const std::vector<vault_store::HostRecord>& hosts) {
  if (!pane.resumeHostId()) return nullptr;
  return shell::recordWithId(hosts, *pane.resumeHostId());
}

// Runs the attempt's `finished` once, from whichever end comes first.
struct AttemptEnd {
  explicit AttemptEnd(std::function<void()> finished) : finished(std::move(finished)) {}
  // `finished` is emptied before it is called, so a second end(), even one made from inside the
  // callback, does nothing.
  void end() {
    QObject::disconnect(watch);
    if (auto once = std::exchange(finished, nullptr)) once();
  }
  std::function<void()> finished;
  QMetaObject::Connection watch;
};

void cannotResolve(SFTPTab& tab) {
  tab.console().log(
      QObject::tr("Couldn't resolve the host to reconnect — try reconnecting the pane manually."),
      ConsoleLevel::error);
}

}  // namespace

bool connectAgain(
    SFTPTab& tab, file_pane::PaneModel& pane, const vault_store::HostRecord& host,
    const ConnectHost& connect, std::optional<std::string> path,
    std::function<void(SFTPTab&, std::shared_ptr<file_transfer::FileProvider>)> attached,
    std::function<void()> finished) {
  // Tested before anything changes: on false the pane is untouched and `finished` has not run.
  if (pane.connectingLabel() || tab.isClosed()) return false;
  const QString label = QString::fromStdString(host.label);
  // Besides being shown, the label is the mark that turns away a second attempt, so it has to be
  // set before `connect` is called and cleared on each path that leaves the pane usable.
  pane.setConnectingLabel(label);
  pane.setFailedMessage(std::nullopt);
  // Kept until the new connection shows: a failed attempt leaves the pane as it was.
  std::weak_ptr<file_transfer::RemoteSession> previous = pane.remoteSession();
  QPointer<file_pane::PaneModel> guarded(&pane);
  QPointer<SFTPTab> guardedTab(&tab);
  // The attempt ends once, whichever way; a tab closed meanwhile (whose connection
  // attempts are given up unanswered) ends it too, so whoever waits for it goes on.
  auto ends = std::make_shared<AttemptEnd>(std::move(finished));
  ends->watch = QObject::connect(&tab, &SFTPTab::closed, [ends] { ends->end(); });
  connect(tab, host, [guarded, guardedTab, label, path, attached, ends,
                      previous](PaneLinkResult link) {
    if (!guarded || !guardedTab) return ends->end();
    if (!link || !link->provider) {
      // A link error also gives the pane a reason; a link that came without a provider gives only
      // the general message.
      guarded->setConnectingLabel(std::nullopt);
      if (!link) guarded->setFailedReason(link.error());
      guarded->setFailedMessage(QObject::tr("Couldn't reconnect to %1.").arg(label));
      return ends->end();
    }
    // A tab closed meanwhile takes nothing more: the connection is closed at once.
    if (guardedTab->isClosed()) {
      guardedTab->registerSession(link->session);
      return ends->end();
    }
    guardedTab->registerSession(link->session);
    // This replaces the pane's session, which is why `previous` was read before the attempt began.
    guarded->setRemoteSession(link->session);
    auto provider = link->provider;
    guarded->attach(provider, path, [guarded, guardedTab, provider, attached, ends, previous,
                                     session = link->session] {
      // The pane or tab may also have gone while the provider was being attached, so both are
      // tested again.
      if (!guarded || !guardedTab) return ends->end();
      guarded->setConnectingLabel(std::nullopt);
      guarded->setFailedMessage(std::nullopt);
      // `attached` comes before the old session is closed, so jobs are moved while their former
      // connection is still there. The comparison with `session` keeps a connection that was
      // handed back unchanged from being closed as its own predecessor.
      if (attached) attached(*guardedTab, provider);
      if (auto old = previous.lock(); old && old != session) guardedTab->closeReplacedSession(old);
      ends->end();
    });
  });
  return true;
}

void reconnectPane(SFTPTab& tab, bool rightSide, const std::vector<vault_store::HostRecord>& hosts,
                   const ConnectHost& connect, std::function<void()> finished) {
  file_pane::PaneModel& pane = rightSide ? tab.right() : tab.left();
  const vault_store::HostRecord* host = savedHostOf(pane, hosts);
  auto skipped = [&finished] {
    if (finished) finished();
  };
  // connectAgain would refuse the last two cases without running `finished`, so they are caught
  // here, where the caller is still told.
  if (!host || !connect || pane.connectingLabel() || tab.isClosed()) return skipped();
  // A pane showing a local folder stays there even when it has a resume host id.
  if (pane.provider() && file_pane::PaneModel::isLocalProvider(*pane.provider())) return skipped();
  std::optional<std::string> path;
  std::optional<std::string> origin;
  if (pane.provider()) {
    path = pane.path();
    // Taken now because the pane's provider will be the new one by the time the jobs are moved.
    origin = pane.provider()->origin();
  }
  // The queue's jobs of the same server go to the new connection (the interrupted ones
  // wait for "Reconnect & retry").
  connectAgain(
      tab, pane, *host, connect, path,
      [origin, label = QString::fromStdString(host->label)](
          SFTPTab& tab, std::shared_ptr<file_transfer::FileProvider> provider) {
        tab.moveTransfersTo(std::move(provider), origin, label, false);
      },
      std::move(finished));
}

void reconnectAndRetry(SFTPTab& tab, const std::vector<vault_store::HostRecord>& hosts,
                       const ConnectHost& connect, const std::string& origin) {
  file_pane::PaneModel* pane = paneWithOrigin(tab, origin);
  const vault_store::HostRecord* host = pane ? savedHostOf(*pane, hosts) : nullptr;
  // A host is only found through a pane, so past this line `pane` is not null.
  if (!host || !connect) return cannotResolve(tab);
  const QString label = QString::fromStdString(host->label);
  if (pane->connectingLabel()) {
    tab.console().log(QObject::tr("Already reconnecting %1…").arg(label), ConsoleLevel::info);
    return;
  }
  connectAgain(tab, *pane, *host, connect, pane->path(),
               [origin, label](SFTPTab& tab, std::shared_ptr<file_transfer::FileProvider> provider) {
                 tab.moveTransfersTo(std::move(provider), origin, label, true);
               });
}

}  // namespace corvanthel::file_tab
