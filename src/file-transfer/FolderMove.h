#pragma once
// The end of a folder move, once its group of jobs has finished. The move removes only
// what it moved and only when all of it arrived: when every planned file's job has
// completed (each copy verified), the source files of those jobs are deleted, then the
// source folders of the plan that are left empty, deepest first. Whatever the plan did
// not move (links, entries that appeared since) stays, and so do the folders holding
// it. A group with any file not completed deletes nothing.

#include <string>
#include <vector>

#include "file-transfer/FolderPlan.h"

namespace corvanthel::file_transfer {

struct FolderMoveOutcome {
  bool sourceRemoved = false;     // the source folder itself is gone
  std::vector<std::string> kept;  // source paths left in place, in the order met
};

// Works on the source over the network or disk: call it on a worker once the engine has
// reported the group, not inside the engine's callback (which holds its lock).
FolderMoveOutcome finishFolderMove(FileProvider& source, const FolderTransferPlan& plan,
                                   const std::vector<TransferJob>& groupJobs);

}  // namespace corvanthel::file_transfer
