#pragma once
// The bounded queue of byte chunks between the reading and the writing half of one
// running transfer. A full pipe makes the reader wait, an empty one the writer; closing
// releases both. The close says whether the data are complete, so that the writer can
// tell the end of the file from a pause, a cancel or a failed source.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "file-transfer/FileProvider.h"

namespace corvanthel::file_transfer {

class ChunkPipe {
 public:
  static constexpr std::size_t kCapacity = 6;

  enum class CloseReason { complete, aborted };

  // True when the chunk was taken in; false when the pipe is (or becomes) closed while
  // waiting for room, the chunk then being dropped.
  bool put(Bytes chunk);
  // The oldest chunk; once closed and drained, the end of the data or its abort.
  ProducedChunk take();
  // The first close decides the reason; later ones change nothing.
  void close(CloseReason reason);
  // A pause: the pipe closes as aborted (when it is still open) and the token given to
  // setStopToken is raised, so an end that waits on its store (the data complete, or
  // none coming) stops too.
  void stop();
  void setStopToken(CancellationToken stop);
  bool isClosed() const;
  // Whether a put would wait for room now.
  bool isFull() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Bytes> buffer_;
  std::optional<CloseReason> closed_;
  std::optional<CancellationToken> stopToken_;
  bool stopped_ = false;
};

}  // namespace corvanthel::file_transfer
