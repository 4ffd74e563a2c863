#pragma once
// The window a bulk channel (SFTP, a forwarded connection, a jump hop's bridge) grants the
// server, sized to what the path carries. Internal to the engine.
//
// By itself the library grants a channel at most kLibraryWindow bytes and tops the window
// up only once it fell below half: on a path whose bandwidth-delay product is larger, the
// server sends a window's worth and then idles for the rest of the round trip. Here the
// window follows the measure of the path instead: twice the bytes the reader took per
// round trip (the bandwidth-delay product the channel achieves), at least kLibraryWindow
// and at most the cap, which bounds what one channel may have in flight towards this
// process. While the window is what limits, each round trip carries a whole window, so the
// target doubles with every round trip until the path or the reader is what limits.
//
// The round trip is the session's: the least time a channel open took to be answered
// (see SessionLoop), an upper bound that the server's own work only lengthens.
//
// The rate is taken over intervals of at least a round trip (and kMinInterval). A reader
// that falls behind (the loop holds the channel's data back, or asks for less) takes less
// per round trip, and the target shrinks with it; while the loop holds data back nothing
// is granted at all, so the window closes behind the unread bytes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace corvanthel::ssh_engine::detail {

class ReceiveWindow {
 public:
  using Clock = std::chrono::steady_clock;
  // What the library grants by itself, and tops up to once below half (its WINDOWBASE).
  static constexpr std::uint32_t kLibraryWindow = 1'280'000;
  // The largest window one channel grants: 16 MiB in flight, 320 MiB/s at 50 ms.
  static constexpr std::uint32_t kCap = 16u * 1024 * 1024;
  static constexpr std::chrono::milliseconds kMinInterval{5};
  // Below this round trip (loopback, a local network) the library's window holds what the
  // path carries, and a larger one only adds bytes in flight: nothing is granted.
  static constexpr std::chrono::milliseconds kShortestGrowingRoundTrip{4};

  explicit ReceiveWindow(std::uint32_t cap = kCap)
      : cap_(cap < kLibraryWindow ? kLibraryWindow : cap) {}

  // The reader took `n` bytes of the channel's data.
  void taken(std::size_t n) {
    takenTotal_ += n;
    takenInInterval_ += n;
  }

  // Measures the interval that ends now (once it lasted a round trip) and gives the window
  // to grant, if a grant is due: when the target grew, or when what is still open fell
  // below three quarters of it. Nothing while the reader is behind, or while the round
  // trip is not known yet or shorter than kShortestGrowingRoundTrip.
  std::optional<std::uint32_t> grantDue(bool readerBehind, std::optional<Clock::duration> roundTrip,
                                        Clock::time_point now);
  // The window was granted: the server may send `window` bytes past what was taken.
  void granted(std::uint32_t window) {
    grantedAt_ = takenTotal_;
    grantedWindow_ = window;
    if (window > largest_) largest_ = window;
  }

  std::uint32_t target() const { return target_; }
  // The largest window granted so far (kLibraryWindow before any grant).
  std::uint32_t largestGranted() const { return largest_; }
  // What the server may still send, as far as this side's own grants go.
  std::uint64_t open() const {
    const std::uint64_t used = takenTotal_ - grantedAt_;
    return used >= grantedWindow_ ? 0 : grantedWindow_ - used;
  }

 private:
  void measure(std::optional<Clock::duration> roundTrip, Clock::time_point now);

  std::uint32_t cap_;
  std::uint32_t target_ = kLibraryWindow;
  std::uint32_t largest_ = kLibraryWindow;
  std::uint64_t takenTotal_ = 0;
  std::uint64_t takenInInterval_ = 0;
  std::optional<Clock::time_point> intervalStart_;
  std::uint64_t grantedAt_ = 0;      // takenTotal_ at the last grant
  std::uint32_t grantedWindow_ = 0;  // 0: nothing granted by this side yet
};

// What the library has granted the server on one channel, followed step by step as the
// library itself changes it, so that a server that sends past it is caught: such a server
// would make the library keep what the reader does not take without bound (and drop it,
// unannounced, past its buffer's limit). The library takes each data packet out of the
// window, tops the window up to kLibraryWindow once what is open and unread together fell
// below half of that after the data callback, tops it up once what is open fell below half
// after every read, and grows it to what a read asks for beyond what it holds unread.
//
// The window a channel opens with is not known here: the largest the library opens with is
// taken, so what is open here may be off by that much until the library tops it up; bytes
// past what is open count as an overrun once they are more than kSlack since the window
// was last topped up. A reader that takes everything at once makes the library top the
// window up after every packet, so a flood past it is caught only while the reader falls
// behind, which is when the library would hold it.
class GrantedWindow {
 public:
  static constexpr std::size_t kSlack = 256 * 1024;

  // `n` new bytes of data came; false when they went more than kSlack past the window.
  bool arrived(std::size_t n) {
    if (n > open_) {
      past_ += n - open_;
      open_ = 0;
    } else {
      open_ -= n;
    }
    return past_ <= kSlack;
  }
  // The data callback left `unread` bytes (of the stream it was called for) unread.
  void afterCallback(std::size_t unread) {
    if (open_ + unread < ReceiveWindow::kLibraryWindow / 2) topUp(ReceiveWindow::kLibraryWindow);
  }
  // A read asked for `count` bytes with `unread` held: the library grows the window first.
  void beforeRead(std::size_t count, std::size_t unread) {
    if (count > unread + open_) topUp(count - unread);
  }
  void afterRead() {
    if (open_ < ReceiveWindow::kLibraryWindow / 2) topUp(ReceiveWindow::kLibraryWindow);
  }
  std::uint64_t open() const { return open_; }

 private:
  void topUp(std::uint64_t window) {
    open_ = window;
    past_ = 0;
  }

  std::uint64_t open_ = ReceiveWindow::kLibraryWindow;
  std::uint64_t past_ = 0;  // bytes that came past the window since it was last topped up
};

}  // namespace corvanthel::ssh_engine::detail
