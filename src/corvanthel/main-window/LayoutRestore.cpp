/*
 * Reads the saved layout back and reopens what it names. readSavedLayout() decodes the text and
 * gathers lines about what could not be read; LayoutRestore::run() then rebuilds terminals,
 * managers, file tabs and editors and lays the saved order over the strip. Tabs that depend on a
 * connection come later: their refs wait in pending_, and tabsArrived() lays the order again as
 * they appear. Tabs keep their saved ids, because the order, the pins and the active tab refer to
 * them by id, and an id that is already open is not opened twice.
 */
#include "corvanthel/main-window/LayoutRestore.h"

#include <QPointer>
#include <algorithm>

#include "corvanthel/editor/EditorTab.h"
#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-routing/LocalSide.h"
#include "corvanthel/file-tab/PaneReconnect.h"
#include "corvanthel/main-window/FileTabs.h"
#include "corvanthel/main-window/MainWindowModel.h"
#include "corvanthel/main-window/TabStrip.h"
#include "corvanthel/shell/RecordQueries.h"
#include "corvanthel/terminal/SessionsModel.h"

namespace corvanthel::main_window {

namespace {

using corvanthel::tabs::ContentPane;
using corvanthel::tabs::StripRef;

// Which tab an entry that did not read was, from where it stood in the layout.
QString unreadLine(const shell::LayoutDecodeError& error) {
  // The path begins with the name of the list the entry stood in. What matches none of the three
  // prefixes is reported as a panel.
  const std::string& path = error.path;
  if (path.starts_with("terminals"))
    return QObject::tr("A saved terminal tab could not be read and was not restored.");
  if (path.starts_with("sftps"))
    return QObject::tr("A saved file-manager tab could not be read and was not restored.");
  if (path.starts_with("editors"))
    return QObject::tr("A saved editor tab could not be read and was not restored.");
  return QObject::tr("A saved panel could not be read and was not restored.");
}

QString hostGoneLine(const QString& name) {
  return QObject::tr("\u201c%1\u201d was not reopened: its host no longer exists.").arg(name);
}

// Both forms bring their own leading space. Just 1 takes the singular, so a count of 0 would read
// " tabs" as well.
QString plural(int count, const QString& singular, const QString& pluralForm) {
  return QString::number(count) + (count == 1 ? singular : pluralForm);
}

// Keeps the saved sequence but drops texts that don't parse, tabs that are not live and repeats.
// Saved A, B, A, C with B not live gives A, C.
std::vector<StripRef> readRefs(const std::vector<std::string>& texts,
                               const corvanthel::tabs::StripRefSet& live) {
  std::vector<StripRef> refs;
  for (const auto& text : texts) {
    const auto ref = corvanthel::tabs::parseStripRef(QString::fromStdString(text));
    if (ref && live.contains(*ref) && std::find(refs.begin(), refs.end(), *ref) == refs.end())
      refs.push_back(*ref);
  }
  return refs;
}

void appendMissing(std::vector<StripRef>& list, const std::vector<StripRef>& from,
                   const corvanthel::tabs::StripRefSet& live) {
  for (const auto& ref : from) {
    if (live.contains(ref) && std::find(list.begin(), list.end(), ref) == list.end())
      list.push_back(ref);
  }
}

std::optional<QUuid> savedId(const std::string& text) {
  // QUuid turns malformed text into the null id, so one test covers both bad text and a saved null
  // id.
  const QUuid id(QString::fromStdString(text));
  if (id.isNull()) return std::nullopt;
  return id;
}

}  // namespace

SavedLayoutReading readSavedLayout(const std::optional<std::string>& text) {
  SavedLayoutReading reading;
  if (!text) return reading;
  auto strict = shell::decodeSessionLayout(*text);
  auto salvaged = shell::salvageSessionLayout(*text);
  // The strict result is used only if salvaging reports no newer version: such a text might decode
  // and still hold things this version doesn't know, and the user should be told.
  if (strict && !salvaged.newerVersion) {
    // A text that reads well but holds no tabs leaves the reading as it began: no layout to offer
    // and no lines to show.
    if (salvaged.hasTabs()) reading.layout = std::move(*strict);
    return reading;
  }
  if (salvaged.newerVersion) {
    reading.unreadLines << QObject::tr(
        "The last session was saved by a newer version of Corvanthel; only what this version "
        "understands was restored.");
  } else if (salvaged.unreadable) {
    reading.unreadLines << QObject::tr(
        "The last session was not saved completely; what could be read was restored.");
  }
  for (const auto& error : salvaged.skipped) reading.unreadLines << unreadLine(error);
  if (salvaged.hasTabs()) {
    reading.layout = std::move(salvaged.layout);
  } else {
    // With no tab left to restore, this single line replaces those gathered above, which speak of
    // a partial restore.
    reading.lost = true;
    reading.unreadLines = {QObject::tr("The last session could not be read, so it cannot be resumed.")};
  }
  return reading;
}

QString resumePromptMessage(const shell::SessionLayout& layout) {
  const int terminals = int(layout.terminals.size());
  const int files = int(layout.sftps.size());
  const int editors = int(layout.editors.size());
  const int managers = int(layout.managers.size());
  const int total = terminals + files + editors + managers;
  QStringList parts;
  if (terminals > 0) parts << plural(terminals, QStringLiteral(" terminal"), QStringLiteral(" terminals"));
  if (files > 0) parts << QString::number(files) + QStringLiteral(" SFTP");
  if (editors > 0) parts << plural(editors, QStringLiteral(" editor"), QStringLiteral(" editors"));
  if (managers > 0) parts << plural(managers, QStringLiteral(" panel"), QStringLiteral(" panels"));
  // Two terminals, one file tab and one panel give "Your last session had 4 tabs (2 terminals, 1
  // SFTP, 1 panel)". Kinds with a count of 0 are not named.
  QString message = QStringLiteral("Your last session had ") +
                    plural(total, QStringLiteral(" tab"), QStringLiteral(" tabs"));
  if (!parts.isEmpty()) message += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
  return message + QStringLiteral(". Resume it, or start with a clean slate.");
}

corvanthel::tabs::StripOrder restoredOrder(const shell::SessionLayout& saved,
                                           const std::vector<StripRef>& live,
                                           const corvanthel::tabs::StripOrder& current) {
  const auto set = corvanthel::tabs::makeStripRefSet(live);
  corvanthel::tabs::StripOrder order;
  // Three passes: the saved order, then the strip's current order, then live tabs that neither
  // lists. Saved A, B, C with live A, C, D and current D, A, C gives A, C, D: B is not live, and D
  // follows the saved tabs.
  order.tabOrder = readRefs(saved.order, set);
  appendMissing(order.tabOrder, current.tabOrder, set);
  appendMissing(order.tabOrder, live, set);
  // There is no pass over all live tabs here, since a tab in neither list of pins has to stay
  // unpinned.
  order.pinnedOrder = readRefs(saved.pinned, set);
  appendMissing(order.pinnedOrder, current.pinnedOrder, set);
  return order;
}

// The layout is kept after run(), because tabsArrived() needs its order and active tab again.
// `sessions` may be null; terminals are then passed over.
LayoutRestore::LayoutRestore(MainWindowModel& window, corvanthel::terminal::SessionsModel* sessions,
                             shell::SessionLayout layout, QObject* parent)
    : QObject(parent), window_(window), sessions_(sessions), layout_(std::move(layout)) {}

QStringList LayoutRestore::run() {
  QStringList notices;
  for (const auto& snap : layout_.terminals) restoreTerminal(snap, notices);
  for (const auto& manager : layout_.managers) {
    switch (manager.kind) {
      case shell::ManagerSnap::Kind::keys:
        window_.addManager(ContentPane::keys());
        break;
      case shell::ManagerSnap::Kind::knownHosts:
        window_.addManager(ContentPane::knownHosts());
        break;
      case shell::ManagerSnap::Kind::forwarding:
        window_.addManager(ContentPane::forwarding());
        break;
    }
  }
  for (const auto& snap : layout_.sftps) restoreFileTab(snap, notices);
  for (const auto& snap : layout_.editors) restoreEditor(snap, notices);
  // Has to follow the restores: restoredOrder() drops refs that are not live in the strip, so an
  // order laid earlier would miss the tabs just reopened.
  applyOrder();
  if (layout_.active) {
    if (const auto ref = corvanthel::tabs::parseStripRef(QString::fromStdString(*layout_.active))) {
      // The terminals share one pane, so the model is told which tab is active before that pane is
      // shown.
      if (ref->kind == StripRef::Kind::terminal && sessions_) sessions_->setActiveTabID(ref->id);
      switch (ref->kind) {
        case StripRef::Kind::terminal:
          window_.setPane(ContentPane::sessions());
          break;
        case StripRef::Kind::manager:
          window_.setPane(ref->pane);
          break;
        case StripRef::Kind::sftp:
          window_.setPane(ContentPane::sftp(ref->id));
          break;
        case StripRef::Kind::editor:
          window_.setPane(ContentPane::editor(ref->id));
          break;
      }
    }
  }
  // Connected after applyOrder() above, so the order laid there doesn't call tabsArrived(). With
  // nothing pending there is nothing to wait for.
  if (!pending_.empty())
    connect(&window_.strip(), &TabStrip::orderChanged, this, &LayoutRestore::tabsArrived);
  return notices;
}

// An SSH terminal is opened as the user would open its host (credentials, jump chain, the
// connect sheet); it keeps its identifier, so its saved place waits for it.
void LayoutRestore::restoreTerminal(const shell::TerminalSnap& snap, QStringList& notices) {
  if (!sessions_) return;
  const auto id = savedId(snap.id);
  if (!id || sessions_->tab(*id)) return;
  const QString title = QString::fromStdString(snap.title);
  if (const auto* ssh = std::get_if<shell::TermKindSSH>(&snap.kind)) {
    // The host may have been deleted since the layout was saved. The check comes first, so no ref
    // is left waiting for a terminal that can't be opened.
    if (!shell::recordWithId(window_.lists().hosts, ssh->hostId)) {
      notices << hostGoneLine(title);
      return;
    }
    // Noted before activate(), so the ref is already waiting however soon the terminal opens.
    pending_.push_back(StripRef::terminal(*id));
    window_.activate(ssh->hostId, *id, false);
  } else if (const auto* telnet = std::get_if<shell::TermKindTelnet>(&snap.kind)) {
    sessions_->open(title, corvanthel::terminal::TelnetSource{telnet->host, int(telnet->port)},
                    std::nullopt, std::nullopt, *id);
  } else {
    sessions_->open(title, corvanthel::terminal::LocalSource{}, std::nullopt, std::nullopt, *id);
  }
}

void LayoutRestore::restoreFileTab(const shell::SFTPSnap& snap, QStringList& notices) {
  const auto id = savedId(snap.id);
  if (!id || window_.fileTabs().find(*id)) return;
  std::optional<QString> name;
  if (snap.name) name = QString::fromStdString(*snap.name);
  // The tab must exist before its panes are filled, because restorePane() looks it up by id. Its
  // flag is false for the left pane and true for the right.
  window_.fileTabs().restore(*id, std::move(name));
  restorePane(*id, false, snap.left, notices);
  restorePane(*id, true, snap.right, notices);
}

void LayoutRestore::restorePane(const QUuid& tabId, bool rightSide, const shell::PaneSnap& snap,
                                QStringList& notices) {
  auto* tab = window_.fileTabs().find(tabId);
  if (!tab) return;
  file_pane::PaneModel& pane = rightSide ? tab->right() : tab->left();
  if (const auto* local = std::get_if<shell::PaneLocal>(&snap)) {
    pane.attach(file_routing::openLocalSide(), local->path);
    return;
  }
  const auto* remote = std::get_if<shell::PaneRemote>(&snap);
  // Neither local nor remote means the pane was saved as unset, so it stays as create() made it.
  if (!remote) return;
  const auto* host = shell::recordWithId(window_.lists().hosts, remote->hostId);
  // A missing host is told in two places: on the pane itself, and in the notices that run()
  // returns.
  if (!host) {
    pane.setConnectingLabel(std::nullopt);
    pane.setFailedMessage(QObject::tr("That host no longer exists."));
    notices << QObject::tr("A file-manager pane was not reconnected: its host no longer exists.");
    return;
  }
  pane.setResumeHostId(remote->hostId);
  // The connector leads to FileTabs::connect(), which files the attempt under this tab, so closing
  // the tab while it connects gives the attempt up.
  file_tab::connectAgain(*tab, pane, *host, window_.fileTabs().connector(), remote->path);
}

void LayoutRestore::restoreEditor(const shell::EditorSnap& snap, QStringList& notices) {
  const auto id = savedId(snap.id);
  if (!id || window_.editorTabs().find(*id)) return;
  if (const auto* local = std::get_if<shell::PaneLocal>(&snap.source)) {
    window_.editorTabs().restore(file_routing::openLocalSide(), local->path, *id, std::nullopt,
                                 nullptr);
    return;
  }
  const auto* remote = std::get_if<shell::PaneRemote>(&snap.source);
  if (!remote) return;
  const auto* host = shell::recordWithId(window_.lists().hosts, remote->hostId);
  if (!host) {
    notices << hostGoneLine(QString::fromStdString(snap.fileName));
    return;
  }
  // A remote editor can't open before its connection is made, so its ref waits here. A local one
  // is handed to the editor tabs above, before run() lays the order.
  pending_.push_back(StripRef::editor(*id));
  QPointer<MainWindowModel> window(&window_);
  // The answer can come after the window has gone, so the callback holds a QPointer, and copies of
  // the id, path and host id instead of references into the snap. It doesn't use this object
  // either.
  window_.fileTabs().connectDetached(
      *host, [window, id = *id, path = remote->path, hostId = remote->hostId](auto link) {
        if (!window || !link || !link->provider) {
          // No editor will take over this session, so it is disconnected here rather than left
          // open.
          if (link && link->session) link->session->disconnect();
          return;
        }
        if (window->editorTabs().find(id)) return;
        window->editorTabs().restore(link->provider, path, id, QString::fromStdString(hostId),
                                     link->session);
      });
}

void LayoutRestore::applyOrder() {
  auto& strip = window_.strip();
  // The strip's present order goes in too, so tabs the saved layout doesn't name keep their order
  // among themselves, after the saved ones.
  strip.setOrder(restoredOrder(layout_, strip.liveRefs(), strip.order()));
}

// Once the strip lists a tab still to come, the saved order is laid again, so that tab
// takes its place; tabs the user moved since keep their order among themselves.
void LayoutRestore::tabsArrived() {
  const auto live = corvanthel::tabs::makeStripRefSet(window_.strip().liveRefs());
  const auto arrived = std::find_if(pending_.begin(), pending_.end(),
                                    [&](const StripRef& ref) { return live.contains(ref); });
  // The signal also comes for order changes that bring none of the awaited tabs; the strip is then
  // left as it is.
  if (arrived == pending_.end()) return;
  // Arrived refs are removed before applyOrder(). If setOrder() emits orderChanged, the nested
  // call finds none of them left and returns instead of laying the order again without end.
  std::erase_if(pending_, [&](const StripRef& ref) { return live.contains(ref); });
  if (pending_.empty()) disconnect(&window_.strip(), nullptr, this, nullptr);
  applyOrder();
  if (layout_.active && sessions_) {
    const auto ref = corvanthel::tabs::parseStripRef(QString::fromStdString(*layout_.active));
    // run() may have named this terminal before it was open, so it is made active again now that
    // the strip lists it.
    if (ref && ref->kind == StripRef::Kind::terminal && live.contains(*ref))
      sessions_->setActiveTabID(ref->id);
  }
}

}  // namespace corvanthel::main_window
