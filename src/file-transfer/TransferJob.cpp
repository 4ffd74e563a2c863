/*
 * Answers questions about a job from its state, its chosen path and its two providers: whether it
 * is over, which way it goes, and whether its next run goes on from bytes already written.
 */
#include "file-transfer/TransferJob.h"

#include "base/Uuid.h"
#include "file-transfer/LocalFileProvider.h"

namespace corvanthel::file_transfer {

bool isFinished(TransferState state) {
  switch (state) {
    case TransferState::completed:
    case TransferState::skipped:
    case TransferState::failed:
    case TransferState::cancelled:
      return true;
    // Paused and interrupted count as unfinished along with queued and running, since such a job
    // can still run again.
    default:
      return false;
  }
}

TransferDirection transferDirection(bool sourceIsRemote, bool destinationIsRemote) {
  if (sourceIsRemote && !destinationIsRemote) return TransferDirection::download;
  if (destinationIsRemote && !sourceIsRemote) return TransferDirection::upload;
  // Two local ends and two remote ends both land here.
  return TransferDirection::copy;
}

TransferJob::TransferJob(std::shared_ptr<FileProvider> source, std::string sourcePath,
                         std::shared_ptr<FileProvider> dest, std::string destPath,
                         std::uint64_t size, ConflictPolicy conflictPolicy)
    : id(base::newUuidText()),
      source(std::move(source)),
      sourcePath(std::move(sourcePath)),
      dest(std::move(dest)),
      destPath(std::move(destPath)),
      size(size),
      conflictPolicy(conflictPolicy) {}

// Tests for the local provider, so any other kind counts as remote, and so does a null dest, whose
// cast gives null.
bool TransferJob::isRemoteDestination() const {
  return dynamic_cast<const LocalFileProvider*>(dest.get()) == nullptr;
}

bool TransferJob::continuesPartialTarget() const {
  // A store that commits files whole gets the file again from byte 0 on a resume.
  return resolvedDestPath && !restartOnResume && dest->continuesWritesAtOffset();
}

}  // namespace corvanthel::file_transfer
