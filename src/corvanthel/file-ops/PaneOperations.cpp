/*
 * Runs create, rename, delete and permission changes on a pane's provider without blocking the
 * interface. A request is checked against the pane first, then begin() is called and the provider
 * work runs on a pool thread with its own copies of the arguments. The reply logs the outcome or
 * emits nameConflict, reloads the listing where it may have changed, and calls end(). Recursive
 * permission changes also pass through a queue and carry a cancellation token and a run number.
 * Every begin() needs exactly one end(), on failures and dropped requests too.
 */
#include "corvanthel/file-ops/PaneOperations.h"

#include <QPointer>
#include <QThreadPool>
#include <algorithm>

#include "corvanthel/file-ops/OpsTexts.h"
#include "corvanthel/file-pane/NameCheck.h"
#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/shell/BackgroundWork.h"
#include "file-transfer/ProviderPaths.h"
#include "file-transfer/RecursivePermissions.h"

namespace corvanthel::file_ops {

using file_transfer::FileEntry;
using file_transfer::FileProvider;
using file_transfer::ProviderError;

namespace {

// How often a recursive change reports how far it got.
constexpr std::int64_t kProgressStep = 25;

std::string pathBytes(const QString& name) { return name.toStdString(); }

// Error descriptions are bytes, so they are decoded like names before they reach a log line.
QString describe(const ProviderError& error) { return shownName(error.description()); }

// A name the pane lists is taken, whatever the store answers (an S3 folder is no object
// of its own, so the store does not find it by its name).
bool listedIn(const file_pane::PaneModel& pane, const std::string& path) {
  // Searches entries() and not visibleEntries(), so a listed name that the view leaves out still
  // counts as taken.
  const auto& entries = pane.entries();
  return std::any_of(entries.begin(), entries.end(),
                     [&](const FileEntry& entry) { return entry.path == path; });
}

// Compares with the error built for this very path, so that a name taken between the exists()
// question and the creation is told as a conflict and not as a failure.
bool isAlreadyExists(const ProviderError& error, const std::string& path) {
  return error == ProviderError(file_transfer::alreadyExistsError(path));
}

// The outcome of a step that may find its name taken.
enum class Outcome { done, taken, failed };

// The error is filled only for failed; a taken name leads to a nameConflict signal instead of an
// error line.
struct StepResult {
  Outcome outcome = Outcome::failed;
  std::optional<ProviderError> error;
};

}  // namespace

PaneOperations::PaneOperations(file_pane::PaneModel& pane, PaneOpsHooks hooks, QThreadPool* pool,
                               QObject* parent)
    : QObject(parent),
      pane_(pane),
      hooks_(std::move(hooks)),
      pool_(pool),
      replies_(std::make_shared<corvanthel::shell::ReplyChannel>(this)) {
  // Registering the type lets NameConflict travel through queued signal connections.
  qRegisterMetaType<NameConflict>();
}

// The replies capture this, so the channel is closed before the object goes. Only the recursive
// walk is told to stop; another provider call under way holds its own shared pointer to the
// provider and runs on to its end.
PaneOperations::~PaneOperations() {
  permissionCancel_.cancel();
  replies_->close();
}

// A null pool means Qt's global one.
QThreadPool& PaneOperations::pool() const {
  return pool_ ? *pool_ : *QThreadPool::globalInstance();
}

void PaneOperations::log(const QString& text, LogLevel level) const {
  if (hooks_.log) hooks_.log(text, level);
}

// The pane may outlive these operations (it belongs to the tab): its listing reports
// back only while they are still there.
void PaneOperations::reloadThen(std::function<void()> then) {
  // The callbacks given here capture a plain this; the QPointer turns null when this object is
  // destroyed, and the check then skips them.
  QPointer<PaneOperations> guard(this);
  pane_.reload([guard, then = std::move(then)] {
    if (guard) then();
  });
}

// The line says why; a lost connection shows on the pane at once, as its failed card.
void PaneOperations::failed(const QString& line, const std::optional<ProviderError>& error) {
  if (!error) {
    log(line, LogLevel::error);
    return;
  }
  log(texts::failedBecause(line, describe(*error)), LogLevel::error);
  pane_.noteRequestFailure(*error);
}

// Emits finished() for one operation, not just when the last one ends. The count is lowered first,
// so a slot called directly sees the new value.
void PaneOperations::end() {
  --running_;
  emit finished();
}

// Returns true when the name was refused, and has then already logged why. Emptiness is tested
// apart from typedNameProblem(), with its own reason "no name". The byte limit comes from the
// capabilities of the pane's current provider.
bool PaneOperations::refuseName(const QString& name, const QString& failedLine) {
  const auto problem =
      file_pane::typedNameProblem(name, file_pane::nameByteLimit(pane_.capabilities()));
  if (!problem && !name.isEmpty()) return false;
  log(failedLine + QStringLiteral(" \u2014 ") + problem.value_or(tr("no name")), LogLevel::error);
  return true;
}

void PaneOperations::createFolder(const QString& name) { create(name, false); }
void PaneOperations::createFile(const QString& name) { create(name, true); }

void PaneOperations::create(const QString& name, bool file) {
  const QString failedLine = file ? texts::createFileFailed(name) : texts::createFolderFailed(name);
  std::shared_ptr<FileProvider> provider = pane_.provider();
  if (!provider) return;
  if (refuseName(name, failedLine)) return;
  // The full path is fixed now, so the background task still creates in this folder if the pane
  // moves on meanwhile. The name was checked before it is joined, since a separator or ".." in it
  // would lead elsewhere.
  const std::string target = file_transfer::joinPath(pane_.path(), pathBytes(name));
  // A conflict found here comes before begin(), so no finished() follows it; one found by the
  // background task is followed by end().
  if (listedIn(pane_, target)) {
    emit nameConflict(NameConflict{name, file ? NameConflict::Kind::file : NameConflict::Kind::folder, {}});
    return;
  }
  begin();
  corvanthel::shell::runInBackground(
      pool(), replies_,
      [provider, target, file]() -> StepResult {
        // A failed question does not stop a folder (making it fails by itself when the
        // name is taken); a file is created exclusively, which asks again where it must.
        if (auto taken = provider->exists(target); taken && *taken) return {Outcome::taken, {}};
        // Both calls return a status that is tested below: success is done, the already-exists
        // error for this path is taken, and anything else is failed with its error.
        auto made = file ? provider->createNewFile(target) : provider->createDirectory(target);
        if (made) return {Outcome::done, {}};
        if (isAlreadyExists(made.error(), target)) return {Outcome::taken, {}};
        return {Outcome::failed, made.error()};
      },
      [this, name, file, failedLine, target](StepResult result) {
        switch (result.outcome) {
          case Outcome::taken:
            emit nameConflict(NameConflict{name, file ? NameConflict::Kind::file
                                                      : NameConflict::Kind::folder, {}});
            end();
            return;
          case Outcome::failed:
            failed(failedLine, result.error);
            end();
            return;
          case Outcome::done:
            log(file ? texts::createdFile(name) : texts::createdFolder(name),
                file ? LogLevel::success : LogLevel::info);
            // end() waits for the new listing, so finished() comes after the created entry has
            // been looked up and the cursor placed.
            reloadThen([this, created = file_transfer::lastPathComponent(target)] {
              revealCreated(created);
              end();
            });
            return;
        }
      });
}

// Looks the entry up by name and places the cursor by the path the listing gives it. If no visible
// entry has the name the cursor stays where it is, but the pane is still asked to take focus.
void PaneOperations::revealCreated(const std::string& name) {
  for (const FileEntry& entry : pane_.visibleEntries()) {
    if (entry.name == name) {
      pane_.placeCursor(entry.path);
      break;
    }
  }
  if (hooks_.focusPane) hooks_.focusPane();
}

void PaneOperations::renameEntry(const FileEntry& entry, const QString& newName) {
  const QString oldName = shownName(entry.name);
  std::shared_ptr<FileProvider> provider = pane_.provider();
  if (!provider) return;
  if (refuseName(newName, texts::renameFailed(oldName))) return;
  // Built on the entry's own parent, not on the pane's path: /docs/a.txt renamed to b.txt becomes
  // /docs/b.txt.
  const std::string target =
      file_transfer::joinPath(file_transfer::parentPath(entry.path), pathBytes(newName));
  // An unchanged name ends here without a message. This must come before the listing check, which
  // would find the entry itself and report a conflict with its own name.
  if (target == entry.path) return;
  if (listedIn(pane_, target)) {
    emit nameConflict(NameConflict{newName, NameConflict::Kind::rename, entry});
    return;
  }
  // Asked before the rename, because the selection is looked up by path and the old path is gone
  // afterwards.
  const bool wasSelected = pane_.isSelected(entry.path);
  begin();
  corvanthel::shell::runInBackground(
      pool(), replies_,
      [provider, from = entry.path, target]() -> StepResult {
        // Never onto a taken name: ask first (the local disk and SFTP also refuse one in
        // the rename itself), and stop when the store cannot say.
        auto taken = provider->exists(target);
        // Stricter than create(): an unanswered question ends the rename, since going on could put
        // the entry over an existing one.
        if (!taken) return {Outcome::failed, taken.error()};
        if (*taken) return {Outcome::taken, {}};
        if (auto moved = provider->rename(from, target); !moved)
          return {Outcome::failed, moved.error()};
        return {Outcome::done, {}};
      },
      [this, entry, newName, oldName, wasSelected, target](StepResult result) {
        switch (result.outcome) {
          case Outcome::taken:
            emit nameConflict(NameConflict{newName, NameConflict::Kind::rename, entry});
            end();
            return;
          case Outcome::failed:
            failed(texts::renameFailed(oldName), result.error);
            end();
            return;
          case Outcome::done:
            log(texts::renamed(oldName, newName), LogLevel::info);
            reloadThen([this, wasSelected, name = file_transfer::lastPathComponent(target)] {
              for (const FileEntry& listed : pane_.visibleEntries()) {
                if (listed.name != name) continue;
                // A selected entry is selected again under its new path; otherwise only the cursor
                // goes to it, so a rename does not select something that was not selected.
                if (wasSelected)
                  pane_.selectOnly(listed.path);
                else
                  pane_.placeCursor(listed.path);
                break;
              }
              end();
            });
            return;
        }
      });
}

void PaneOperations::deleteEntries(const std::vector<FileEntry>& entries) {
  if (entries.empty()) return;
  std::shared_ptr<FileProvider> provider = pane_.provider();
  if (!provider) return;
  // Taken before anything is deleted, while the first entry still has a place in the view; 0 if it
  // is not visible. If the entries at 3 to 5 go, the one that was at 6 is then at 3, and the
  // cursor lands there.
  const std::size_t cursorIndex = pane_.visibleIndexOf(entries.front().path).value_or(0);
  struct Failure {
    QString name;
    QString reason;
  };
  struct Tally {
    std::size_t deleted = 0;
    std::vector<Failure> failures;
  };
  begin();
  corvanthel::shell::runInBackground(
      pool(), replies_,
      [provider, entries] {
        // One refusal does not stop the rest. With three entries and the second refused, the tally
        // holds 2 deleted and one failure, which gives one error line and then "Deleted 2 items".
        Tally outcome;
        for (const FileEntry& entry : entries) {
          // A link goes as a link: the provider never descends through one.
          if (auto removed = provider->deleteEntry(entry); removed)
            ++outcome.deleted;
          else
            outcome.failures.push_back({shownName(entry.name), describe(removed.error())});
        }
        return outcome;
      },
      [this, cursorIndex](Tally outcome) {
        for (const Failure& failure : outcome.failures)
          log(texts::deleteFailed(failure.name, failure.reason), LogLevel::error);
        if (outcome.deleted > 0) log(texts::deleted(outcome.deleted), LogLevel::info);
        // Reloads even when nothing was deleted, so the pane shows what the store holds after a
        // partial or failed run.
        reloadThen([this, cursorIndex] {
          // Placing the cursor clears the selection and its anchor; the index then puts it
          // on the entry now at the first deleted one's place (none in an empty folder).
          pane_.placeCursor(pane_.visibleEntries().empty() ? file_pane::PaneModel::kParentRow
                                                           : pane_.visibleEntries().front().path);
          pane_.moveCursorToIndex(cursorIndex);
          if (hooks_.focusPane) hooks_.focusPane();
          end();
        });
      });
}

// Only a real folder is walked. A link to a folder, or a plain file, takes the single change even
// when recursive is set. A queued request is counted by begin() at once, before its walk starts.
void PaneOperations::changePermissions(const FileEntry& entry, std::uint16_t mode,
                                       bool recursive) {
  if (!pane_.provider()) return;
  if (recursive && entry.isDirectory && !entry.isSymlink) {
    // One walk at a time: a change asked for while one runs waits its turn, on the
    // connection it was asked on even if the pane has moved to another since.
    waitingPermissions_.push_back({entry, mode, pane_.provider()});
    begin();
    if (!progress_) startNextPermissions();
    return;
  }
  changeOnePermission(entry, mode);
}

void PaneOperations::startNextPermissions() {
  if (waitingPermissions_.empty()) return;
  // The binding copies the front element, so its parts stay valid after pop_front() removes it.
  const auto [entry, mode, provider] = waitingPermissions_.front();
  waitingPermissions_.pop_front();
  const QString name = shownName(entry.name);
  // A new token for this walk, so that a cancel meant for an earlier one does not stop it. The
  // task keeps its own copy.
  permissionCancel_ = file_transfer::CancellationToken();
  // Marks the progress posts of this walk, so that applyProgress() can tell them from late ones of
  // an earlier walk.
  const std::uint64_t run = ++permissionRun_;
  progress_ = PermissionProgress{name, 0};
  emit permissionProgressChanged();
  std::weak_ptr<corvanthel::shell::ReplyChannel> channel = replies_;
  corvanthel::shell::runInBackground(
      pool(), replies_,
      [this, provider, path = entry.path, mode, cancel = permissionCancel_, channel, run] {
        auto told = [this, channel, run](std::int64_t handled) {
          // Passes on 25, 50, 75 and so on. A count of 60 is not passed on, so the progress may
          // stand below the final number, which the outcome line gives.
          if (handled % kProgressStep != 0) return;
          // The walk runs on a pool thread, so the count is posted through the channel instead of
          // being written to progress_ here. The channel is held weakly and may be gone by now.
          if (auto replies = channel.lock())
            replies->post([this, handled, run] { applyProgress(handled, run); });
        };
        auto result = file_transfer::applyPermissionsRecursively(*provider, path, mode, cancel, told);
        return std::make_pair(std::move(result), cancel.isCancelled());
      },
      [this, name, mode](std::pair<file_transfer::ChmodResult, bool> done) {
        const auto& [result, cancelled] = done;
        // Cleared before the outcome is logged, so a progress post that arrives later finds
        // nothing to update.
        progress_.reset();
        emit permissionProgressChanged();
        logPermissionsOutcome(result, cancelled, name, mode);
        reloadThen([this] {
          startNextPermissions();
          end();
        });
      });
}

// A cancelled walk is told as stopped, with the number changed so far, even if some paths had
// failed. Otherwise a single failed path is enough for the error line, which shows the last part
// of the first failed path as its example.
void PaneOperations::logPermissionsOutcome(const file_transfer::ChmodResult& result,
                                           bool cancelled, const QString& name,
                                           std::uint16_t mode) const {
  if (cancelled)
    log(texts::permissionsCancelled(result.changed, name), LogLevel::info);
  else if (result.failedPaths.empty())
    log(texts::permissionsSetInFolder(mode, result.changed, name), LogLevel::info);
  else
    log(texts::permissionsPartlyFailed(
            result.changed, name, result.failedPaths.size(),
            shownName(file_transfer::lastPathComponent(result.failedPaths.front()))),
        LogLevel::error);
}

void PaneOperations::changeOnePermission(const FileEntry& entry, std::uint16_t mode) {
  std::shared_ptr<FileProvider> provider = pane_.provider();
  const QString name = shownName(entry.name);
  begin();
  corvanthel::shell::runInBackground(
      pool(), replies_,
      [provider, path = entry.path, mode] { return provider->setPermissions(path, mode); },
      [this, name, mode](file_transfer::ProviderStatus status) {
        if (status) {
          log(texts::permissionsSet(mode, name), LogLevel::info);
          // After a success finished() waits for the new listing; after a failure there is no
          // reload and end() follows the log line directly.
          reloadThen([this] { end(); });
          return;
        }
        // An error of another type gives null here and goes to failed(). Unsupported is a limit of
        // the server, so it gets a fixed line and is not noted on the pane as a failed request.
        const auto* own = status.error().as<file_transfer::FileProviderError>();
        if (own && own->kind() == file_transfer::FileProviderError::Kind::unsupported)
          log(texts::permissionsUnsupported(), LogLevel::error);
        else
          failed(texts::permissionsFailed(name), status.error());
        end();
      });
}

// Drops a post when no walk is shown, when it belongs to another run, or when it would not move
// the count forward: after 50, a late 25 changes nothing.
void PaneOperations::applyProgress(std::int64_t handled, std::uint64_t run) {
  if (!progress_ || run != permissionRun_ || handled <= progress_->handled) return;
  progress_->handled = handled;
  emit permissionProgressChanged();
}

// Stops the walk under way and drops those that wait for it: the user asked to stop.
void PaneOperations::cancelPermissions() {
  // This only signals the running walk. Its own reply logs the outcome and calls end(), so neither
  // is done for it here.
  permissionCancel_.cancel();
  while (!waitingPermissions_.empty()) {
    // The count is 0 because this change was still waiting and had touched nothing.
    log(texts::permissionsCancelled(0, shownName(waitingPermissions_.front().entry.name)),
        LogLevel::info);
    // Removed before end() emits finished(), so a slot that calls back into this object does not
    // find the dropped request still queued. The end() matches the begin() made when it was
    // queued.
    waitingPermissions_.pop_front();
    end();
  }
}

}  // namespace corvanthel::file_ops
