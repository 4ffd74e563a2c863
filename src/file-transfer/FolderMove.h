#pragma once
// The end of a folder move, once its group of jobs has finished. The move removes only
// what it moved: the source file of every job that completed (its copy verified) is
// deleted, the others stay. When every planned file arrived, the source folders of the
// plan that are left empty go too, deepest first; whatever the plan did not move (links,
// entries that appeared since) stays, and so do the folders holding it. When some file
// did not arrive, every folder stays.

#include <optional>
#include <string>
#include <vector>

#include "file-transfer/FolderPlan.h"
#include "file-transfer/ProviderError.h"

namespace corvanthel::file_transfer {

struct FolderMoveOutcome {
  bool sourceRemoved = false;     // the source folder itself is gone
  std::vector<std::string> kept;  // source paths left in place, in the order met
  // Why the source folder of a move whose every file arrived is still there.
  std::optional<ProviderError> error;
};

// Works on the source over the network or disk: call it on a worker once the engine has
// reported the group, not inside the engine's callback (which holds its lock).
FolderMoveOutcome finishFolderMove(FileProvider& source, const FolderTransferPlan& plan,
                                   const std::vector<TransferJob>& groupJobs);

}  // namespace corvanthel::file_transfer
