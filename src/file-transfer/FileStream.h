#pragma once
// Streaming one file from a source provider into a destination provider: a reading
// and a writing side joined by a chunk pipe, the writer on a thread of its own once the
// reader is a full pipe ahead, so the copy runs at the pace of the slower side with a
// bounded number of chunks in memory (between two local providers the kernel copies the
// file instead, LocalCopy.h); then the check that the destination holds the whole file
// before anyone may call the copy complete.

#include <functional>

#include "file-transfer/ChunkPipe.h"
#include "file-transfer/FileProvider.h"

namespace corvanthel::file_transfer {

struct StreamEnds {
  FileProvider* source = nullptr;
  std::string sourcePath;
  FileProvider* dest = nullptr;
  std::string destPath;
  std::uint64_t offset = 0;  // where both sides start
};

struct StreamOutcome {
  std::uint64_t bytesWritten = 0;  // bytes handed to the destination
  bool sourceComplete = false;     // the source was read to its end
};

// Called on the writing side with each chunk's size before it is written; it must not
// wait on the transfer.
using ProgressReport = std::function<void(std::uint64_t bytes)>;

// Fails with the first error of either side. A closed or stopped pipe (pause) ends it
// normally with sourceComplete false, a stop even while an end waits on its store.
ProviderResult<StreamOutcome> streamFile(const StreamEnds& ends, ChunkPipe& pipe,
                                         const CancellationToken& cancel,
                                         const ProgressReport& progress);

// The same, telling which end failed: the one whose connection to reconnect when the
// failure was a lost connection.
enum class StreamEnd { source, destination };
struct StreamRun {
  ProviderResult<StreamOutcome> outcome;
  StreamEnd failedEnd = StreamEnd::destination;  // when the outcome is a failure
};
StreamRun streamFileTellingEnd(const StreamEnds& ends, ChunkPipe& pipe,
                               const CancellationToken& cancel, const ProgressReport& progress);

// How a verified copy ended.
struct CopyCheck {
  bool complete = false;
  std::uint64_t destSize = 0;  // what the destination holds (its own answer when it has one)
};

// Whether the destination holds all `expectedSize` bytes: the whole source was read,
// the bytes written end at the expected size, and the destination reports that size
// when it can tell (or its confirmed write from byte 0 proves it).
CopyCheck verifyCopy(const StreamEnds& ends, const StreamOutcome& outcome,
                     std::optional<std::uint64_t> expectedSize);

}  // namespace corvanthel::file_transfer
