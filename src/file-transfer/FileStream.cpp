#include "file-transfer/FileStream.h"

#include <thread>

#include "file-transfer/LocalCopy.h"

namespace corvanthel::file_transfer {

// The reader runs on the calling thread. The writer gets a thread of its own only once
// the reader is a full pipe ahead: a file that fits in the pipe is read and then written
// on the calling thread, which spares every small file of a folder a thread's start.
ProviderResult<StreamOutcome> streamFile(const StreamEnds& ends, ChunkPipe& pipe,
                                         const CancellationToken& cancel,
                                         const ProgressReport& progress) {
  return streamFileTellingEnd(ends, pipe, cancel, progress).outcome;
}

StreamRun streamFileTellingEnd(const StreamEnds& ends, ChunkPipe& pipe,
                               const CancellationToken& cancel, const ProgressReport& progress) {
  if (auto copied = copyLocalFile(ends, pipe, cancel, progress))
    return StreamRun{std::move(*copied)};
  // A pause (ChunkPipe::stop) reaches an end that waits on its store too; what an end
  // answers to it is no failure. The reader stops where it is; the writer writes what it
  // has taken, unless its store commits files whole and so keeps nothing of it anyway.
  const CancellationToken stop = CancellationToken::linkedTo(cancel);
  pipe.setStopToken(stop);
  const CancellationToken& writerStop = ends.dest->continuesWritesAtOffset() ? cancel : stop;
  std::uint64_t written = 0;
  std::optional<ProviderStatus> writeStatus;
  bool handedAbort = false;
  const auto write = [&] {
    writeStatus = ends.dest->write(
        ends.destPath, ends.offset,
        [&]() {
          ProducedChunk next = pipe.take();
          if (next.hasData()) {
            written += next.bytes.size();
            if (progress) progress(next.bytes.size());
          }
          handedAbort = next.state == ProducedChunk::State::aborted;
          return next;
        },
        writerStop);
    if (!*writeStatus) pipe.close(ChunkPipe::CloseReason::aborted);
  };

  std::optional<std::thread> writer;
  bool refused = false;
  auto readStatus = ends.source->read(
      ends.sourcePath, ends.offset,
      [&](Bytes chunk) {
        if (!writer && pipe.isFull()) writer.emplace(write);
        if (pipe.put(std::move(chunk))) return true;
        refused = true;
        return false;
      },
      stop);
  const bool sourceComplete = readStatus.ok() && !refused;
  pipe.close(sourceComplete ? ChunkPipe::CloseReason::complete : ChunkPipe::CloseReason::aborted);
  if (writer) {
    writer->join();
  } else {
    write();
  }

  // The side that failed first is the cause; a destination failure makes the source
  // stop on its next chunk without an error of its own. A destination that refuses to
  // commit data it was told is incomplete (S3) has not failed: the stop was the cause.
  const bool paused = stop.isCancelled() && !cancel.isCancelled();
  const auto failedItself = [&](const ProviderStatus& status) {
    return !status && !(paused && status.error().isCancelled());
  };
  if (failedItself(*writeStatus) && !handedAbort)
    return StreamRun{providerFailure(writeStatus->error()), StreamEnd::destination};
  if (failedItself(readStatus))
    return StreamRun{providerFailure(readStatus.error()), StreamEnd::source};
  return StreamRun{StreamOutcome{written, sourceComplete && writeStatus->ok()}};
}

CopyCheck verifyCopy(const StreamEnds& ends, const StreamOutcome& outcome,
                     std::optional<std::uint64_t> expectedSize) {
  const std::uint64_t reached = ends.offset + outcome.bytesWritten;
  // A whole stream from byte 0 into a store whose confirmed write proves the size needs
  // no further round trip.
  const bool proven = outcome.sourceComplete && ends.offset == 0 && ends.dest->writeProvesSize();
  const std::optional<std::uint64_t> reported =
      proven ? std::optional(reached) : ends.dest->fileSize(ends.destPath);
  CopyCheck check;
  check.destSize = reported.value_or(reached);
  check.complete = outcome.sourceComplete && (!expectedSize || reached == *expectedSize) &&
                   (!reported || *reported == reached);
  return check;
}

}  // namespace corvanthel::file_transfer
