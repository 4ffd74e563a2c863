#include "file-transfer/LocalCopy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/UniqueFd.h"
#include "file-transfer/LocalFileProvider.h"

namespace corvanthel::file_transfer {
namespace {

// What copy_file_range answers for two files it cannot copy between, where reading and
// writing can.
bool kernelCannotCopy(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

}  // namespace

std::optional<ProviderResult<StreamOutcome>> copyLocalFile(const StreamEnds& ends,
                                                           const ChunkPipe& pipe,
                                                           const CancellationToken& cancel,
                                                           const ProgressReport& progress) {
  const auto* source = dynamic_cast<const LocalFileProvider*>(ends.source);
  const auto* dest = dynamic_cast<const LocalFileProvider*>(ends.dest);
  if (!source || !dest) return std::nullopt;
  auto from = source->located(ends.sourcePath);
  if (!from) return providerFailure(from.error());

  base::UniqueFd in(::open(from->c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return posixFailure(errno);
  // As a local write opens it: never through a link at the target's name.
  auto opened = dest->openForWrite(ends.destPath, ends.offset);
  if (!opened) return providerFailure(opened.error());
  base::UniqueFd out = std::move(*opened);

  auto inAt = static_cast<off_t>(ends.offset);
  auto outAt = static_cast<off_t>(ends.offset);
  StreamOutcome outcome;
  for (;;) {
    if (pipe.isClosed()) break;
    if (cancel.isCancelled()) return providerFailure(Cancelled{});
    const ssize_t n = ::copy_file_range(in.get(), &inAt, out.get(), &outAt, kLocalCopyChunk, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (outcome.bytesWritten == 0 && kernelCannotCopy(errno)) return std::nullopt;
      return posixFailure(errno);
    }
    if (n == 0) {
      outcome.sourceComplete = true;
      break;
    }
    outcome.bytesWritten += static_cast<std::uint64_t>(n);
    if (progress) progress(static_cast<std::uint64_t>(n));
  }
  // A failing close can be the first word of a full disk.
  if (::close(out.release()) != 0) return posixFailure(errno);
  return outcome;
}

}  // namespace corvanthel::file_transfer
