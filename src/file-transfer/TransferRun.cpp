#include "file-transfer/TransferRun.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

#include "file-transfer/ConnectionLoss.h"
#include "file-transfer/FileStream.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/Placement.h"
#include "file-transfer/ProviderPaths.h"
#include "file-transfer/TargetNames.h"

namespace corvanthel::file_transfer {

namespace {

constexpr std::uint64_t kUnknownSpace = std::numeric_limits<std::uint64_t>::max();

bool isLocal(const FileProvider& provider) {
  return dynamic_cast<const LocalFileProvider*>(&provider) != nullptr;
}

FileEntry fileEntry(const std::string& path, std::uint64_t size) {
  FileEntry entry;
  entry.name = lastPathComponent(path);
  entry.path = path;
  entry.size = size;
  return entry;
}

// What the destination decision came to.
struct Destination {
  enum class Kind { write, skip, cancelled } kind = Kind::write;
  std::string path;
  bool overwroteExisting = false;
};

class JobRun {
 public:
  JobRun(TransferEngine& engine, TransferJob snapshot, const CancellationToken& cancel)
      : engine_(engine), job_(std::move(snapshot)), cancel_(cancel) {
    name_ = lastPathComponent(job_.sourcePath);
    target_ = job_.resolvedDestPath.value_or(job_.destPath);
    folder_ = parentPath(target_);
    wholeFileTarget_ = !job_.dest->continuesWritesAtOffset();
    resuming_ = job_.continuesPartialTarget();
    restarting_ = job_.restartOnResume || (job_.resolvedDestPath && wholeFileTarget_);
  }

  void run() {
    start_ = startOffset();
    markRunning();
    if (!stoppedBeforeWriting() && enoughSpace()) {
      logStart();
      decideAndStream();
    }
    engine_.finishProgress(job_.id);
    if (job_.groupID) engine_.checkGroupCompleted(*job_.groupID);
  }

 private:
  std::uint64_t startOffset() {
    if (!resuming_) return 0;
    return job_.dest->fileSize(target_).value_or(job_.transferred);
  }

  void update(const std::function<void(TransferJob&)>& change) {
    engine_.updateJob(job_.id, change);
  }
  void setState(TransferState state) {
    update([&](TransferJob& j) { j.state = state; });
  }

  // The reason goes on the job's row and, with its name, into the console.
  void fail(const std::string& reason) {
    update([&](TransferJob& j) {
      j.state = TransferState::failed;
      j.failure = reason;
      j.bytesPerSecond = 0;
    });
    engine_.log("\u2717 " + name_ + ": " + reason);
  }

  void markRunning() {
    update([&](TransferJob& j) {
      j.state = TransferState::running;
      j.startedAt = std::chrono::system_clock::now();
      j.bytesPerSecond = 0;
      j.transferred = start_;
      j.restartOnResume = false;
      j.lostEnd.reset();
    });
    engine_.startProgress(job_.id, start_);
  }

  // A cancel or pause that came while the run was starting (or while the user was asked
  // about the target) ends it here, before anything is written.
  bool stoppedBeforeWriting() {
    if (cancel_.isCancelled()) {
      setState(TransferState::cancelled);
      engine_.log("Cancelled " + name_);
      // As a cancelled stream does: the partial file of an earlier run goes, unless it
      // replaced the user's file.
      if (job_.resolvedDestPath && !job_.overwroteExisting) {
        (void)job_.dest->deleteEntry(fileEntry(*job_.resolvedDestPath, 0));
        engine_.refreshPanes(*job_.dest);
      }
      return true;
    }
    if (!engine_.takePauseRequest(job_.id)) return false;
    pause(start_);
    return true;
  }

  bool enoughSpace() {
    if (start_ >= job_.size) return true;
    required_ = job_.size - start_;
    const std::string key = freeSpaceKey(*job_.dest, folder_);
    std::uint64_t free = kUnknownSpace;
    if (auto cached = engine_.cachedFreeSpace(key)) {
      free = *cached;
    } else {
      free = job_.dest->freeSpace(folder_).value_or(kUnknownSpace);
      engine_.cacheFreeSpace(key, free);
    }
    if (free == kUnknownSpace || free >= required_) return true;
    fail("not enough space in " + folder_ + " \u2014 need " + formatTransferSize(required_) + ", " +
         formatTransferSize(free) + " free");
    return false;
  }

  void logStart() {
    std::string prefix = resuming_ ? "Resuming " : restarting_ ? "Restarting " : "";
    const char* verb = !isLocal(*job_.dest)    ? "Uploading"
                       : isLocal(*job_.source) ? "Copying"
                                               : "Downloading";
    engine_.log(prefix + verb + " " + name_ + " \u2192 " + folder_);
  }

  ProviderResult<Destination> decide() {
    if (job_.resolvedDestPath)
      return Destination{Destination::Kind::write, target_, job_.overwroteExisting};
    auto there = job_.dest->exists(target_);
    if (!there) return providerFailure(there.error());
    if (!*there) return Destination{Destination::Kind::write, target_, false};
    // The source under another spelling (a link to its folder, "." in the path, a link
    // on the server) passes any comparison of the texts, and a write from byte 0 would
    // empty it before a byte of it was read: refused before anyone is asked to overwrite.
    auto placement = placementOf(*job_.source, job_.sourcePath, false, *job_.dest, target_, true);
    if (!placement) return providerFailure(placement.error());
    if (*placement != Placement::elsewhere)
      return providerFailure(placementRefusal(*placement, job_.sourcePath, job_.deleteSourceOnSuccess));
    ConflictPolicy policy = job_.conflictPolicy;
    if (policy == ConflictPolicy::ask) {
      // The question says whether the name holds a link, which an overwrite replaces.
      TransferJob asked = job_;
      asked.destIsLink = job_.dest->isSymbolicLink(target_);
      policy = engine_.askConflict(asked).value_or(ConflictPolicy::skip);
    }
    // A cancel that came while the user was asked must not let the stream truncate
    // the file the user just chose to keep or overwrite.
    if (cancel_.isCancelled()) return Destination{Destination::Kind::cancelled, {}, false};
    switch (policy) {
      case ConflictPolicy::skip:
        return Destination{Destination::Kind::skip, {}, false};
      case ConflictPolicy::keepBoth: {
        auto free = freeKeepBothPath(target_, *job_.dest);
        if (!free) return providerFailure(free.error());
        return Destination{Destination::Kind::write, *free, false};
      }
      default:
        return Destination{Destination::Kind::write, target_, true};
    }
  }

  void decideAndStream() {
    auto destination = decide();
    if (!destination) return recordError(destination.error(), nullptr);
    switch (destination->kind) {
      case Destination::Kind::skip:
        setState(TransferState::skipped);
        engine_.log("Skipped " + name_ + " (exists)");
        return;
      case Destination::Kind::cancelled:
        setState(TransferState::cancelled);
        engine_.log("Cancelled " + name_);
        return;
      case Destination::Kind::write:
        break;
    }
    if (stoppedBeforeWriting()) return;
    const Destination& chosen = *destination;
    update([&](TransferJob& j) {
      j.resolvedDestPath = chosen.path;
      j.overwroteExisting = chosen.overwroteExisting;
    });
    stream(chosen);
  }

  void stream(const Destination& chosen) {
    // The speed counts from here: the time the conflict question took moved no bytes.
    engine_.startProgress(job_.id, start_);
    ChunkPipe pipe;
    engine_.setRunningPipe(&pipe);
    const StreamEnds ends{job_.source.get(), job_.sourcePath, job_.dest.get(), chosen.path, start_};
    const JobId id = job_.id;
    auto run = streamFileTellingEnd(
        ends, pipe, cancel_, [&](std::uint64_t bytes) { engine_.recordProgress(id, bytes); });
    engine_.setRunningPipe(nullptr);
    const bool paused = engine_.takePauseRequest(id);
    const auto& outcome = run.outcome;
    if (!outcome) return recordError(outcome.error(), &chosen, run.failedEnd);
    const CopyCheck check = verifyCopy(ends, *outcome, job_.size);
    if (check.complete) return complete();
    // A whole-file store committed nothing of a paused upload.
    if (paused) return pause(wholeFileTarget_ ? 0 : check.destSize);
    // The stream ended without a pause yet the file is short: never call that done.
    fail("the copy is incomplete (" + formatTransferSize(check.destSize) + " of " +
         formatTransferSize(job_.size) + ")");
  }

  void complete() {
    update([&](TransferJob& j) {
      j.state = TransferState::completed;
      j.transferred = j.size;
      j.bytesPerSecond = 0;
    });
    const std::string key = freeSpaceKey(*job_.dest, folder_);
    if (auto cached = engine_.cachedFreeSpace(key); cached && *cached != kUnknownSpace)
      engine_.cacheFreeSpace(key, *cached > required_ ? *cached - required_ : 0);
    engine_.log("\u2713 " + name_);
    engine_.refreshPanes(*job_.dest);
    if (!job_.deleteSourceOnSuccess) return;
    // The source of a move goes only now that its copy is verified; a failed delete
    // leaves both copies, which loses nothing.
    (void)job_.source->deleteEntry(fileEntry(job_.sourcePath, job_.size));
    engine_.refreshPanes(*job_.source);
  }

  void pause(std::uint64_t written) {
    update([&](TransferJob& j) {
      j.state = TransferState::paused;
      j.transferred = written;
      j.bytesPerSecond = 0;
    });
    engine_.log("Paused " + name_ + " at " + formatTransferSize(written) + " / " +
                formatTransferSize(job_.size));
  }

  // Before the stream, only the destination is asked anything that can lose a connection
  // (whether the target is there, what it is).
  void recordError(const ProviderError& error, const Destination* chosen,
                   StreamEnd failedEnd = StreamEnd::destination) {
    update([](TransferJob& j) { j.bytesPerSecond = 0; });
    if (error.isCancelled()) {
      setState(TransferState::cancelled);
      engine_.log("Cancelled " + name_);
      if (chosen && !chosen->overwroteExisting) {
        (void)job_.dest->deleteEntry(fileEntry(chosen->path, 0));
        engine_.refreshPanes(*job_.dest);
      }
      return;
    }
    if (isConnectionLoss(error)) {
      update([&](TransferJob& j) {
        j.state = TransferState::interrupted;
        j.restartOnResume = true;
        j.lostEnd = failedEnd;
      });
      if (job_.groupID) interruptQueuedOfGroup(*job_.groupID, failedEnd);
      engine_.log("\u26A0\uFE0E " + name_ + ": connection lost \u2014 Reconnect & retry to resume");
      return;
    }
    fail(error.description());
  }

  // The rest of the folder waits for the same connection.
  void interruptQueuedOfGroup(const std::string& group, StreamEnd lostEnd) {
    for (const auto& other : engine_.jobs()) {
      if (other.id == job_.id || other.groupID != group) continue;
      engine_.updateJob(other.id, [&](TransferJob& j) {
        if (j.state != TransferState::queued) return;
        j.state = TransferState::interrupted;
        j.lostEnd = lostEnd;
      });
    }
  }

  TransferEngine& engine_;
  const TransferJob job_;
  const CancellationToken& cancel_;
  std::string name_, target_, folder_;
  bool resuming_ = false, restarting_ = false, wholeFileTarget_ = false;
  std::uint64_t start_ = 0;
  std::uint64_t required_ = 0;
};

}  // namespace

void runTransferJob(TransferEngine& engine, const TransferJob& job,
                    const CancellationToken& cancel) {
  auto snapshot = engine.job(job.id);
  if (!snapshot) return;
  JobRun(engine, std::move(*snapshot), cancel).run();
}

// Written as the application writes every byte count (binary units, one decimal), so
// that the console's lines read like the queue beside them.
std::string formatTransferSize(std::uint64_t bytes) {
  if (bytes == 1) return "1 byte";
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  const char* units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  const int unit = (std::bit_width(bytes) - 1) / 10;  // 1 for KiB
  const double value = std::ldexp(static_cast<double>(bytes), -10 * unit);
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit - 1]);
  return text;
}

std::string freeSpaceKey(const FileProvider& provider, const std::string& folder) {
  std::string key = provider.origin();
  key.push_back('\0');
  return key + folder;
}

}  // namespace corvanthel::file_transfer
