#pragma once
// One thread that reads a descriptor (a socket or a pseudo-terminal master) and writes to
// it, so that neither a peer that never stops sending nor one that never reads can block
// the caller: writes are queued and go out when the descriptor takes them.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "base/UniqueFd.h"

namespace corvanthel::ssh_engine {

using Bytes = std::vector<std::uint8_t>;

class DescriptorPump {
 public:
  struct Handlers {
    // Each read, on the pump's thread; the handler may queue writes on the pump it gets.
    std::function<void(std::span<const std::uint8_t>, DescriptorPump& pump)> data;
    std::function<void()> ended;  // once, on the pump's thread, after the descriptor is closed
  };

  // Takes `fd` (made non-blocking here) and starts reading it. Reads are at most
  // `readSize` bytes; once more than `backlogLimit` bytes of the pump's own replies wait
  // to be written the peer is taken as stuck and the pump ends.
  DescriptorPump(base::UniqueFd fd, std::size_t readSize, std::size_t backlogLimit, Handlers handlers);
  // Stops and waits for the thread.
  ~DescriptorPump();
  DescriptorPump(const DescriptorPump&) = delete;
  DescriptorPump& operator=(const DescriptorPump&) = delete;

  // Queues bytes after everything queued before; dropped once the pump has ended. These
  // are the pump's own replies to what it read, held against the backlog limit.
  void write(std::span<const std::uint8_t> bytes);
  // As write, for what the user typed or pasted: it waits, in order with the rest, for
  // however long the peer takes, and never counts against the backlog limit.
  void writeTyped(std::span<const std::uint8_t> bytes);
  // Runs `step` with the descriptor while it is still open; false when it is not.
  bool withDescriptor(const std::function<void(int fd)>& step);
  // Asks the thread to end; returns at once.
  void stop();

 private:
  struct Segment {
    Bytes bytes;
    std::size_t sent = 0;
    bool counted = false;  // a reply, held against the backlog limit
  };
  void queue(std::span<const std::uint8_t> bytes, bool counted);
  void run();
  bool flush(int fd);
  void wake();

  const std::size_t readSize_;
  const std::size_t backlogLimit_;
  Handlers handlers_;
  base::UniqueFd wake_;

  std::mutex mutex_;  // guards the fields below
  base::UniqueFd fd_;
  std::deque<Segment> pending_;
  std::size_t countedBytes_ = 0;  // of replies in pending_
  bool stopRequested_ = false;
  bool overflowed_ = false;

  std::thread thread_;  // last: starts once everything above is set
};

}  // namespace corvanthel::ssh_engine
