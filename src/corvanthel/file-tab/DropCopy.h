#pragma once
// A copy or move of pane entries turned into the queue's work: one job per file and, per
// folder, the destination folders (made at once, empty ones included) and a group of jobs
// for the files below it. Every job asks when its target exists. A moved file is removed
// by the queue once its copy is verified; a moved folder is removed by the tab when its
// whole group has ended, and then only what was moved. A moved folder without any file
// is finished here: once its copy is found at the destination, its emptied source
// folders go (a link or a file that appeared keeps them). Planning lists the source and
// makes folders on the destination, so it runs on a worker.
//
// Refused, each with a console line: a name that cannot be part of a path, an entry onto
// itself, a folder into its own subtree (both as the stores resolve the paths, for a
// folder before it is listed, for a file when its job runs), a folder whose listing
// failed, and a folder whose name, or a subfolder's, is taken at the destination by a
// symbolic link.

#include <QString>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "file-transfer/FileEntry.h"
#include "file-transfer/FolderPlan.h"
#include "file-transfer/TransferJob.h"

namespace corvanthel::file_tab {

struct CopyPlan {
  std::vector<file_transfer::TransferJob> jobs;
  // Entries refused before anything was written (a copy onto or into itself, a folder that
  // does not read), as failed jobs that say why on their rows; none of them runs.
  std::vector<file_transfer::TransferJob> refused;
  // The folder groups of a move, by group id, to be finished when each group ends.
  std::vector<std::pair<std::string, file_transfer::FolderTransferPlan>> folderMoves;
  // A source folder went already (a move without files): panes showing the source list
  // again.
  bool sourceChanged = false;
  struct Line {
    QString text;
    bool error = false;
  };
  std::vector<Line> lines;
};

CopyPlan planCopy(const std::shared_ptr<file_transfer::FileProvider>& source,
                  const std::vector<file_transfer::FileEntry>& entries,
                  const std::shared_ptr<file_transfer::FileProvider>& dest,
                  const std::string& destFolder, bool move = false);

// The entries of files and folders of the local disk named by absolute paths (dropped from
// another program); links and paths that are gone are left out. Reads the disk.
std::vector<file_transfer::FileEntry> localEntries(const std::vector<std::string>& paths);

}  // namespace corvanthel::file_tab
