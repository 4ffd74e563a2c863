#pragma once
// Output handed from the thread that reads a connection to the thread that parses and
// draws it, in batches: the reader keeps each read, the other side takes all that waits
// at once, so a flood costs one hand-over per batch instead of one per read.
//
// At most about `limit` bytes wait (one read may go past it): after each keep() the reader
// waits for room before it reads again, so a source faster than the terminal waits at the
// source (a pseudo-terminal, a socket, a channel's window) instead of in memory.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace corvanthel::terminal_view {

class OutputBatches {
 public:
  enum class Kept {
    startsBatch,  // nothing waited before: the taking side must be told
    joinsBatch,   // added to a batch the taking side has been told of
    stopped,      // nothing kept: stop() was called
  };

  explicit OutputBatches(std::size_t limit) : limit_(limit) {}

  // On the reader's thread: adds `bytes` to what waits. Tell the taking side of a new
  // batch before waiting for room.
  Kept keep(std::string_view bytes);
  // On the reader's thread: returns once less than `limit` waits; false once stopped.
  bool waitForRoom();
  // On the taking side: everything that waits, in order; a held reader goes on.
  std::string take();
  // From any thread: from now on keep() keeps nothing and waitForRoom() returns false.
  void stop();
  bool stopped() const;

 private:
  const std::size_t limit_;
  mutable std::mutex mutex_;  // guards the fields below
  std::condition_variable room_;
  std::string waiting_;
  bool stopped_ = false;
};

}  // namespace corvanthel::terminal_view
