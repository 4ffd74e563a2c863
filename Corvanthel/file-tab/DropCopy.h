#pragma once
// A copy of entries dropped on a pane, turned into the queue's work: one job per file and,
// per folder, the destination folders (made at once, empty ones included) and a group of
// jobs for the files below it. Every job asks when its target exists. Planning lists the
// source and makes folders on the destination, so it runs on a worker.
//
// Refused, each with a console line: a name that cannot be part of a path, a copy of an
// entry onto itself, a folder into its own subtree, and a folder whose listing failed.

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "file-transfer/FileEntry.h"
#include "file-transfer/TransferJob.h"

namespace corvanthel::file_tab {

struct CopyPlan {
  std::vector<filetransfer::TransferJob> jobs;
  struct Line {
    QString text;
    bool error = false;
  };
  std::vector<Line> lines;
};

CopyPlan planCopy(const std::shared_ptr<filetransfer::FileProvider>& source,
                  const std::vector<filetransfer::FileEntry>& entries,
                  const std::shared_ptr<filetransfer::FileProvider>& dest,
                  const std::string& destFolder);

// The entries of files and folders of the local disk named by absolute paths (dropped from
// another program); links and paths that are gone are left out. Reads the disk.
std::vector<filetransfer::FileEntry> localEntries(const std::vector<std::string>& paths);

}  // namespace corvanthel::file_tab
