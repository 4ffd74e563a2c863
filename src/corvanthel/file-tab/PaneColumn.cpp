/*
 * Turns requests for one side of a tab into file operations, transfers and connections, asking
 * first where an answer is needed. A request on the tab reaches performAction, which acts at once,
 * opens a sheet or stores a question. Sheets and questions are optionals changed inside
 * setModalState, which signals the change and returns the keyboard when the last one closes;
 * question() builds texts and callbacks from them on demand. Copies and moves pass through
 * transfer to the tab. When connecting, the session being replaced is taken before attach and left
 * only in its callback.
 */
#include "corvanthel/file-tab/PaneColumn.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "corvanthel/file-ops/LocalFolderAccess.h"
#include "corvanthel/file-ops/OpsTexts.h"
#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-tab/SFTPConsole.h"
#include "file-transfer/LocalFileProvider.h"

namespace corvanthel::file_tab {

using file_transfer::FileEntry;
using Choice = KeyboardConfirmation::Choice;
using file_ops::NameConflict;

namespace {

Side otherSide(Side side) { return side == Side::left ? Side::right : Side::left; }

ConsoleLevel consoleLevel(file_ops::LogLevel level) {
  switch (level) {
    case file_ops::LogLevel::success:
      return ConsoleLevel::success;
    case file_ops::LogLevel::error:
      return ConsoleLevel::error;
    case file_ops::LogLevel::info:
      break;
  }
  return ConsoleLevel::info;
}

QString quoted(const QString& name) { return QStringLiteral("\u201C") + name + QStringLiteral("\u201D"); }

}  // namespace

// Two sheets count as the same when these strings match. The path keeps permission sheets of
// different entries apart, and the leading c keeps them apart from the two fixed words.
QString PaneColumn::PaneSheet::identity() const {
  switch (kind) {
    case Kind::chmod:
      return QStringLiteral("c") + file_ops::shownName(entry.path);
    case Kind::mkdir:
      return QStringLiteral("mkdir");
    case Kind::newfile:
      break;
  }
  return QStringLiteral("newfile");
}

PaneColumn::PaneColumn(SFTPTab& tab, Side side, QThreadPool* pool, QObject* parent)
    : QObject(parent), tab_(tab), side_(side) {
  file_ops::PaneOpsHooks hooks;
  hooks.log = [this](const QString& text, file_ops::LogLevel level) { logLine(text, level); };
  hooks.focusPane = [this] { focusSide(side_); };
  operations_ = std::make_unique<file_ops::PaneOperations>(model(), std::move(hooks), pool);
  connect(operations_.get(), &file_ops::PaneOperations::nameConflict, this,
          [this](const NameConflict& conflict) {
            setModalState([&] { nameConflict_ = conflict; });
          });
  connect(&tab_, &SFTPTab::actionRequestChanged, this, &PaneColumn::actionRequestChanged);
  // A conflict prompt that goes may leave this column keyboard-active again.
  connect(&tab_, &SFTPTab::conflictRequestChanged, this, &PaneColumn::stateChanged);
  connect(&tab_, &SFTPTab::activeSideChanged, this, &PaneColumn::stateChanged);
  // Runs on each provider change, and once below for a pane that was already connected when the
  // column was built.
  connect(&model(), &file_pane::PaneModel::providerChanged, this, &PaneColumn::noteSession);
  noteSession();
}

// A pane without a session or provider returns early, so after a reset the earlier values stay and
// that session can still be left later. The weak pointer does not keep the connection alive.
void PaneColumn::noteSession() {
  const file_pane::PaneModel& pane = model();
  if (!pane.remoteSession() || !pane.provider()) return;
  lastSession_ = pane.remoteSession();
  lastOrigin_ = pane.provider()->origin();
}

// Hands the remembered session out once; a second call gets null unless noteSession ran in
// between. The result owns a share of the session, which keeps it alive until the attach callback.
// If it has already ended, lock gives null and leave does nothing.
PaneColumn::Leaving PaneColumn::takeLastSession() {
  Leaving leaving{lastSession_.lock(), lastOrigin_};
  lastSession_.reset();
  return leaving;
}

// keep is the session the pane uses now: connecting again over the same one must not close it.
void PaneColumn::leave(const Leaving& leaving,
                       const std::shared_ptr<file_transfer::RemoteSession>& keep) {
  if (!leaving.session || leaving.session == keep) return;
  tab_.leaveSession(leaving.session, leaving.origin);
}

PaneColumn::~PaneColumn() = default;

file_pane::PaneModel& PaneColumn::other() const { return tab_.pane(otherSide(side_)); }

void PaneColumn::logLine(const QString& text, file_ops::LogLevel level) {
  tab_.console().log(text, consoleLevel(level));
}

// Each kind of sheet or question must be listed here. One left out would neither block keyboard
// actions nor give the keyboard back when it closes.
bool PaneColumn::modalOpen() const {
  return activeSheet_ || deleteRequest_ || dropConfirm_ || nameConflict_ || recursiveChange_;
}

bool PaneColumn::keyboardActive() const {
  return tab_.activeSide() == side_ && !modalOpen() && !tab_.conflictRequest();
}

// Every change of the questions and sheets goes through here: once none is open any
// more, the keyboard goes back to the side that asked (after the current event).
void PaneColumn::setModalState(const std::function<void()>& change) {
  // Read before the change, so that only going from open to nothing open moves the keyboard:
  // opening a delete question returns below, cancelling it goes on.
  const bool wasOpen = modalOpen();
  change();
  emit stateChanged();
  if (!wasOpen || modalOpen()) return;
  // A drop that began in the other pane gives the keyboard back to that pane; without a stored
  // side it goes to this one. The stored side is cleared so that the next question does not
  // inherit it.
  const Side target = dropOriginSide_.value_or(side_);
  dropOriginSide_.reset();
  QTimer::singleShot(0, this, [this, target] { focusSide(target); });
}

// ---- requests ----

void PaneColumn::requestAction(PaneAction action) { tab_.requestAction(action); }

void PaneColumn::actionRequestChanged() {
  const auto& request = tab_.actionRequest();
  if (!request || !keyboardActive()) return;
  // Copied before clearing, since request refers to the tab's own value. Clearing comes before the
  // action runs, so that a request published by the action itself is not wiped.
  const PaneAction action = request->action;
  tab_.clearActionRequest();
  performAction(action);
}

void PaneColumn::performAction(PaneAction action) {
  file_pane::PaneModel& pane = model();
  switch (action) {
    case PaneAction::copy:
      return transferSelection(false);
    case PaneAction::move:
      return transferSelection(true);
    case PaneAction::remove: {
      if (!pane.provider()) return;
      auto entries = pane.selectedOrCursorEntries();
      if (entries.empty()) return;
      // The entries are fixed here: a selection that changes while the question is open does not
      // change what gets deleted.
      setModalState([&] { deleteRequest_ = std::move(entries); });
      return;
    }
    case PaneAction::newFolder:
      return openSheet({PaneSheet::Kind::mkdir, {}});
    case PaneAction::reset:
      pane.reset();
      return;
    case PaneAction::view:
      return openSelectionInEditor(true);
    case PaneAction::edit:
      return openSelectionInEditor(false);
    case PaneAction::calculateSize:
      pane.calculateFolderSizes(pane.selectedOrCursorEntries());
      return;
    case PaneAction::cancelSize:
      pane.cancelFolderSizes(pane.selectedOrCursorEntries());
      return;
  }
}

void PaneColumn::viewEntry(const file_transfer::FileEntry& entry) {
  file_tab::openEntryInEditor(tab_, side_, entry, true, openEditor_);
}

void PaneColumn::openSelectionInEditor(bool readOnly) {
  if (openEditor_) file_tab::openSelectionInEditor(tab_, side_, readOnly, openEditor_);
}

// Asking for the sheet that is already open signals nothing, so the view keeps its dialog. A
// different sheet replaces the open one without the keyboard moving in between.
void PaneColumn::openSheet(PaneSheet sheet) {
  if (activeSheet_ && *activeSheet_ == sheet) return;
  setModalState([&] { activeSheet_ = std::move(sheet); });
  emit sheetChanged();
}

void PaneColumn::closeSheet() {
  if (!activeSheet_) return;
  setModalState([&] { activeSheet_.reset(); });
  emit sheetChanged();
}

void PaneColumn::activate() { focusSide(side_); }

// The side is set before the bump, because the view answers a changed focus bump by asking
// keyboardActive again, which needs the new side.
void PaneColumn::focusSide(Side side) {
  tab_.setActiveSide(side);
  tab_.bumpFocus();
  tab_.ensureActiveCursor();
}

// ---- the sheets' commits ----

void PaneColumn::createFolder(const QString& name) { operations_->createFolder(name); }
void PaneColumn::createFile(const QString& name) { operations_->createFile(name); }

// A recursive change of a folder is only stored here, and the Apply choice in question() runs it.
// For an entry that is not a folder the recursive flag is ignored.
void PaneColumn::applyPermissions(const FileEntry& entry, std::uint16_t mode, bool recursive) {
  if (recursive && entry.isDirectory) {
    // Everything in a folder changes only after a second yes.
    setModalState([&] { recursiveChange_ = RecursiveChange{entry, mode}; });
    return;
  }
  operations_->changePermissions(entry, mode, false);
}

void PaneColumn::renameEntry(const FileEntry& entry, const QString& newName) {
  operations_->renameEntry(entry, newName);
}

// ---- the question ----

std::optional<PaneColumn::Question> PaneColumn::question() {
  // The first match wins; if two are stored, the second appears once the first is answered. The
  // callbacks hold copies, because setModalState resets the optionals they come from.
  if (deleteRequest_) {
    const auto entries = *deleteRequest_;
    const std::size_t n = entries.size();
    Question q;
    // One entry is named, several are counted: three entries give the title "Delete All" and the
    // message "Delete 3 items?". performAction stores no empty list.
    q.title = n < 2 ? tr("Delete") : tr("Delete All");
    q.message = n == 1 ? tr("Delete ") + quoted(file_ops::shownName(entries.front().name)) +
                             QStringLiteral("?")
                       : tr("Delete ") + QString::number(n) + tr(" items?");
    q.choices = {
        {tr("Cancel"), Choice::Kind::cancel, [this] { setModalState([&] { deleteRequest_.reset(); }); }},
        {tr("Delete"), Choice::Kind::destructive,
         [this, entries] {
           operations_->deleteEntries(entries);
           setModalState([&] { deleteRequest_.reset(); });
         }},
    };
    q.defaultIndex = 0;
    return q;
  }
  if (nameConflict_) {
    const NameConflict conflict = *nameConflict_;
    Question q;
    q.title = tr("Name already in use");
    q.message = quoted(conflict.name) + tr(" already exists here. Choose a different name.");
    q.choices = {
        {tr("Cancel"), Choice::Kind::cancel, [this] { setModalState([&] { nameConflict_.reset(); }); }},
        {tr("Rename"), Choice::Kind::normal,
         [this, conflict] {
           // Cleared before the sheet opens or the rename starts again, or the old question would
           // still be showing over it.
           setModalState([&] { nameConflict_.reset(); });
           switch (conflict.kind) {
             case NameConflict::Kind::file:
               return openSheet({PaneSheet::Kind::newfile, {}});
             case NameConflict::Kind::folder:
               return openSheet({PaneSheet::Kind::mkdir, {}});
             case NameConflict::Kind::rename:
               emit renameAgainRequested(conflict.entry);
               return;
           }
         }},
    };
    q.defaultIndex = 1;
    return q;
  }
  if (dropConfirm_) {
    const DropRequest request = *dropConfirm_;
    const QString verb = request.move ? tr("Move") : tr("Copy");
    // Counts the dropped paths, not the entries found for them: one path reads "1 item", two read
    // "2 items".
    const std::size_t n = request.paths.size();
    Question q;
    q.title = verb + tr(" into folder?");
    q.message = verb + QStringLiteral(" ") + QString::number(n) + tr(" item") +
                (n == 1 ? QString() : QStringLiteral("s")) + tr(" into ") +
                quoted(file_ops::shownName(request.folder.name)) + QStringLiteral("?\n") +
                file_ops::shownName(request.folder.path);
    q.choices = {
        {tr("Cancel"), Choice::Kind::cancel, [this] { setModalState([&] { dropConfirm_.reset(); }); }},
        {verb, Choice::Kind::normal,
         [this, request] {
           performDrop(request);
           setModalState([&] { dropConfirm_.reset(); });
         }},
    };
    q.defaultIndex = 1;
    return q;
  }
  if (recursiveChange_) {
    const RecursiveChange change = *recursiveChange_;
    Question q;
    q.title = tr("Change enclosed items?");
    q.message = tr("Set permissions ") + file_ops::octalMode(change.mode) + tr(" on ") +
                quoted(file_ops::shownName(change.folder.name)) + tr(" and everything in it?");
    q.choices = {
        {tr("Cancel"), Choice::Kind::cancel, [this] { setModalState([&] { recursiveChange_.reset(); }); }},
        {tr("Apply"), Choice::Kind::destructive,
         [this, change] {
           operations_->changePermissions(change.folder, change.mode, true);
           setModalState([&] { recursiveChange_.reset(); });
         }},
    };
    q.defaultIndex = 0;
    return q;
  }
  return std::nullopt;
}

// ---- copy and move ----

std::vector<FileEntry> PaneColumn::entriesOf(const file_pane::PaneModel& pane,
                                             const std::vector<std::string>& paths) const {
  // The result follows the order of the paths. A path that is not in the current listing is
  // skipped: for /a and /b with only /b listed, one entry comes back.
  std::vector<FileEntry> found;
  for (const std::string& path : paths) {
    const auto& listed = pane.entries();
    const auto match = std::find_if(listed.begin(), listed.end(),
                                    [&](const FileEntry& entry) { return entry.path == path; });
    if (match != listed.end()) found.push_back(*match);
  }
  return found;
}

void PaneColumn::transfer(file_pane::PaneModel& from, std::vector<FileEntry> entries,
                          std::shared_ptr<file_transfer::FileProvider> dest,
                          const std::string& destFolder, bool move) {
  if (entries.empty() || !from.provider() || !dest) return;
  if (move)
    tab_.moveEntries(from.provider(), std::move(entries), std::move(dest), destFolder);
  else
    tab_.copyEntries(from.provider(), std::move(entries), std::move(dest), destFolder);
}

void PaneColumn::transferSelection(bool move) {
  file_pane::PaneModel& here = model();
  file_pane::PaneModel& there = other();
  if (!here.provider() || !there.provider()) return;
  auto entries = here.selectedOrCursorEntries();
  if (entries.empty()) return;
  transfer(here, std::move(entries), there.provider(), there.path(), move);
  focusSide(side_);
}

void PaneColumn::acceptListDrop(const std::vector<std::string>& paths, bool shiftHeld) {
  file_pane::PaneModel& here = model();
  file_pane::PaneModel& there = other();
  if (!here.provider() || !there.provider()) return;
  // The other pane is the source here. Rows dragged within this pane are normally missing from its
  // listing, which leaves an empty list, and transfer then does nothing.
  transfer(there, entriesOf(there, paths), here.provider(), here.path(), shiftHeld);
}

void PaneColumn::requestDrop(const FileEntry& folder, const std::vector<std::string>& paths,
                             bool shiftHeld) {
  const bool fromOther = !entriesOf(other(), paths).empty();
  // Rows of this same pane (or texts from elsewhere) dropped on a folder row move.
  const bool move = fromOther ? shiftHeld : true;
  const Side origin = fromOther ? otherSide(side_) : side_;
  setModalState([&] {
    dropOriginSide_ = origin;
    dropConfirm_ = DropRequest{QUuid::createUuid(), folder, paths, fromOther, move};
  });
}

// The entries are looked up when the question is answered, not when the rows were dropped, so rows
// gone from the listing by then are left out.
void PaneColumn::performDrop(const DropRequest& request) {
  file_pane::PaneModel& source = request.fromOther ? other() : model();
  if (!source.provider() || !model().provider()) return;
  transfer(source, entriesOf(source, request.paths), model().provider(), request.folder.path,
           request.move);
}

// ---- connecting ----

void PaneColumn::openLocal() {
  // A second request is ignored while the first is still attaching; the attach callback clears the
  // flag.
  if (openingLocal_) return;
  openingLocal_ = true;
  // No sandbox here: the home folder, never confined.
  const std::string home = access_ ? access_->startingFolder() : std::string("/");
  auto provider = std::make_shared<file_transfer::LocalFileProvider>(home, false);
  QPointer<PaneColumn> guard(this);
  model().attach(provider, std::nullopt, [guard, leaving = takeLastSession()] {
    if (!guard) return;
    guard->openingLocal_ = false;
    guard->leave(leaving, nullptr);
  });
}

void PaneColumn::connectHost(const vault_store::HostRecord& host) {
  file_pane::PaneModel& pane = model();
  const QString label = QString::fromStdString(host.label);
  // The connecting label is set before the old failure is cleared. Connecting wins over failed, so
  // the card changes straight over and the chooser does not flash in between.
  pane.setConnectingLabel(label);
  pane.setFailedMessage(std::nullopt);
  const auto keptResume = pane.resumeHostId();
  pane.setResumeHostId(host.id);
  if (!connect_) {
    pane.setConnectingLabel(std::nullopt);
    pane.setFailedMessage(tr("Couldn't connect to ") + label + QStringLiteral("."));
    return;
  }
  QPointer<PaneColumn> guard(this);
  connect_(tab_, host, [guard, label, keptResume](PaneLinkResult link) {
    if (!guard) return;
    file_pane::PaneModel& pane = guard->model();
    if (!link || !link->provider) {
      // A pane that still has a provider gets back the id it had before the attempt. An empty pane
      // keeps the new id, so trying again aims at the host that just failed.
      if (pane.provider()) pane.setResumeHostId(keptResume);
      pane.setConnectingLabel(std::nullopt);
      // The reason goes in before the message, because the message's change is what redraws the
      // card.
      if (!link) pane.setFailedReason(link.error());
      pane.setFailedMessage(tr("Couldn't connect to ") + label + QStringLiteral("."));
      return;
    }
    // Taken first, because noteSession overwrites it once the pane reports its new provider. The
    // new session is set on the pane before attach for the same signal, since noteSession reads
    // session and provider together.
    Leaving leaving = guard->takeLastSession();
    guard->tab_.registerSession(link->session);
    pane.setRemoteSession(link->session);
    pane.attach(link->provider, std::nullopt, [guard, leaving, session = link->session] {
      if (!guard) return;
      // The old session is left only now that the pane is on the new one. The labels are cleared
      // after that, so the connecting card stays up until then.
      guard->leave(leaving, session);
      guard->noteSession();
      guard->model().setConnectingLabel(std::nullopt);
      guard->model().setFailedMessage(std::nullopt);
    });
  });
}

}  // namespace corvanthel::file_tab
