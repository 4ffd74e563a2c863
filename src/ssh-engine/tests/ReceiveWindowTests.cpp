#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "ssh-engine/ReceiveWindow.h"

namespace corvanthel::ssh_engine::detail {
namespace {

using namespace std::chrono_literals;
using Clock = ReceiveWindow::Clock;

// A path with a round trip and a capacity, a server that sends whatever the window lets it
// and a reader that takes `readerShare` of what arrives, simulated a millisecond at a
// time: a grant reaches the server half a round trip after it was made, data reach this
// side half a round trip after they were sent.
struct PathModel {
  std::chrono::milliseconds roundTrip{50};
  std::uint64_t bytesPerMs = 1'000'000;  // the path's capacity
  bool readerBehind = false;
  bool readerTakes = true;

  ReceiveWindow window;
  Clock::time_point now = Clock::time_point{} + 1h;
  std::uint64_t serverEdge = ReceiveWindow::kLibraryWindow;  // what the server may send up to
  std::uint64_t sent = 0;
  std::uint64_t arrived = 0;
  std::uint64_t taken = 0;
  std::uint32_t largestGrant = 0;
  std::deque<std::pair<Clock::time_point, std::uint64_t>> grantsOnTheWay;
  std::deque<std::pair<Clock::time_point, std::uint64_t>> dataOnTheWay;

  void run(std::chrono::milliseconds span) {
    for (auto end = now + span; now < end; now += 1ms) step();
  }
  void step() {
    const auto half = roundTrip / 2;
    while (!grantsOnTheWay.empty() && grantsOnTheWay.front().first <= now) {
      serverEdge = std::max(serverEdge, grantsOnTheWay.front().second);
      grantsOnTheWay.pop_front();
    }
    const std::uint64_t send = std::min(bytesPerMs, serverEdge - sent);
    sent += send;
    if (send) dataOnTheWay.emplace_back(now + half, send);
    while (!dataOnTheWay.empty() && dataOnTheWay.front().first <= now) {
      arrived += dataOnTheWay.front().second;
      dataOnTheWay.pop_front();
    }
    if (readerTakes && !readerBehind && arrived > taken) {
      window.taken(arrived - taken);
      taken = arrived;
    }
    if (auto grant = window.grantDue(readerBehind, roundTrip, now)) {
      window.granted(*grant);
      largestGrant = std::max(largestGrant, *grant);
      grantsOnTheWay.emplace_back(now + half, taken + *grant);
    }
  }
  double megabytesPerSecond(std::chrono::milliseconds span) {
    const std::uint64_t before = taken;
    run(span);
    return static_cast<double>(taken - before) / 1e6 / std::chrono::duration<double>(span).count();
  }
};

TEST(ReceiveWindowTest, GrowsWhileThePathKeepsItFullAndStopsAtTheCap) {
  PathModel path;  // 1 GB/s at 50 ms: a bandwidth-delay product of 50 MB, past the cap
  const double before = path.megabytesPerSecond(100ms);
  EXPECT_LT(before, 30.0);  // the library's window alone: 1.28 MB per round trip
  path.run(2s);
  EXPECT_EQ(path.window.target(), ReceiveWindow::kCap);
  EXPECT_EQ(path.largestGrant, ReceiveWindow::kCap);
  EXPECT_LE(path.sent - path.taken, std::uint64_t{ReceiveWindow::kCap});
  // Most of a capped window per round trip (topped up once a quarter of it was used).
  EXPECT_GT(path.megabytesPerSecond(1s), 0.8 * ReceiveWindow::kCap / 1e6 * 20);
}

TEST(ReceiveWindowTest, SettlesAtTwiceWhatThePathCarries) {
  struct Case {
    std::chrono::milliseconds roundTrip;
    std::uint64_t bytesPerMs;
  };
  for (const Case c :
       {Case{20ms, 100'000}, Case{50ms, 60'000}, Case{50ms, 20'000}, Case{100ms, 40'000}}) {
    PathModel path;
    path.roundTrip = c.roundTrip;
    path.bytesPerMs = c.bytesPerMs;
    path.run(5s);
    const double product =
        static_cast<double>(c.bytesPerMs) * static_cast<double>(c.roundTrip.count());
    const double expected =
        std::clamp(2 * product, double{ReceiveWindow::kLibraryWindow}, double{ReceiveWindow::kCap});
    EXPECT_NEAR(path.window.target(), expected, expected * 0.15)
        << c.roundTrip.count() << " ms, " << c.bytesPerMs;
    // The path is full: what it carries, not what the window allows.
    EXPECT_GT(path.megabytesPerSecond(1s), 0.95 * static_cast<double>(c.bytesPerMs) / 1000.0)
        << c.roundTrip.count();
  }
}

TEST(ReceiveWindowTest, AStalledReaderStopsItGrowingAndItShrinksBack) {
  PathModel path;
  path.run(2s);
  ASSERT_EQ(path.window.target(), ReceiveWindow::kCap);
  // The loop holds the data back: nothing is granted, and the server stops at the edge.
  path.readerBehind = true;
  const std::uint32_t largest = path.largestGrant;
  path.run(1s);
  EXPECT_EQ(path.largestGrant, largest);
  EXPECT_LE(path.sent - path.taken, std::uint64_t{ReceiveWindow::kCap});
  EXPECT_EQ(path.sent, path.serverEdge);
  // Nothing taken for a while: the window falls back to the library's own.
  path.run(1s);
  EXPECT_EQ(path.window.target(), ReceiveWindow::kLibraryWindow);
  // A reader that comes back starts from there and grows again.
  path.readerBehind = false;
  path.run(2s);
  EXPECT_EQ(path.window.target(), ReceiveWindow::kCap);
}

TEST(ReceiveWindowTest, NothingIsGrantedBeforeTheRoundTripIsKnownOrOnAShortPath) {
  ReceiveWindow window;
  auto now = Clock::time_point{} + 1h;
  window.taken(10'000'000);
  EXPECT_FALSE(window.grantDue(false, std::nullopt, now + 1s));
  // Loopback: the library's own window already holds what a round trip carries.
  for (int i = 0; i < 100; ++i) {
    now += 10ms;
    window.taken(100'000);
    EXPECT_FALSE(window.grantDue(false, 50us, now));
  }
  EXPECT_EQ(window.target(), ReceiveWindow::kLibraryWindow);
  // A local network at 1 GB/s and 2 ms: a window past the library's would only add bytes
  // in flight.
  PathModel lan;
  lan.roundTrip = 2ms;
  lan.run(1s);
  EXPECT_EQ(lan.largestGrant, 0u);
  EXPECT_EQ(lan.window.target(), ReceiveWindow::kLibraryWindow);
}

// The library's side of one channel's window, as it keeps it, and a server that sends in
// packets of up to 32 KiB: as far as the window lets it, or (flooding) regardless.
struct ChannelModel {
  std::uint64_t window = 64'000;  // what a channel opens with
  std::uint64_t unread = 0;
  GrantedWindow mirror;
  bool caught = false;
  std::uint64_t sent = 0;

  // One packet from the server; the reader takes up to `take` of what is unread.
  void packet(bool flood, std::uint64_t take) {
    const std::uint64_t n = flood ? 32768 : std::min<std::uint64_t>(32768, window);
    if (n == 0) return;
    sent += n;
    window = n > window ? 0 : window - n;
    unread += n;
    if (!mirror.arrived(n)) caught = true;
    const std::uint64_t taken = std::min(unread, take);
    unread -= taken;
    mirror.afterCallback(unread);
    if (window + unread < ReceiveWindow::kLibraryWindow / 2) window = ReceiveWindow::kLibraryWindow;
  }
  // The loop pulls what was held back, `n` at a time.
  void pull(std::uint64_t n) {
    unread -= std::min(unread, n);
    mirror.afterRead();
    if (window < ReceiveWindow::kLibraryWindow / 2) window = ReceiveWindow::kLibraryWindow;
  }
  // A grant of `target` by a read that asks for it.
  void grant(std::uint32_t target) {
    mirror.beforeRead(target, unread);
    if (target > unread + window) window = target - unread;
    pull(0);
  }
};

TEST(GrantedWindowTest, AServerThatKeepsToTheWindowIsNeverCaught) {
  struct Case {
    const char* reader;
    std::uint64_t takePerPacket;
    std::uint64_t pullEvery;  // packets between pulls of 64 KiB; 0: none
    std::uint32_t grant;      // granted every 40 packets when the reader is up to date; 0: none
  };
  for (const Case c :
       {Case{"takes all", UINT64_MAX, 0, 0},
        Case{"takes all, grown window", UINT64_MAX, 0, 16u << 20}, Case{"takes nothing", 0, 0, 0},
        Case{"takes a little, pulls often", 1000, 3, 0}, Case{"pulls slowly", 0, 50, 0},
        Case{"held, then grown", 0, 7, 8u << 20}}) {
    ChannelModel m;
    for (int i = 0; i < 20000; ++i) {
      m.packet(false, c.takePerPacket);
      if (c.pullEvery && i % c.pullEvery == 0) m.pull(65536);
      if (c.grant && i % 40 == 0 && m.unread == 0) m.grant(c.grant);
    }
    EXPECT_FALSE(m.caught) << c.reader;
    EXPECT_GT(m.sent, 0u) << c.reader;
  }
}

TEST(GrantedWindowTest, AServerThatFloodsPastTheWindowOfAReaderBehindIsCaughtWithinTheSlack) {
  for (const std::uint64_t take : {std::uint64_t{0}, std::uint64_t{1000}, std::uint64_t{16384}}) {
    ChannelModel m;
    std::uint64_t sentWhenCaught = 0;
    for (int i = 0; i < 100000 && !m.caught; ++i) {
      m.packet(true, take);
      sentWhenCaught = m.sent;
    }
    EXPECT_TRUE(m.caught) << take;
    // Caught before a reader that takes nothing has to hold more than a window and the slack.
    EXPECT_LE(m.unread, ReceiveWindow::kLibraryWindow + GrantedWindow::kSlack + 32768) << take;
    EXPECT_LT(sentWhenCaught, 4u * ReceiveWindow::kLibraryWindow) << take;
  }
}

}  // namespace
}  // namespace corvanthel::ssh_engine::detail
