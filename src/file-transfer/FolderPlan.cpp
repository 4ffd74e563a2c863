/*
 * Walks a source folder depth first, collecting folders and files with their destination paths,
 * and turns the collected files into transfer jobs. Each recursion step appends to one shared
 * plan. Folders get no job, so the caller has to create them from the plan's directories.
 */
#include "file-transfer/FolderPlan.h"

#include <algorithm>

#include "file-transfer/ProviderPaths.h"

namespace corvanthel::file_transfer {

namespace {

struct Walk {
  FileProvider& source;
  const FolderPlanReports& reports;
  FolderTransferPlan plan;

  ProviderStatus folder(const std::string& src, const std::string& dst) {
    // Both lists grow together, before any child is visited; finishFolderMove relies on this order
    // when it walks the folders backwards.
    plan.directories.push_back(dst);
    plan.sourceDirectories.push_back(src);
    auto listed = source.list(src);
    if (!listed) return providerFailure(listed.error());
    std::vector<std::pair<std::string, FileEntry>> entries;
    entries.reserve(listed->size());
    // The key is computed once per entry, not at every comparison. std::move is only a cast here,
    // so the name is still intact when the key is taken from it.
    for (auto& e : *listed) entries.emplace_back(nameOrderKey(e.name), std::move(e));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, entry] : entries) {
      // Tested before isDirectory, so an entry flagged as both is never descended into.
      if (entry.isSymlink) {
        if (reports.onSkippedSymlink) reports.onSkippedSymlink(entry.path);
        continue;
      }
      if (!isSafeListedName(entry.name)) {
        if (reports.onRefusedName) reports.onRefusedName(src, entry.name);
        continue;
      }
      const std::string child = joinPath(dst, entry.name);
      if (entry.isDirectory) {
        // One folder that can't be listed ends the whole walk, and buildFolderPlan drops the
        // partial plan.
        if (auto inner = folder(entry.path, child); !inner) return inner;
      } else {
        plan.files.push_back({entry.path, child, entry.size});
      }
    }
    return base::Done{};
  }
};

}  // namespace

ProviderResult<FolderTransferPlan> buildFolderPlan(FileProvider& source,
                                                   const std::string& sourcePath,
                                                   const FileProvider& dest,
                                                   const std::string& destFolder,
                                                   const FolderPlanReports& reports) {
  const std::string top = joinPath(destFolder, lastPathComponent(sourcePath));
  // The check uses top, not destFolder: copying /a/b into /a gives top /a/b, the source itself,
  // though /a does not lie inside /a/b.
  if (source.origin() == dest.origin() && isSameOrInside(top, sourcePath)) {
    return providerFailure(
        FileProviderError::message(quotedName(sourcePath) + " can't be copied into itself."));
  }
  Walk walk{source, reports, {}};
  if (auto done = walk.folder(sourcePath, top); !done) return providerFailure(done.error());
  return std::move(walk.plan);
}

std::vector<TransferJob> planJobs(const FolderTransferPlan& plan,
                                  const std::shared_ptr<FileProvider>& source,
                                  const std::shared_ptr<FileProvider>& dest, ConflictPolicy policy,
                                  const TransferGroup& group) {
  std::vector<TransferJob> jobs;
  jobs.reserve(plan.files.size());
  for (const auto& file : plan.files) {
    // The size is the one listed while planning; the file may have changed by the time its job
    // runs.
    TransferJob job(source, file.sourcePath, dest, file.destPath, file.size, policy);
    job.groupID = group.id;
    job.groupName = group.name;
    jobs.push_back(std::move(job));
  }
  return jobs;
}

}  // namespace corvanthel::file_transfer
