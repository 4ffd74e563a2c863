#pragma once
// Holds back a thread that reads a terminal's connection while the terminal is behind:
// after each push to the output stream the thread waits while more than
// kShellOutputLimit bytes are unread, until the reader has taken them down to
// kShellOutputResume. The connection's own buffers (a pseudo-terminal, a socket) then
// fill and the program or server waits, instead of the output piling up in memory.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "ssh-engine/DescriptorPump.h"
#include "ssh-engine/EventStream.h"

namespace corvanthel::ssh_engine {

// What a terminal's reader may leave unread before its connection stops being read; one
// read may go past the limit.
inline constexpr std::size_t kShellOutputLimit = 1024 * 1024;
inline constexpr std::size_t kShellOutputResume = kShellOutputLimit / 2;

class OutputHold : public std::enable_shared_from_this<OutputHold> {
 public:
  static std::shared_ptr<OutputHold> create() { return std::shared_ptr<OutputHold>(new OutputHold); }

  // On the producer's thread, after a push: returns once `stream`'s reader has caught up,
  // or at once after release().
  void wait(EventStream<Bytes>& stream);
  // From any thread, before the producer's thread is waited for: wait() returns and
  // never waits again.
  void release();

 private:
  OutputHold() = default;
  void resume();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t resumes_ = 0;
  bool released_ = false;
};

}  // namespace corvanthel::ssh_engine
