#include "file-transfer/FileStream.h"

#include <thread>

namespace filetransfer {

ProviderResult<StreamOutcome> streamFile(const StreamEnds& ends, ChunkPipe& pipe,
                                         const CancellationToken& cancel,
                                         const ProgressReport& progress) {
  std::optional<ProviderError> readError;
  bool sourceComplete = false;
  std::thread reader([&] {
    bool refused = false;
    auto status = ends.source->read(
        ends.sourcePath, ends.offset,
        [&](Bytes chunk) {
          if (pipe.put(std::move(chunk))) return true;
          refused = true;
          return false;
        },
        cancel);
    if (!status) readError = status.error();
    sourceComplete = status.ok() && !refused;
    pipe.close(sourceComplete ? ChunkPipe::CloseReason::complete : ChunkPipe::CloseReason::aborted);
  });

  std::uint64_t written = 0;
  bool handedAbort = false;
  auto status = ends.dest->write(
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
  if (!status) pipe.close(ChunkPipe::CloseReason::aborted);
  reader.join();

  // The side that failed first is the cause; a destination failure makes the source
  // stop on its next chunk without an error of its own. A destination that refuses to
  // commit data it was told is incomplete (S3) has not failed: the stop was the cause.
  if (!status && !handedAbort) return providerFailure(status.error());
  if (readError) return providerFailure(*readError);
  return StreamOutcome{written, sourceComplete && status.ok()};
}

CopyCheck verifyCopy(const StreamEnds& ends, const StreamOutcome& outcome,
                     std::optional<std::uint64_t> expectedSize) {
  const std::uint64_t reached = ends.offset + outcome.bytesWritten;
  const std::optional<std::uint64_t> reported = ends.dest->fileSize(ends.destPath);
  CopyCheck check;
  check.destSize = reported.value_or(reached);
  check.complete = outcome.sourceComplete && (!expectedSize || reached == *expectedSize) &&
                   (!reported || *reported == reached);
  return check;
}

}  // namespace filetransfer
