#include "ssh-engine/ReceiveWindow.h"

#include <algorithm>

namespace corvanthel::ssh_engine::detail {

void ReceiveWindow::measure(std::optional<Clock::duration> roundTrip, Clock::time_point now) {
  if (!intervalStart_) {
    intervalStart_ = now;
    takenInInterval_ = 0;
    return;
  }
  if (!roundTrip || *roundTrip < kShortestGrowingRoundTrip) return;
  const Clock::duration interval = std::max<Clock::duration>(*roundTrip, kMinInterval);
  const Clock::duration elapsed = now - *intervalStart_;
  if (elapsed < interval) return;
  // Bytes per round trip, over an interval of at least one.
  const double perRoundTrip = static_cast<double>(takenInInterval_) *
                              std::chrono::duration<double>(*roundTrip).count() /
                              std::chrono::duration<double>(elapsed).count();
  const double wanted = std::clamp(2.0 * perRoundTrip, static_cast<double>(kLibraryWindow),
                                   static_cast<double>(cap_));
  target_ = static_cast<std::uint32_t>(wanted);
  intervalStart_ = now;
  takenInInterval_ = 0;
}

std::optional<std::uint32_t> ReceiveWindow::grantDue(bool readerBehind,
                                                     std::optional<Clock::duration> roundTrip,
                                                     Clock::time_point now) {
  measure(roundTrip, now);
  if (readerBehind || !roundTrip || *roundTrip < kShortestGrowingRoundTrip) return std::nullopt;
  // Below kLibraryWindow the library's own top-ups serve as well.
  if (target_ <= kLibraryWindow && largest_ <= kLibraryWindow) return std::nullopt;
  if (grantedWindow_ == 0 || target_ > grantedWindow_ || open() * 4 < std::uint64_t{target_} * 3)
    return target_;
  return std::nullopt;
}

}  // namespace corvanthel::ssh_engine::detail
