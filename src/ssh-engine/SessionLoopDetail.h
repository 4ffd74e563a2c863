#pragma once
// What several of the session loop's sources share; included by them alone.

#include <fcntl.h>
#include <libssh/libssh.h>

#include <chrono>
#include <optional>

namespace corvanthel::ssh_engine::detail {

inline void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

inline void closeUnjoined(ssh_channel channel) {
  ssh_channel_close(channel);
  ssh_channel_free(channel);
}

// The clock, read when first asked and not again: a turn of the loop that moves bulk data
// has no deadline to look at, and reads it not at all.
class ClockOnce {
 public:
  std::chrono::steady_clock::time_point operator()() {
    if (!now_) now_ = std::chrono::steady_clock::now();
    return *now_;
  }

 private:
  std::optional<std::chrono::steady_clock::time_point> now_;
};

}  // namespace corvanthel::ssh_engine::detail
