/*
 * Finishes a folder move by deleting from the source what the group's jobs completed. Completed
 * source paths are gathered into a set, the planned files are checked against it and deleted one
 * by one, and the plan's folders are then removed in reverse. Failures don't stop the run: they
 * collect in the outcome, whose error holds the first one.
 */
#include "file-transfer/FolderMove.h"

#include <algorithm>
#include <unordered_set>

#include "file-transfer/ProviderPaths.h"

namespace corvanthel::file_transfer {

namespace {

// Jobs are matched by source path, so their order doesn't matter, and a planned file with no job
// at all counts as not arrived.
std::unordered_set<std::string> completedSources(const std::vector<TransferJob>& jobs) {
  std::unordered_set<std::string> completed;
  for (const auto& job : jobs)
    if (job.state == TransferState::completed) completed.insert(job.sourcePath);
  return completed;
}

FileEntry entryAt(const std::string& path, bool isDirectory) {
  FileEntry entry;
  entry.name = lastPathComponent(path);
  entry.path = path;
  entry.isDirectory = isDirectory;
  return entry;
}

// A folder goes only when nothing is left in it: a link the plan skipped or a file
// written since keeps it, and its parents, in place.
ProviderStatus removeIfEmpty(FileProvider& source, const std::string& folder) {
  // deleteEntry takes a folder with everything in it, so this listing is what spares the
  // leftovers.
  auto listed = source.list(folder);
  if (!listed) return providerFailure(listed.error());
  if (!listed->empty())
    return providerFailure(
        FileProviderError::message("it still holds entries the move did not take"));
  return source.deleteEntry(entryAt(folder, true));
}

}  // namespace

FolderMoveOutcome finishFolderMove(FileProvider& source, const FolderTransferPlan& plan,
                                   const std::vector<TransferJob>& groupJobs) {
  FolderMoveOutcome outcome;
  if (plan.sourceDirectories.empty()) return outcome;
  const auto completed = completedSources(groupJobs);
  bool everyFileArrived = true;
  for (const auto& file : plan.files) {
    if (!completed.contains(file.sourcePath)) {
      everyFileArrived = false;
      outcome.kept.push_back(file.sourcePath);
      continue;
    }
    // A failed deletion leaves everyFileArrived true: the folder pass still runs and removes the
    // folders that did empty.
    if (auto deleted = source.deleteEntry(entryAt(file.sourcePath, false)); !deleted) {
      outcome.kept.push_back(file.sourcePath);
      if (!outcome.error) outcome.error = deleted.error();
    }
  }
  if (!everyFileArrived) {
    outcome.kept.push_back(plan.sourceDirectories.front());
    return outcome;
  }
  // Parents come first in the plan, so a, a/b, a/c is removed as a/c, a/b, a.
  for (auto folder = plan.sourceDirectories.rbegin(); folder != plan.sourceDirectories.rend();
       ++folder) {
    if (auto removed = removeIfEmpty(source, *folder); !removed) {
      outcome.kept.push_back(*folder);
      if (!outcome.error) outcome.error = removed.error();
    }
  }
  outcome.sourceRemoved = std::find(outcome.kept.begin(), outcome.kept.end(),
                                    plan.sourceDirectories.front()) == outcome.kept.end();
  // An earlier error no longer matters once the top folder has gone.
  if (outcome.sourceRemoved) outcome.error.reset();
  return outcome;
}

}  // namespace corvanthel::file_transfer
