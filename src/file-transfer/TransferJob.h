#pragma once
// One file of a copy or move as the transfer queue holds it, and the words for what a
// job does when its target exists, where it stands and which way it goes.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "file-transfer/FileProvider.h"
#include "file-transfer/FileStream.h"

namespace corvanthel::file_transfer {

using JobId = std::string;  // a random UUID in text form

enum class ConflictPolicy { ask, overwrite, skip, keepBoth };

enum class TransferState {
  queued,
  running,
  paused,
  interrupted,
  completed,
  skipped,
  failed,
  cancelled
};

// Finished jobs are never changed again by the queue's controls.
bool isFinished(TransferState state);

enum class TransferDirection { upload, download, copy };
TransferDirection transferDirection(bool sourceIsRemote, bool destinationIsRemote);

struct TransferJob {
  TransferJob(std::shared_ptr<FileProvider> source, std::string sourcePath,
              std::shared_ptr<FileProvider> dest, std::string destPath, std::uint64_t size,
              ConflictPolicy conflictPolicy);

  JobId id;
  std::shared_ptr<FileProvider> source;
  std::string sourcePath;
  std::shared_ptr<FileProvider> dest;
  std::string destPath;
  std::uint64_t size = 0;
  ConflictPolicy conflictPolicy = ConflictPolicy::ask;
  TransferState state = TransferState::queued;
  std::uint64_t transferred = 0;  // at the destination, earlier runs included
  std::optional<std::chrono::system_clock::time_point> startedAt;
  double bytesPerSecond = 0;
  bool deleteSourceOnSuccess = false;
  // The path a run chose (the target or its keep-both name), so later runs write there.
  std::optional<std::string> resolvedDestPath;
  // The run replaced a file that was there before, so a cancel leaves what it wrote
  // rather than deleting the user's file.
  bool overwroteExisting = false;
  bool restartOnResume = false;  // set after a lost connection: the next run starts at 0
  // The target's name holds a symbolic link: the conflict question says so, and an
  // overwrite replaces the link, never what it points to.
  bool destIsLink = false;
  // The end whose connection was lost, while the job is interrupted: the one that
  // "Reconnect & retry" connects again.
  std::optional<StreamEnd> lostEnd;
  // Why a failed job failed, one sentence for its row (the console has the same line).
  std::string failure;
  std::optional<std::string> groupID;
  std::optional<std::string> groupName;

  bool isRemoteDestination() const;
  // Whether the next run continues the partial file at the chosen path, from the size it
  // has there, instead of writing from byte 0.
  bool continuesPartialTarget() const;
};

}  // namespace corvanthel::file_transfer
