#pragma once
// A folder copy turned into work the engine can do: the destination folders to create,
// parents first, and one file copy per regular file below the source folder. Building
// it lists the source only; links are reported and skipped, never followed.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file-transfer/FileProvider.h"
#include "file-transfer/TransferJob.h"

namespace corvanthel::file_transfer {

struct PlannedFile {
  std::string sourcePath;
  std::string destPath;
  std::uint64_t size = 0;
  bool operator==(const PlannedFile&) const = default;
};

struct FolderTransferPlan {
  std::vector<std::string> directories;  // on the destination, each after its parent
  std::vector<PlannedFile> files;
  // The source folder of each entry of `directories`, in the same order.
  std::vector<std::string> sourceDirectories;
};

// The folder group the jobs of one plan belong to.
struct TransferGroup {
  std::string id;  // a random UUID in text form
  std::string name;
};

struct FolderPlanReports {
  std::function<void(const std::string& sourcePath)> onSkippedSymlink;
  // A listed name that cannot be part of a path ("/", NUL, "." or ".."); the entry is
  // left out.
  std::function<void(const std::string& folder, const std::string& name)> onRefusedName;
};

// Fails with the first listing error, or with a message when the destination lies in the
// source folder itself (same connection), which would copy the copy.
ProviderResult<FolderTransferPlan> buildFolderPlan(FileProvider& source,
                                                   const std::string& sourcePath,
                                                   const FileProvider& dest,
                                                   const std::string& destFolder,
                                                   const FolderPlanReports& reports = {});

// One queued job per planned file, in plan order, all of `group`. None deletes its own
// source: a folder move removes what it moved once the whole group has completed.
std::vector<TransferJob> planJobs(const FolderTransferPlan& plan,
                                  const std::shared_ptr<FileProvider>& source,
                                  const std::shared_ptr<FileProvider>& dest, ConflictPolicy policy,
                                  const TransferGroup& group);

}  // namespace corvanthel::file_transfer
