/*
 * Describes the open window as a SessionLayout and writes it to the vault. captureLayout() reads
 * the models into plain values, with small helpers deciding whether a tab can be described;
 * layoutSignature() builds a text for comparison from the same models. LayoutSaver restarts a
 * timer on each request, then takes the layout on its own thread and passes the encoded text to a
 * worker. Writes carry rising numbers, and WriteOrder, shared with the workers, refuses one that
 * comes too late.
 */
#include "corvanthel/main-window/LayoutCapture.h"

#include <QThreadPool>
#include <mutex>

#include "corvanthel/editor/EditorTab.h"
#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/main-window/FileTabs.h"
#include "corvanthel/main-window/MainWindowModel.h"
#include "corvanthel/main-window/TabStrip.h"
#include "corvanthel/shell/BackgroundWork.h"
#include "corvanthel/terminal/SessionsModel.h"
#include "vault-store/VaultDatabase.h"

namespace corvanthel::main_window {

namespace {

using corvanthel::tabs::ContentPane;
using corvanthel::tabs::StripRef;

std::string idText(const QUuid& id) { return corvanthel::tabs::uuidText(id).toStdString(); }

std::optional<shell::TermKind> termKind(const corvanthel::terminal::TerminalTab& tab) {
  const auto& source = tab.source();
  if (const auto* telnet = std::get_if<corvanthel::terminal::TelnetSource>(&source))
    return shell::TermKindTelnet{telnet->host, telnet->port};
  if (std::holds_alternative<corvanthel::terminal::LocalSource>(source))
    return shell::TermKindLocalShell{};
  // What is neither Telnet nor a local shell is taken for SSH, which is reopened through its saved
  // host; without the host's id there is nothing to save.
  if (!tab.resumeHostId()) return std::nullopt;
  return shell::TermKindSSH{*tab.resumeHostId()};
}

shell::PaneSnap paneSnap(const corvanthel::file_pane::PaneModel& pane) {
  // No provider means unset, even when a host id is already on the pane, as it is while a
  // connection is still being made.
  if (!pane.provider()) return shell::PaneUnset{};
  if (corvanthel::file_pane::PaneModel::isLocalProvider(*pane.provider()))
    return shell::PaneLocal{pane.path(), std::nullopt};
  if (!pane.resumeHostId()) return shell::PaneUnset{};
  return shell::PaneRemote{*pane.resumeHostId(), pane.path()};
}

std::optional<shell::EditorSnap> editorSnap(const corvanthel::editor::EditorTab& tab) {
  // The unset source is a placeholder that never leaves this function: the two branches that lead
  // to a returned snap replace it.
  shell::EditorSnap snap{idText(tab.id()), tab.fileName().toStdString(), shell::PaneUnset{}};
  if (tab.provider() && corvanthel::file_pane::PaneModel::isLocalProvider(*tab.provider())) {
    snap.source = shell::PaneLocal{tab.path(), std::nullopt};
  } else if (tab.resumeHostId()) {
    snap.source = shell::PaneRemote{tab.resumeHostId()->toStdString(), tab.path()};
  } else {
    return std::nullopt;
  }
  return snap;
}

std::optional<shell::ManagerSnap::Kind> managerKind(const ContentPane& pane) {
  switch (pane.kind) {
    case ContentPane::Kind::keys:
      return shell::ManagerSnap::Kind::keys;
    case ContentPane::Kind::knownHosts:
      return shell::ManagerSnap::Kind::knownHosts;
    case ContentPane::Kind::forwarding:
      return shell::ManagerSnap::Kind::forwarding;
    default:
      return std::nullopt;
  }
}

std::vector<std::string> refTexts(const std::vector<StripRef>& refs) {
  std::vector<std::string> texts;
  for (const auto& ref : refs) {
    // A ref without a text form is skipped, so the saved order can be shorter than the strip's.
    if (const auto text = corvanthel::tabs::stripRefText(ref)) texts.push_back(text->toStdString());
  }
  return texts;
}

// The kind goes in as its enum number, which will do for a text that is just compared. The saved
// layout uses stripRefText() instead.
QString paneText(const ContentPane& pane) {
  return QString::number(int(pane.kind)) + QLatin1Char(':') + corvanthel::tabs::uuidText(pane.id);
}

QString refText(const StripRef& ref) {
  return QString::number(int(ref.kind)) + QLatin1Char(':') + corvanthel::tabs::uuidText(ref.id) +
         QLatin1Char(':') + paneText(ref.pane);
}

}  // namespace

shell::SessionLayout captureLayout(const MainWindowModel& window,
                                   const corvanthel::terminal::SessionsModel* sessions) {
  shell::SessionLayout layout;
  const auto& order = window.strip().order();
  layout.order = refTexts(order.tabOrder);
  layout.pinned = refTexts(order.pinnedOrder);
  // All terminals share one pane of the window, so the active terminal's id is passed along to
  // tell which of them was shown.
  const auto active = corvanthel::tabs::activePaneText(
      window.pane(), sessions ? sessions->activeTabID() : std::nullopt);
  if (active) layout.active = active->toStdString();
  if (sessions) {
    for (const auto& tab : sessions->tabs()) {
      if (auto kind = termKind(*tab))
        layout.terminals.push_back({idText(tab->id()), tab->title().toStdString(), *kind});
    }
  }
  for (const auto& tab : window.fileTabs().tabs()) {
    shell::SFTPSnap snap{idText(tab->id()), std::nullopt, paneSnap(tab->left()),
                         paneSnap(tab->right())};
    if (tab->customName()) snap.name = tab->customName()->toStdString();
    layout.sftps.push_back(std::move(snap));
  }
  for (const auto& tab : window.editorTabs().tabs()) {
    if (auto snap = editorSnap(*tab)) layout.editors.push_back(std::move(*snap));
  }
  for (const auto& pane : window.openManagers()) {
    if (const auto kind = managerKind(pane)) layout.managers.push_back({*kind});
  }
  return layout;
}

QString layoutSignature(const MainWindowModel& window,
                        const corvanthel::terminal::SessionsModel* sessions) {
  QString text;
  if (sessions) {
    // A letter marks the kind of entry and a semicolon ends it, so the same tab reads differently
    // as an open tab, in the order (o) and among the pins (p).
    for (const auto& tab : sessions->tabs())
      text += QLatin1Char('t') + corvanthel::tabs::uuidText(tab->id()) + tab->title() +
              QLatin1Char(';');
    const auto active = sessions->activeTabID();
    text += QLatin1Char('a') + (active ? corvanthel::tabs::uuidText(*active) : QString()) +
            QLatin1Char(';');
  } else {
    // The same text as for a sessions model with no tabs and no active one, so the arrival of an
    // empty model doesn't count as a change.
    text += QStringLiteral("a;");
  }
  for (const auto& tab : window.fileTabs().tabs())
    text += QLatin1Char('s') + corvanthel::tabs::uuidText(tab->id()) +
            tab->customName().value_or(QString()) + QLatin1Char(';');
  for (const auto& tab : window.editorTabs().tabs())
    text += QLatin1Char('e') + corvanthel::tabs::uuidText(tab->id()) + QLatin1Char(';');
  for (const auto& pane : window.openManagers())
    text += QLatin1Char('m') + paneText(pane) + QLatin1Char(';');
  for (const auto& ref : window.strip().order().tabOrder)
    text += QLatin1Char('o') + refText(ref) + QLatin1Char(';');
  for (const auto& ref : window.strip().order().pinnedOrder)
    text += QLatin1Char('p') + refText(ref) + QLatin1Char(';');
  text += QLatin1Char('P') + paneText(window.pane());
  return text;
}

// Writes from the workers and the one at quit go one at a time, and a write taken
// before one already made is dropped, so an older layout never replaces a newer one.
struct LayoutSaver::WriteOrder {
  std::mutex mutex;
  // Raised without the lock by writeInBackground() and saveNow(), so both must run on the same
  // thread. The mutex guards `written`.
  std::uint64_t taken = 0;
  std::uint64_t written = 0;

  bool write(vault_store::VaultDatabase& database, std::uint64_t number, const std::string& text) {
    std::lock_guard lock(mutex);
    // Numbers are given when the layout is captured, not when the write runs. If a worker holds 3
    // and saveNow() writes 4 first, the worker finds 3 < 4 and answers false. `written` is raised
    // before the result of set() is known, so even a failed write shuts out older ones.
    if (number < written) return false;
    written = number;
    return bool(database.meta().set(kSessionLayoutKey, text));
  }
};

LayoutSaver::LayoutSaver(std::shared_ptr<vault_store::VaultDatabase> database, Capture capture,
                         QObject* parent)
    : QObject(parent),
      database_(std::move(database)),
      capture_(std::move(capture)),
      replies_(std::make_shared<corvanthel::shell::ReplyChannel>(this)),
      order_(std::make_shared<WriteOrder>()) {
  timer_.setSingleShot(true);
  timer_.setInterval(kDelay);
  connect(&timer_, &QTimer::timeout, this, &LayoutSaver::writeInBackground);
}

// The reply lambda captures `this`, so the channel is closed before the members go. Workers hold
// their own references to the database and the write order and may finish later. A request still
// waiting on the timer is not written here.
LayoutSaver::~LayoutSaver() { replies_->close(); }

void LayoutSaver::request() {
  // Starting a running timer begins the delay anew: requests at 0, 200 and 400 ms lead to one
  // write at about 900 ms. Without a database the timer never starts, which lets
  // writeInBackground() use the database unchecked.
  if (database_) timer_.start();
}

void LayoutSaver::writeInBackground() {
  // The capture reads the window's live models, so it happens here on the saver's thread; the
  // worker gets the finished text.
  const std::string text = shell::encodeSessionLayout(capture_());
  const std::uint64_t number = ++order_->taken;
  corvanthel::shell::runInBackground(
      *QThreadPool::globalInstance(), replies_,
      [database = database_, order = order_, number, text] {
        return order->write(*database, number, text);
      },
      [this](bool ok) { emit written(ok); });
}

void LayoutSaver::saveNow() {
  // This write covers the waiting request. A background write still queued has a lower number and
  // is refused when its turn comes; one already under way is waited for at the mutex.
  timer_.stop();
  if (!database_) return;
  const std::string text = shell::encodeSessionLayout(capture_());
  const bool ok = order_->write(*database_, ++order_->taken, text);
  emit written(ok);
}

}  // namespace corvanthel::main_window
