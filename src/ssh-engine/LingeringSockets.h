#pragma once
// Local sockets this side is done with while their last bytes may still be on the way.
//
// A socket closed while its peer still sends is reset, and a reset throws away whatever
// the kernel had not delivered yet. So each one is shut for writing (its peer reads to
// the end, then sees the end), what it still receives is read and dropped, and it is
// closed once its peer closes too, once its peer has acknowledged everything, or at the
// limit, whichever comes first.

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "base/UniqueFd.h"

namespace corvanthel::ssh_engine {

class LingeringSockets {
 public:
  using Clock = std::chrono::steady_clock;
  // How often the sockets are looked at while any is kept.
  static constexpr std::chrono::milliseconds kCheckInterval{25};
  // How long a peer that neither reads nor closes keeps its socket.
  static constexpr std::chrono::seconds kDefaultLimit{30};

  explicit LingeringSockets(std::chrono::milliseconds limit = kDefaultLimit) : limit_(limit) {}

  // Shuts `fd` for writing and keeps it until it can be closed without a reset.
  void add(base::UniqueFd fd);
  // Once the check is due: reads and drops what came, and closes the sockets that are
  // done. Cheap to call on every turn of a busy loop.
  void serve();
  // When serve() has work next; nothing while no socket is kept.
  std::optional<Clock::time_point> nextCheck() const;
  bool empty() const { return kept_.empty(); }
  std::size_t size() const { return kept_.size(); }

 private:
  struct Kept {
    base::UniqueFd fd;
    Clock::time_point deadline;
  };
  static bool done(const Kept& k, Clock::time_point now);

  std::chrono::milliseconds limit_;
  std::vector<Kept> kept_;
  Clock::time_point nextCheck_{};
};

}  // namespace corvanthel::ssh_engine
