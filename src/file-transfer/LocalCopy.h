#pragma once
// Copying one file to another on the local disk inside the kernel (copy_file_range), in
// chunks, so that a copy on one machine costs one pass over its bytes instead of a read
// and a write through our buffers, and still pauses, cancels and reports progress as a
// stream does.

#include <optional>

#include "file-transfer/FileStream.h"

namespace corvanthel::file_transfer {

// A chunk of a kernel copy; pauses and progress reports come at this pace.
inline constexpr std::size_t kLocalCopyChunk = 8 * 1024 * 1024;

// The copy when both ends are local providers: a closed pipe (pause) ends it early and
// not complete, a raised token fails it with Cancelled, each chunk is reported once
// copied. Nothing when the ends are not both local or the kernel cannot copy between
// their file systems before a byte was copied: the caller streams the file instead.
std::optional<ProviderResult<StreamOutcome>> copyLocalFile(const StreamEnds& ends,
                                                           const ChunkPipe& pipe,
                                                           const CancellationToken& cancel,
                                                           const ProgressReport& progress);

}  // namespace corvanthel::file_transfer
