/*
 * Sorts each entry into one CopyPlan: refused with a reason, queued as a single file job, or
 * handed to planFolder. The plan goes by reference through the helpers, which add console lines,
 * failed rows, jobs and folder moves to it. Checks run in a fixed order: the name, the paths as
 * text, the stores' own answer, then the listing, and only after those are destination folders
 * made. A refused entry does not stop the ones after it. localEntries builds such entries from
 * paths on the local disk.
 */
#include "corvanthel/file-tab/DropCopy.h"

#include <QObject>
#include <filesystem>

#include "base/Uuid.h"
#include "file-transfer/FolderMove.h"
#include "file-transfer/FolderPlan.h"
#include "file-transfer/Placement.h"
#include "file-transfer/ProviderPaths.h"

namespace corvanthel::file_tab {

using file_transfer::ConflictPolicy;
using file_transfer::FileEntry;

namespace {

// For display only: the paths given to the providers stay the undecoded bytes, so a name that does
// not decode cleanly still reaches the right file.
QString shown(std::string_view bytes) {
  return QString::fromStdString(file_transfer::decodeUTF8Text(bytes));
}

// An entry refused before anything was written: its reason goes into the console and
// onto a failed row of the queue, where the user looks for what became of the copy.
void refuse(CopyPlan& plan, const std::shared_ptr<file_transfer::FileProvider>& source,
            const FileEntry& entry, const std::shared_ptr<file_transfer::FileProvider>& dest,
            const std::string& target, const QString& reason, bool move) {
  plan.lines.push_back({reason, true});
  auto& job =
      plan.refused.emplace_back(source, entry.path, dest, target, entry.size, ConflictPolicy::ask);
  // The reference from emplace_back holds only until the next entry is added to the vector, so the
  // job is completed here at once.
  job.deleteSourceOnSuccess = move;
  job.state = file_transfer::TransferState::failed;
  job.failure = reason.toStdString();
}

// A moved folder without files: its copy must be there before its source goes.
void finishEmptyMove(CopyPlan& plan, file_transfer::FileProvider& source, const FileEntry& folder,
                     file_transfer::FileProvider& dest, const file_transfer::FolderTransferPlan& built) {
  const std::string target =
      built.directories.empty() ? std::string() : built.directories.front();
  // The first directory of the plan stands for the folder's copy. Without one there is no path to
  // ask about, and the answer is false without a call to the store.
  const auto arrived = target.empty() ? file_transfer::ProviderResult<bool>(false) : dest.exists(target);
  // A store that could not answer counts the same as a missing copy: in both cases the source
  // stays.
  if (!arrived || !*arrived) {
    plan.lines.push_back(
        {QObject::tr("Couldn't confirm “%1” at the destination — source left in place")
             .arg(shown(folder.name)),
         false});
    return;
  }
  const auto outcome = file_transfer::finishFolderMove(source, built, {});
  // Set before the outcome is looked at, so the panes list the source again even when the folder
  // itself was kept.
  plan.sourceChanged = true;
  if (!outcome.sourceRemoved) {
    const QString why = outcome.error ? shown(outcome.error->description())
                                      : QObject::tr("%1 item(s) were kept").arg(outcome.kept.size());
    plan.lines.push_back(
        {QObject::tr("Couldn't remove moved folder “%1”: %2").arg(shown(folder.name), why), true});
  }
}

void refuse(CopyPlan& plan, const std::shared_ptr<file_transfer::FileProvider>& source,
            const FileEntry& entry, const std::shared_ptr<file_transfer::FileProvider>& dest,
            const std::string& target, file_transfer::Placement placement, bool move) {
  // Words the placement as a provider error, then leaves the console line and the failed row to
  // the overload above.
  const auto refusal = file_transfer::placementRefusal(placement, entry.path, move);
  refuse(plan, source, entry, dest, target,
         shown(file_transfer::ProviderError(refusal).description()), move);
}

// A folder goes nowhere until the stores have told that its target is neither the folder
// itself nor inside it (another spelling of either path passes any comparison of texts).
bool placedElsewhere(CopyPlan& plan, const std::shared_ptr<file_transfer::FileProvider>& source,
                     const FileEntry& folder,
                     const std::shared_ptr<file_transfer::FileProvider>& dest,
                     const std::string& destFolder, bool move) {
  const std::string target = file_transfer::joinPath(destFolder, folder.name);
  auto there = dest->exists(target);
  // A failed exists() is wrapped in the same result type as placementOf, so the one branch below
  // reports either error.
  auto placement = there ? file_transfer::placementOf(*source, folder.path, true, *dest, target, *there)
                         : file_transfer::ProviderResult<file_transfer::Placement>(
                               file_transfer::providerFailure(there.error()));
  if (!placement) {
    plan.lines.push_back({(move ? QObject::tr("Couldn't move “%1”: %2")
                                : QObject::tr("Couldn't copy “%1”: %2"))
                              .arg(shown(folder.name), shown(placement.error().description())),
                          true});
    return false;
  }
  if (*placement == file_transfer::Placement::elsewhere) return true;
  refuse(plan, source, folder, dest, target, *placement, move);
  return false;
}

void planFolder(CopyPlan& plan, const std::shared_ptr<file_transfer::FileProvider>& source,
                const FileEntry& folder, const std::shared_ptr<file_transfer::FileProvider>& dest,
                const std::string& destFolder, bool move) {
  // Comes before the listing: a folder copied into itself would otherwise be listed while its own
  // copy is being made inside it. The reason is already in the plan when this returns.
  if (!placedElsewhere(plan, source, folder, dest, destFolder, move)) return;
  file_transfer::FolderPlanReports reports;
  reports.onSkippedSymlink = [&](const std::string& path) {
    plan.lines.push_back({QObject::tr("Skipped symlink %1").arg(shown(path)), false});
  };
  reports.onRefusedName = [&](const std::string& in, const std::string& name) {
    plan.lines.push_back(
        {QObject::tr("Refused the entry “%1” in %2: the name can't be part of a path")
             .arg(shown(name), shown(in)),
         true});
  };
  auto built = file_transfer::buildFolderPlan(*source, folder.path, *dest, destFolder, reports);
  if (!built) {
    refuse(plan, source, folder, dest, file_transfer::joinPath(destFolder, folder.name),
           QObject::tr("Couldn't read folder “%1”: %2")
               .arg(shown(folder.name), shown(built.error().description())),
           move);
    return;
  }
  // A folder that is there already is no failure; one that could not be made fails its
  // files' jobs with the store's own error. A link at a folder's name would lead its
  // files wherever it points: the folder is refused instead.
  for (const auto& directory : built->directories) {
    (void)dest->createDirectory(directory);
    // Asked after createDirectory, whose result is ignored, so a link that already held the name
    // is found too. Returning here queues none of the folder's jobs.
    if (dest->isSymbolicLink(directory)) {
      plan.lines.push_back(
          {QObject::tr("Refused “%1”: “%2” at the destination is a symbolic link, which the "
                       "files would be written through")
               .arg(shown(folder.name), shown(directory)),
           true});
      return;
    }
  }
  // The id ties the jobs to the folderMoves entry below: moving a folder with three files gives
  // three jobs and one entry under the same id.
  const file_transfer::TransferGroup group{base::newUuidText(), folder.name};
  auto jobs = file_transfer::planJobs(*built, source, dest, ConflictPolicy::ask, group);
  // With no jobs there is no group whose end could trigger the removal of the source, so an empty
  // move is finished now. An empty copy needs nothing more, as its directories are made.
  if (move && jobs.empty()) {
    finishEmptyMove(plan, *source, folder, *dest, *built);
    return;
  }
  for (auto& job : jobs) plan.jobs.push_back(std::move(job));
  // Moved from last, because planJobs and finishEmptyMove both read the built plan before this.
  if (move) plan.folderMoves.emplace_back(group.id, std::move(*built));
}

}  // namespace

CopyPlan planCopy(const std::shared_ptr<file_transfer::FileProvider>& source,
                  const std::vector<FileEntry>& entries,
                  const std::shared_ptr<file_transfer::FileProvider>& dest,
                  const std::string& destFolder, bool move) {
  CopyPlan plan;
  // A missing provider on either side gives an empty plan, without a console line.
  if (!source || !dest) return plan;
  for (const FileEntry& entry : entries) {
    // Checked before the name is joined to the destination, so a refused name never becomes part
    // of a target path.
    if (!file_transfer::isSafeListedName(entry.name)) {
      plan.lines.push_back(
          {QObject::tr("Refused “%1”: the name can't be part of a path").arg(shown(entry.name)),
           true});
      continue;
    }
    const std::string target = file_transfer::joinPath(destFolder, entry.name);
    // The texts settle the plain cases at once; a file's job asks the stores when it runs,
    // a folder's plan before it is listed.
    if (const auto placement =
            file_transfer::placementByText(*source, entry.path, entry.isDirectory, *dest, target);
        placement != file_transfer::Placement::elsewhere) {
      // For example, /a/b copied into /a on the same store has the target /a/b, which is the entry
      // itself.
      refuse(plan, source, entry, dest, target, placement, move);
      continue;
    }
    if (entry.isDirectory) {
      planFolder(plan, source, entry, dest, destFolder, move);
      continue;
    }
    auto& job =
        plan.jobs.emplace_back(source, entry.path, dest, target, entry.size, ConflictPolicy::ask);
    // Only single files are marked here; the source of a moved folder is dealt with through its
    // group instead.
    job.deleteSourceOnSuccess = move;
  }
  return plan;
}

std::vector<FileEntry> localEntries(const std::vector<std::string>& paths) {
  std::vector<FileEntry> entries;
  for (const std::string& path : paths) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    // symlink_status looks at the link and not at what it points to, which is how links are told
    // apart here. A missing path may come back as an error or as a status that does not exist, and
    // both are skipped.
    if (error || std::filesystem::is_symlink(status) || !std::filesystem::exists(status)) continue;
    FileEntry entry;
    entry.path = path;
    entry.name = file_transfer::lastPathComponent(path);
    entry.isDirectory = std::filesystem::is_directory(status);
    // Directories keep the default size. The file may vanish or become unreadable after the status
    // was read; file_size then sets the error and the entry is dropped before its meaningless size
    // is used.
    if (!entry.isDirectory) entry.size = std::filesystem::file_size(path, error);
    if (error) continue;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace corvanthel::file_tab
