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
  if (auto copied = copyLocalFile(ends, pipe, cancel, progress)) return std::move(*copied);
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
        cancel);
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
      cancel);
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
  if (!*writeStatus && !handedAbort) return providerFailure(writeStatus->error());
  if (!readStatus) return providerFailure(readStatus.error());
  return StreamOutcome{written, sourceComplete && writeStatus->ok()};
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
