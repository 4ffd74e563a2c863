#pragma once
// One thread that reads a descriptor (a socket or a pseudo-terminal master) and writes to
// it, so that neither a peer that never stops sending nor one that never reads can block
// the caller: writes are queued and go out when the descriptor takes them.

#include <cstddef>
#include <cstdint>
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
  // `readSize` bytes; once more than `backlogLimit` bytes wait to be written the peer is
  // taken as stuck and the pump ends.
  DescriptorPump(base::UniqueFd fd, std::size_t readSize, std::size_t backlogLimit, Handlers handlers);
  // Stops and waits for the thread.
  ~DescriptorPump();
  DescriptorPump(const DescriptorPump&) = delete;
  DescriptorPump& operator=(const DescriptorPump&) = delete;

  // Queues bytes after everything queued before; dropped once the pump has ended.
  void write(std::span<const std::uint8_t> bytes);
  // Runs `step` with the descriptor while it is still open; false when it is not.
  bool withDescriptor(const std::function<void(int fd)>& step);
  // Asks the thread to end; returns at once.
  void stop();

 private:
  void run();
  bool flush(int fd);
  void wake();

  const std::size_t readSize_;
  const std::size_t backlogLimit_;
  Handlers handlers_;
  base::UniqueFd wake_;

  std::mutex mutex_;  // guards the fields below
  base::UniqueFd fd_;
  Bytes pending_;
  bool stopRequested_ = false;
  bool overflowed_ = false;

  std::thread thread_;  // last: starts once everything above is set
};

}  // namespace corvanthel::ssh_engine
