#include "file-transfer/FolderMove.h"

#include <algorithm>
#include <unordered_set>

#include "file-transfer/ProviderPaths.h"

namespace corvanthel::file_transfer {

namespace {

bool everyFileCompleted(const FolderTransferPlan& plan, const std::vector<TransferJob>& jobs) {
  std::unordered_set<std::string> completed;
  for (const auto& job : jobs)
    if (job.state == TransferState::completed) completed.insert(job.sourcePath);
  return std::all_of(plan.files.begin(), plan.files.end(),
                     [&](const PlannedFile& file) { return completed.count(file.sourcePath) > 0; });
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
bool removeIfEmpty(FileProvider& source, const std::string& folder) {
  auto listed = source.list(folder);
  if (!listed || !listed->empty()) return false;
  return source.deleteEntry(entryAt(folder, true)).ok();
}

}  // namespace

FolderMoveOutcome finishFolderMove(FileProvider& source, const FolderTransferPlan& plan,
                                   const std::vector<TransferJob>& groupJobs) {
  FolderMoveOutcome outcome;
  if (plan.sourceDirectories.empty()) return outcome;
  if (!everyFileCompleted(plan, groupJobs)) {
    outcome.kept.push_back(plan.sourceDirectories.front());
    return outcome;
  }
  for (const auto& file : plan.files) {
    if (!source.deleteEntry(entryAt(file.sourcePath, false)))
      outcome.kept.push_back(file.sourcePath);
  }
  for (auto folder = plan.sourceDirectories.rbegin(); folder != plan.sourceDirectories.rend();
       ++folder) {
    if (!removeIfEmpty(source, *folder)) outcome.kept.push_back(*folder);
  }
  outcome.sourceRemoved = std::find(outcome.kept.begin(), outcome.kept.end(),
                                    plan.sourceDirectories.front()) == outcome.kept.end();
  return outcome;
}

}  // namespace corvanthel::file_transfer
