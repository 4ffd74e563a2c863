/*
 * Ties one window's vault lists, sidebar, content pane, tabs and saved layout together. The
 * constructor builds the helpers and wires their signals; start() then begins the first reading of
 * the lists, and the first reading shown also sets off the offer or the return of an earlier
 * layout. Slow work runs on the shared thread pool with its own copies or shared pointers, and its
 * answer comes back through replies_, which the destructor closes. The strip reaches file and
 * editor tabs through hooks that look a tab up by identifier at each call. Two members decide
 * whether a change is saved: layoutSignature_, empty before start() and during destruction, and
 * offerOpen_, set while a saved session is undecided.
 */
#include "corvanthel/main-window/MainWindowModel.h"

#include <QSignalBlocker>
#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <utility>

#include "corvanthel/host-editor/HostConnectionTest.h"
#include "corvanthel/host-routing/VaultKnownHosts.h"
#include "corvanthel/main-window/FileTabs.h"
#include "corvanthel/main-window/LayoutCapture.h"
#include "corvanthel/main-window/LayoutRestore.h"
#include "corvanthel/main-window/SessionReconnect.h"
#include "corvanthel/main-window/TabStrip.h"
#include "corvanthel/shell/AppModel.h"
#include "corvanthel/shell/BackgroundWork.h"
#include "corvanthel/shell/PaneMemoryStore.h"
#include "corvanthel/shell/RecordQueries.h"
#include "corvanthel/sidebar/SidebarActions.h"
#include "corvanthel/sidebar/SidebarModel.h"
#include "corvanthel/sidebar/SidebarOperations.h"
#include "corvanthel/terminal/SessionsModel.h"
#include "vault-store/VaultDatabase.h"

namespace corvanthel::main_window {

// Members initialise in the order the header declares them, so deps_ is filled before the sidebar
// takes its preferences from it. Code here must read deps_, since the deps parameter has been
// moved from.
MainWindowModel::MainWindowModel(Dependencies deps, QObject* parent)
    : QObject(parent),
      deps_(std::move(deps)),
      replies_(std::make_shared<corvanthel::shell::ReplyChannel>(this)),
      sidebar_(std::make_unique<corvanthel::sidebar::SidebarModel>(deps_.prefs)) {
  // Taken out of deps_ so that lockedLayout_ is the one place that tells whether a locked layout
  // still waits; bringBackLockedLayout() empties it.
  lockedLayout_ = std::exchange(deps_.lockedLayout, std::nullopt);
  wireSidebar();
  FileTabs::Services files;
  files.panes.prefs = deps_.prefs;
  files.panes.memory = deps_.paneMemory;
  files.connect.database = deps_.database;
  files.connect.lockGate = deps_.lockGate;
  files.connect.hostKeys = deps_.hostKeys;
  // An empty loader is not passed on, which leaves the default of the file tabs' own connect
  // services in place.
  if (deps_.loadKey) files.connect.loadKey = deps_.loadKey;
  // The lists are looked up when the file tabs ask, not when they are built: at this point lists_
  // is still empty, and each shown reload replaces it.
  files.lists = [this] {
    return corvanthel::file_routing::PaneLists{lists_.hosts, lists_.identities, lists_.keys};
  };
  fileTabs_ = std::make_unique<FileTabs>(std::move(files));
  // The editor tabs get three functions: read the shown pane, change it, and ask whether a pane is
  // still open. The last one finds an sftp pane by its tab and a manager pane in openManagers_;
  // for a pane that is neither it answers false.
  EditorTabs::Window window{[this] { return pane_; },
                            [this](const corvanthel::tabs::ContentPane& pane) { setPane(pane); },
                            [this](const corvanthel::tabs::ContentPane& pane) {
                              if (pane.kind == corvanthel::tabs::ContentPane::Kind::sftp)
                                return fileTabs_->find(pane.id) != nullptr;
                              return pane.isManager() &&
                                     std::find(openManagers_.begin(), openManagers_.end(), pane) !=
                                         openManagers_.end();
                            }};
  editors_ = std::make_unique<EditorTabs>(std::move(window));
  // The strip must exist before the two wire calls below, which hand it their hooks, and the file
  // and editor tabs must exist before it, because those calls connect to their signals.
  strip_ = std::make_unique<TabStrip>(*this, deps_.sessions);
  wireEditorTabs();
  wireFileTabs();
  if (deps_.sessions) {
    // Only built with a sessions model, so reconnect_ can stay null and its users check it. The
    // failed file panes are collected when it asks for them, not now.
    reconnect_ = std::make_unique<SessionReconnect>(*deps_.sessions);
    reconnect_->setFailedPanes([this] { return failedPanes(); });
    if (deps_.app) {
      connect(deps_.app, &corvanthel::shell::AppModel::reconnectRequestChanged, this,
              &MainWindowModel::reconnectDroppedSessions);
    }
  }
  // The saver gets a function instead of a layout, so that what it writes is the window's state at
  // the moment it asks.
  saver_ = std::make_unique<LayoutSaver>(deps_.database,
                                         [this] { return captureLayout(*this, deps_.sessions); });
  watchLayout();
}

// Every change of what the layout holds is saved half a second after the last one; a
// pane's new folder or a tab's new name come from the file-manager tabs themselves.
void MainWindowModel::watchLayout() {
  connect(strip_.get(), &TabStrip::orderChanged, this, &MainWindowModel::layoutMayHaveChanged);
  connect(strip_.get(), &TabStrip::chipsChanged, this, &MainWindowModel::layoutMayHaveChanged);
  connect(this, &MainWindowModel::paneChanged, this, &MainWindowModel::layoutMayHaveChanged);
  connect(this, &MainWindowModel::openManagersChanged, this,
          &MainWindowModel::layoutMayHaveChanged);
  connect(fileTabs_.get(), &FileTabs::tabsChanged, this, &MainWindowModel::layoutMayHaveChanged);
  connect(fileTabs_.get(), &FileTabs::titlesChanged, this, &MainWindowModel::layoutMayHaveChanged);
  // This goes to the saver without comparing signatures, so a change inside a tab is saved even
  // when the signature would not show it. The same two conditions still hold: the window has
  // started and no offer is open.
  connect(fileTabs_.get(), &FileTabs::tabMutated, this, [this] {
    if (layoutSignature_ && !offerOpen_) saver_->request();
  });
  connect(editors_.get(), &EditorTabs::tabsChanged, this, &MainWindowModel::layoutMayHaveChanged);
  if (deps_.sessions) {
    connect(deps_.sessions, &corvanthel::terminal::SessionsModel::tabsChanged, this,
            &MainWindowModel::layoutMayHaveChanged);
    connect(deps_.sessions, &corvanthel::terminal::SessionsModel::activeTabChanged, this,
            &MainWindowModel::layoutMayHaveChanged);
  }
  // There may be no application object, and then only the debounced saves and the destructor write
  // the layout.
  if (auto* application = QCoreApplication::instance()) {
    connect(application, &QCoreApplication::aboutToQuit, this, &MainWindowModel::saveLayoutNow);
  }
}

// Many signals land here for one event, and the signature filters them. A new file tab title, for
// example, arrives once from titlesChanged and once through the strip's chipsChanged: the first
// call stores the new signature, the second finds it equal and stops.
void MainWindowModel::layoutMayHaveChanged() {
  if (!layoutSignature_) return;
  QString signature = layoutSignature(*this, deps_.sessions);
  if (signature == *layoutSignature_) return;
  // The signature moves on even while an offer is open and nothing is saved. A tab opened under
  // the prompt therefore requests no save after the answer by itself; the next change does, and
  // writes the whole layout.
  layoutSignature_ = std::move(signature);
  if (!offerOpen_) saver_->request();
}

// A quit while the saved session is still offered keeps it for the next start.
void MainWindowModel::saveLayoutNow() {
  if (!offerOpen_) saver_->saveNow();
}

// The window's own notice function wins over the application model's; with neither, the line is
// dropped.
void MainWindowModel::notify(const QString& line) {
  if (deps_.notice) {
    deps_.notice(line);
  } else if (deps_.app) {
    deps_.app->addNotice(line);
  }
}

// Read on a worker once the lists are in, since a restore looks its hosts up in them.
void MainWindowModel::offerSavedLayout() {
  if (!deps_.database) {
    offerOpen_ = false;
    return;
  }
  // The worker holds the database through its own shared pointer and never touches this model.
  // Only the second function does, and it runs through the reply channel.
  corvanthel::shell::runInBackground(
      *QThreadPool::globalInstance(), replies_,
      [database = deps_.database]() -> std::optional<std::string> {
        auto row = database->meta().get(kSessionLayoutKey);
        if (!row) return std::nullopt;
        return *row;
      },
      [this](std::optional<std::string> text) {
        SavedLayoutReading reading = readSavedLayout(text);
        // A readable layout leaves offerOpen_ set: saving stays off until the prompt is resumed,
        // refused or dismissed. The lines about unread parts wait too, since they matter only if
        // the session is resumed.
        if (reading.layout) {
          resumePrompt_ = std::move(reading.layout);
          unreadLayoutLines_ = std::move(reading.unreadLines);
          emit resumePromptChanged();
          return;
        }
        // Nothing to offer, so saving may begin, and what could not be read is told at once
        // because no prompt will follow.
        offerOpen_ = false;
        for (const auto& line : reading.unreadLines) notify(line);
      });
}

void MainWindowModel::resumeSession() {
  if (!resumePrompt_) return;
  // Moving the layout out leaves the optional itself still set, so the reset on the next line is
  // what ends the prompt and makes a second call return early.
  restore_ = std::make_unique<LayoutRestore>(*this, deps_.sessions, std::move(*resumePrompt_));
  resumePrompt_.reset();
  // Cleared before run(), so that the tabs it opens count as changes to save. If it were still
  // set, layoutMayHaveChanged() would take in their signature without requesting a write.
  offerOpen_ = false;
  QStringList lines = std::move(unreadLayoutLines_);
  unreadLayoutLines_.clear();
  lines += restore_->run();
  emit resumePromptChanged();
  for (const auto& line : lines) notify(line);
}

// The tabs a lock closed come back as a resumed session's do; terminals never left.
void MainWindowModel::bringBackLockedLayout() {
  // The caller must have checked that lockedLayout_ holds a value. It is emptied before run(), so
  // a later reload finds nothing to bring back and the tabs are not opened twice.
  restore_ = std::make_unique<LayoutRestore>(*this, deps_.sessions, std::move(*lockedLayout_));
  lockedLayout_.reset();
  for (const auto& line : restore_->run()) notify(line);
}

// The prompt goes away at once and does not wait for the delete, which reports to nobody.
void MainWindowModel::startFresh() {
  if (!resumePrompt_) return;
  if (deps_.database) {
    corvanthel::shell::runInBackground(
        *QThreadPool::globalInstance(), replies_,
        [database = deps_.database] { return bool(database->meta().remove(kSessionLayoutKey)); },
        [](bool) {});
  }
  dismissResumePrompt();
}

void MainWindowModel::dismissResumePrompt() {
  if (!resumePrompt_) return;
  resumePrompt_.reset();
  offerOpen_ = false;
  unreadLayoutLines_.clear();
  emit resumePromptChanged();
}

// The panes of the file-manager tabs that show a failed connection to a saved host; the
// same "Try Again" as their card, at the folder they showed.
std::vector<PaneRetry> MainWindowModel::failedPanes() {
  // A pane counts as failed only with a saved host to return to, a failure message on show and no
  // new attempt under way. The last condition keeps a pane that is already connecting from being
  // started again.
  auto failed = [](const corvanthel::file_pane::PaneModel& pane) {
    return pane.resumeHostId() && pane.failedMessage() && !pane.connectingLabel();
  };
  std::vector<PaneRetry> panes;
  for (const auto& tab : fileTabs_->tabs()) {
    for (const bool right : {false, true}) {
      auto& pane = right ? tab->right() : tab->left();
      if (!failed(pane)) continue;
      QPointer<corvanthel::file_pane::PaneModel> guarded(&pane);
      // Each entry carries a check and an action, both run later than this loop, when the pane may
      // have recovered or its tab may be closed. The check therefore holds a guarded pointer and
      // tests the failure again.
      panes.push_back({[guarded, failed] { return guarded && failed(*guarded); },
                       [this, id = tab->id(), right](std::function<void()> done) {
                         auto* tab = fileTabs_->find(id);
                         // A closed tab still has to call done, or whoever waits for this attempt
                         // before the next would wait for good.
                         if (!tab) return done();
                         corvanthel::file_tab::reconnectPane(*tab, right, lists_.hosts,
                                                             fileTabs_->connector(), done);
                       }});
    }
  }
  return panes;
}

// Does nothing without a sessions model, because then no reconnect_ was built.
void MainWindowModel::reconnectDroppedSessions() {
  if (reconnect_) reconnect_->reconnectDropped();
}

// The file-manager tabs in the strip: their titles, custom names and closing.
void MainWindowModel::wireFileTabs() {
  // The hooks keep identifiers, not tab pointers, so one that runs after its tab closed gets a
  // harmless answer: an empty title, no name to rename, or 0 pending transfers.
  FileTabHooks hooks;
  hooks.open = [this] {
    std::vector<QUuid> ids;
    for (const auto& tab : fileTabs_->tabs()) ids.push_back(tab->id());
    return ids;
  };
  hooks.title = [this](const QUuid& id) {
    const auto* tab = fileTabs_->find(id);
    return tab ? tab->title() : QString();
  };
  hooks.nameForRename = [this](const QUuid& id) -> std::optional<QString> {
    const auto* tab = fileTabs_->find(id);
    if (!tab) return std::nullopt;
    return tab->title();
  };
  hooks.setCustomName = [this](const QUuid& id, std::optional<QString> name) {
    if (auto* tab = fileTabs_->find(id)) tab->setCustomName(std::move(name));
  };
  hooks.pendingTransfers = [this](const QUuid& id) {
    const auto* tab = fileTabs_->find(id);
    return tab ? tab->pendingTransfers() : 0;
  };
  hooks.close = [this](const QUuid& id) { closeFileTab(id); };
  // The menu's Reconnect: every pane of a saved host connects again, connected or not.
  hooks.canReconnect = [this](const QUuid& id) {
    const auto* tab = fileTabs_->find(id);
    return tab && (tab->left().resumeHostId() || tab->right().resumeHostId());
  };
  // The left pane's attempt ends before the right one's begins.
  hooks.reconnect = [this](const QUuid& id) {
    auto* tab = fileTabs_->find(id);
    if (!tab) return;
    corvanthel::file_tab::reconnectPane(*tab, false, lists_.hosts, fileTabs_->connector(),
                                        [this, id] {
                                          // The tab is looked up again because it may have closed
                                          // while the left pane was connecting; in that case the
                                          // right pane is not tried.
                                          if (auto* tab = fileTabs_->find(id))
                                            corvanthel::file_tab::reconnectPane(
                                                *tab, true, lists_.hosts, fileTabs_->connector());
                                        });
  };
  hooks.openLocal = [this] { openLocalFileTab(); };
  strip_->setFileTabs(std::move(hooks));
  // A change in which tabs exist makes the strip sync its order, while a new title only passes on
  // as chipsChanged, since no tab came or went.
  connect(fileTabs_.get(), &FileTabs::tabsChanged, strip_.get(), &TabStrip::sync);
  connect(fileTabs_.get(), &FileTabs::titlesChanged, strip_.get(), &TabStrip::chipsChanged);
}

corvanthel::editor::EditorTab& MainWindowModel::openEditorTab(
    std::shared_ptr<file_transfer::FileProvider> provider, const std::string& path, bool readOnly,
    std::optional<QString> resumeHostId, std::optional<EditorTabs::ReturnAction> onReturn) {
  return editors_->open(std::move(provider), path, readOnly, std::move(resumeHostId),
                        std::move(onReturn));
}

// Must run before the file tabs are closed, because it looks through their panes for the
// connections that the kept editors still need.
void MainWindowModel::keepUnsavedEditors(KeptEditors& keep) {
  // Keeps the removals below from reaching the strip and the layout watcher, which would otherwise
  // treat the departing editors as tabs the user closed.
  const QSignalBlocker quiet(editors_.get());
  for (corvanthel::editor::EditorTab* dirty : editors_->dirtyTabs()) {
    KeptEditor kept = editors_->take(dirty->id());
    // An editor that already brings its own session skips the search. Otherwise the pane that uses
    // the same provider is looked up; a pane without a remote session, such as one on the local
    // disk, is passed over, and the editor is then kept without a session.
    if (!kept.session) {
      for (const auto& tab : fileTabs_->tabs()) {
        for (auto side : {corvanthel::file_tab::Side::left, corvanthel::file_tab::Side::right}) {
          const auto& pane = tab->pane(side);
          if (pane.provider() != kept.tab->provider() || !pane.remoteSession()) continue;
          kept.session = pane.remoteSession();
          // The tab gives up the session it shared, so that closing the tab does not end the
          // connection the editor still saves through.
          tab->releaseSession(kept.session);
        }
      }
    }
    keep.keep(std::move(kept));
  }
}

void MainWindowModel::adoptKeptEditors(KeptEditors& keep) {
  for (KeptEditor& kept : keep.takeAll()) editors_->adopt(std::move(kept));
}

// The editor tabs take their place in the strip: the strip asks them for their names and
// unsaved text, and follows them as they open and close.
void MainWindowModel::wireEditorTabs() {
  EditorTabHooks hooks;
  hooks.open = [this] {
    std::vector<QUuid> ids;
    for (const auto& tab : editors_->tabs()) ids.push_back(tab->id());
    return ids;
  };
  hooks.fileName = [this](const QUuid& id) {
    const auto* tab = editors_->find(id);
    return tab ? tab->fileName() : QString();
  };
  hooks.isDirty = [this](const QUuid& id) {
    const auto* tab = editors_->find(id);
    return tab && tab->isDirty();
  };
  hooks.close = [this](const QUuid& id) { editors_->close(id); };
  hooks.save = [this](const QUuid& id, std::function<void(bool)> done) {
    if (auto* tab = editors_->find(id)) {
      tab->save(std::move(done));
    } else if (done) {
      // A save asked of a closed tab reports failure, so a caller that waits for the result before
      // going on still gets one.
      done(false);
    }
  };
  strip_->setEditorTabs(std::move(hooks));
  connect(editors_.get(), &EditorTabs::tabsChanged, strip_.get(), &TabStrip::sync);
}

// The result points into lists_ and is null for an unknown identifier. It must not be kept past a
// reload, which replaces the lists; work sent to a worker copies the record instead.
const vault_store::HostRecord* MainWindowModel::findHost(const std::string& id) const {
  return corvanthel::shell::recordWithId(lists_.hosts, id);
}

// Runs after sidebar_ is built, since the actions hold references to it and to the operations. The
// file tabs do not exist yet at this point; the handlers that open them run only on later signals.
void MainWindowModel::wireSidebar() {
  sidebarOperations_ =
      std::make_unique<corvanthel::sidebar::SidebarOperations>(deps_.database, deps_.paneMemory);
  sidebarActions_ =
      std::make_unique<corvanthel::sidebar::SidebarActions>(*sidebar_, *sidebarOperations_);
  connect(sidebarOperations_.get(), &corvanthel::sidebar::SidebarOperations::reloadRequested, this,
          &MainWindowModel::reload);
  connect(sidebarOperations_.get(), &corvanthel::sidebar::SidebarOperations::writeFailed, this,
          &MainWindowModel::writeFailed);
  connect(sidebar_.get(), &corvanthel::sidebar::SidebarModel::hostActivated, this,
          [this](const QString& hostId, corvanthel::sidebar::HostOpening opening) {
            const std::string id = hostId.toStdString();
            // Each opening starts from the identifier and looks the host up in the current lists,
            // so a host that a reload has removed in the meantime opens nothing.
            switch (opening) {
              case corvanthel::sidebar::HostOpening::terminal:
                activate(id);
                break;
              case corvanthel::sidebar::HostOpening::editor:
                if (const auto* host = findHost(id)) setSheet(SidebarSheet::editHost(*host));
                break;
              case corvanthel::sidebar::HostOpening::fileTab:
                openFileTab(id);
                break;
            }
          });
  connect(sidebarActions_.get(), &corvanthel::sidebar::SidebarActions::editHostRequested, this,
          [this](const QString& hostId) {
            if (const auto* host = findHost(hostId.toStdString())) {
              setSheet(SidebarSheet::editHost(*host));
            }
          });
  connect(sidebarActions_.get(), &corvanthel::sidebar::SidebarActions::editVaultRequested, this,
          [this](const QString& vaultId) {
            for (const auto& vault : lists_.vaults) {
              if (vault.id == vaultId.toStdString()) setSheet(SidebarSheet::editVault(vault));
            }
          });
  connect(sidebarActions_.get(), &corvanthel::sidebar::SidebarActions::newHostRequested, this,
          [this](const QString& vaultId, const QString& groupId) {
            // The sidebar says "no group" with an empty string, while the sheet expects no value,
            // so it is translated here.
            setSheet(SidebarSheet::newHost(
                vaultId.toStdString(),
                groupId.isEmpty() ? std::nullopt : std::optional(groupId.toStdString())));
          });
}

// A lock drops this model while a host's key may still be deriving: nothing waits for
// that here. The work holds what it uses, its answer is dropped with the channel, and the
// shared pool it runs on is waited for at the end of the process.
MainWindowModel::~MainWindowModel() {
  // A change of the last half second is written now; what closes below is no change.
  if (saver_->isPending() && !offerOpen_) saver_->saveNow();
  // With no signature, both the layout watcher and the tabMutated handler stop at their first
  // test. Without this, closing the file tabs below could request a save of a window that is being
  // emptied.
  layoutSignature_.reset();
  // Closed before the members go away, because the waiting answers hold a plain pointer to this
  // model.
  replies_->close();
  // Each tab stops its queue and closes its connections off this thread.
  fileTabs_.reset();
}

void MainWindowModel::start() {
  // The forwarding service gets the database before it is asked to reconcile.
  if (deps_.forwarding.setDatabase) deps_.forwarding.setDatabase(deps_.database);
  if (deps_.forwarding.reconcile) deps_.forwarding.reconcile();
  // The lists, and with them a restored layout, come after the panes' memory, so that
  // every pane opened from here on finds the folders and settings it had.
  if (deps_.paneMemory && deps_.database) {
    deps_.paneMemory->setDatabase(deps_.database);
    // The pane memory belongs to the application and can finish loading after this window is gone,
    // so the callback holds a guarded pointer and not a plain one.
    deps_.paneMemory->load([guarded = QPointer<MainWindowModel>(this)] {
      if (guarded) guarded->reload();
    });
  } else {
    reload();
  }
  reconnectDroppedSessions();
  // The starting point for comparison: the window as it is now counts as seen, and only a
  // difference from it is saved.
  layoutSignature_ = layoutSignature(*this, deps_.sessions);
  // The first case that applies decides. A locked layout rules out an offer, then an explicit
  // answer in the dependencies counts, and only then the fresh launch. That last case clears the
  // application's flag, so a second window of the same run offers nothing.
  if (lockedLayout_) {
    waitingForOffer_ = false;
  } else if (deps_.offerSavedLayout) {
    waitingForOffer_ = *deps_.offerSavedLayout;
  } else if (deps_.app && deps_.app->isFreshLaunch()) {
    deps_.app->setFreshLaunch(false);
    waitingForOffer_ = true;
  }
  // Set already here, before the lists are in, so that nothing the user opens while they load is
  // written over the saved session.
  offerOpen_ = waitingForOffer_;
}

void MainWindowModel::reload() {
  if (!deps_.database) return;
  // Numbers the reading on this thread, in the order of the requests. If readings 4 and 5 overlap
  // and 5 returns first, 5 is shown; when 4 arrives, show() refuses it and only reloaded() is
  // emitted.
  const auto number = reloads_.next();
  corvanthel::shell::runInBackground(
      *QThreadPool::globalInstance(), replies_,
      [database = deps_.database, read = deps_.readLists] {
        return read ? read(*database) : readVaultLists(*database);
      },
      [this, number](VaultLists lists) {
        // Readings run side by side: an older one may come back after a newer one is shown.
        if (reloads_.show(number)) {
          // The new lists go in first, because the offer and the restore that follow look hosts up
          // in them. The exchange makes the offer happen once, however many reloads come later.
          applyLists(std::move(lists));
          if (deps_.forwarding.reconcile) deps_.forwarding.reconcile();
          if (std::exchange(waitingForOffer_, false)) offerSavedLayout();
          if (lockedLayout_) bringBackLockedLayout();
        }
        emit reloaded();
      });
}

// The sidebar tree is rebuilt before listsChanged goes out, so a listener finds lists and tree in
// agreement. Host pointers taken from the old lists end here.
void MainWindowModel::applyLists(VaultLists lists) {
  lists_ = std::move(lists);
  loaded_ = true;
  sidebar_->setLists(corvanthel::sidebar::listsFromRecords(
      lists_.vaults, lists_.groups, lists_.hosts, lists_.identities, lists_.keys));
  emit listsChanged();
}

corvanthel::tabs::RoutingServices MainWindowModel::routingServices() const {
  corvanthel::tabs::RoutingServices services;
  // The functions in the result capture shared pointers and copies, never this model, because they
  // are called on worker threads and may outlast the window.
  services.makeVerifier = [database = deps_.database, gate = deps_.lockGate,
                           prompt = deps_.hostKeyPrompt] {
    return corvanthel::host_routing::makeVaultVerifier(database, gate, prompt);
  };
  if (deps_.loadKey) services.loadKey = deps_.loadKey;
  return services;
}

corvanthel::host_editor::TestConnection MainWindowModel::hostTestConnection() const {
  // The test keeps the lists as they were when it was made, so a reload during a running test does
  // not change the data under it.
  return [lists = lists_,
          services = routingServices()](const corvanthel::host_editor::HostTestInput& input) {
    return corvanthel::host_editor::testHostConnection(
        input, corvanthel::tabs::VaultLists{lists.hosts, lists.identities, lists.keys}, services);
  };
}

std::unique_ptr<corvanthel::host_editor::HostEditorModel> MainWindowModel::makeHostEditor(
    const SidebarSheet& sheet) {
  corvanthel::host_editor::EditorInputs inputs{lists_.vaults,    lists_.hosts, lists_.identities,
                                               lists_.keys,      sheet.host,   sheet.vaultID,
                                               sheet.groupID};
  // Posted through this model's channel: the reload happens while the window lives,
  // however soon the sheet goes.
  auto afterSave = [this, replies = replies_](const vault_store::HostRecord&) {
    // Only the posted function uses this model, and a closed channel drops it. The channel is
    // captured by shared pointer, so the callback itself can still be called after the window is
    // gone.
    replies->post([this] { reload(); });
  };
  return std::make_unique<corvanthel::host_editor::HostEditorModel>(
      deps_.database, std::move(inputs), hostTestConnection(), std::move(afterSave));
}

void MainWindowModel::activate(const std::string& hostId) {
  activate(hostId, QUuid::createUuid(), true);
}

void MainWindowModel::activate(const std::string& hostId, const QUuid& tabId, bool show) {
  const auto* found = findHost(hostId);
  if (!found || !deps_.sessions) return;
  // The host, the lists and the services are copied into the work, since a reload may replace
  // lists_ while the routing runs.
  corvanthel::shell::runInBackground(
      *QThreadPool::globalInstance(), replies_,
      [host = *found, lists = lists_, services = routingServices()] {
        return activationFor(host, lists, services);
      },
      [this, tabId, show](HostActivation activation) {
        applyActivation(std::move(activation), tabId, show);
      });
}

// The host comes from the caller and is not looked up again, so the login still works on that
// record after a reload. The tab's identifier is made only when the answer arrives.
void MainWindowModel::connectWithTypedLogin(const vault_store::HostRecord& host,
                                            const std::string& username,
                                            const std::string& password) {
  if (!deps_.sessions) return;
  corvanthel::shell::runInBackground(
      *QThreadPool::globalInstance(), replies_,
      [host, username, password, lists = lists_, services = routingServices()] {
        return activationWithTypedLogin(host, username, password, lists, services);
      },
      [this](HostActivation activation) {
        applyActivation(std::move(activation), QUuid::createUuid());
      });
}

void MainWindowModel::openLocalTerminal() {
  if (!deps_.sessions) return;
  deps_.sessions->open(tr("Local"), corvanthel::terminal::LocalSource{}, std::nullopt, std::nullopt,
                       QUuid::createUuid());
  setPane(corvanthel::tabs::ContentPane::sessions());
}

void MainWindowModel::openLocalFileTab() {
  const auto& tab = fileTabs_->openLocal();
  setPane(corvanthel::tabs::ContentPane::sftp(tab.id()));
}

void MainWindowModel::openFileTab(const std::string& hostId) {
  const auto* host = findHost(hostId);
  if (!host) return;
  const auto& tab = fileTabs_->openHost(*host);
  setPane(corvanthel::tabs::ContentPane::sftp(tab.id()));
}

void MainWindowModel::closeFileTab(const QUuid& id) {
  // Compared before the close, so nothing that reacts to the close can change the answer.
  const bool shown = pane_ == corvanthel::tabs::ContentPane::sftp(id);
  fileTabs_->close(id);
  if (shown) setPane(corvanthel::tabs::ContentPane::sessions());
}

// Needs a sessions model; both callers check for one before they start the work. The show flag
// concerns only a terminal that opens: a restored tab that lacks credentials still brings up the
// connect sheet.
void MainWindowModel::applyActivation(HostActivation activation, const QUuid& tabId, bool show) {
  if (auto* open = std::get_if<OpenTerminalTab>(&activation)) {
    deps_.sessions->open(open->title, std::move(open->source), std::nullopt, open->resumeHostId,
                         tabId);
    if (show) setPane(corvanthel::tabs::ContentPane::sessions());
  } else if (auto* ask = std::get_if<corvanthel::tabs::NeedsCredentials>(&activation)) {
    setSheet(SidebarSheet::connect(ask->host));
  } else if (auto* error = std::get_if<corvanthel::tabs::CannotConnect>(&activation)) {
    setConnectError(QString::fromStdString(error->message));
  }
  emit activationApplied();
}

void MainWindowModel::setSheet(std::optional<SidebarSheet> sheet) {
  // Worked out before the move, which empties the argument. A sheet with the shown one's identity
  // replaces the content without a signal, so an open sheet is not built anew; a different sheet,
  // or none after one, emits sheetChanged.
  const bool same = sheet && sheet_ && sheet->id() == sheet_->id();
  if (!sheet && !sheet_) return;
  sheet_ = std::move(sheet);
  if (!same) emit sheetChanged();
}

void MainWindowModel::requestNewHost() {
  if (lists_.vaults.empty()) return;
  setSheet(SidebarSheet::newHost(std::nullopt, std::nullopt));
}

void MainWindowModel::setPane(const corvanthel::tabs::ContentPane& pane) {
  // Choosing the shown pane again emits nothing, so callers may set it freely without waking the
  // layout watcher.
  if (pane == pane_) return;
  pane_ = pane;
  emit paneChanged();
}

void MainWindowModel::openManager(const corvanthel::tabs::ContentPane& pane) {
  if (!pane.isManager()) return;
  if (std::find(openManagers_.begin(), openManagers_.end(), pane) == openManagers_.end()) {
    openManagers_.push_back(pane);
    // Announced before the pane changes, so a listener to paneChanged already finds the manager
    // among the open ones.
    emit openManagersChanged();
  }
  setPane(pane);
}

void MainWindowModel::addManager(const corvanthel::tabs::ContentPane& pane) {
  if (!pane.isManager()) return;
  if (std::find(openManagers_.begin(), openManagers_.end(), pane) != openManagers_.end()) return;
  openManagers_.push_back(pane);
  emit openManagersChanged();
}

void MainWindowModel::closeManagerPane(const corvanthel::tabs::ContentPane& pane) {
  // The sizes are compared because erasing a pane that is not open removes nothing, and then no
  // change should be announced.
  const auto before = openManagers_.size();
  std::erase(openManagers_, pane);
  if (openManagers_.size() != before) emit openManagersChanged();
  if (pane_ == pane) setPane(corvanthel::tabs::ContentPane::sessions());
}

void MainWindowModel::setConnectError(std::optional<QString> message) {
  // An equal message is not announced again. To show the same text a second time, it has to be
  // cleared with no value in between.
  if (message == connectError_) return;
  connectError_ = std::move(message);
  emit connectErrorChanged();
}

void MainWindowModel::setShowSecurity(bool show) {
  if (show == showSecurity_) return;
  showSecurity_ = show;
  emit showSecurityChanged();
}

}  // namespace corvanthel::main_window
