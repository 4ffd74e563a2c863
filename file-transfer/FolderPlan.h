#pragma once
// A folder copy turned into work the engine can do: the destination folders to create,
// parents first, and one file copy per regular file below the source folder. Building
// it lists the source only; links are reported and skipped, never followed.

#include <functional>
#include <string>
#include <vector>

#include "file-transfer/FileProvider.h"

namespace filetransfer {

struct PlannedFile {
  std::string sourcePath;
  std::string destPath;
  std::uint64_t size = 0;
  bool operator==(const PlannedFile&) const = default;
};

struct FolderTransferPlan {
  std::vector<std::string> directories;
  std::vector<PlannedFile> files;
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

}  // namespace filetransfer
