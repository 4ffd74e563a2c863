/*
 * Drives a TunnelManager through starts, stops and failures and compares what it reports with what
 * passes through the tunnels. The fixture connects a real session to the sshd test server and
 * forwards to a loopback echo server, so bytes sent to a bound port must come back unchanged.
 * State, counters and bound port are read by rule id, while the update stream is drained to check
 * the order of changes. The last two tests give the manager their own forwarder factory, which
 * needs no session and lets them control when a start finishes.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <condition_variable>
#include <future>

#include "ssh-engine/TunnelManager.h"
#include "ssh-engine/tests/TestSupport.h"

namespace corvanthel::ssh_engine {
namespace {

using namespace corvanthel::ssh_engine::testing;
using Rule = TunnelManager::Rule;
using Kind = TunnelManager::Kind;

// Compared with the manager's answers by value. Active carries counts that default to zero, so
// kActive matches only while the reported state keeps zeros there.
const TunnelState kStarting{TunnelState::Starting{}};
const TunnelState kActive{TunnelState::Active{}};
const TunnelState kInactive{TunnelState::Inactive{}};
TunnelState failed(std::string text) { return {TunnelState::Failed{std::move(text)}}; }

// Takes updates out of the stream until 100 ms pass without one. A second call therefore shows
// only what happened since the first.
std::vector<TunnelManager::StateUpdate> drain(EventStream<TunnelManager::StateUpdate>& stream) {
  std::vector<TunnelManager::StateUpdate> out;
  while (auto u = stream.next(std::chrono::milliseconds(100))) out.push_back(*u);
  return out;
}

// Returning does not close the socket; the FakeServer that passed it in does that when it is
// destroyed.
void echo(int fd, FakeServer&) {
  char buffer[4096];
  for (;;) {
    const auto n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0 || ::send(fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) return;
  }
}

std::string exchange(int port, const std::string& bytes) {
  base::UniqueFd fd(connectLoopback(port));
  ::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string got;
  char buffer[256];
  // Waits for as many bytes as were sent, at most 5 seconds for each read. On a timeout, a closed
  // connection or a refused connect it returns what has arrived so far, so the caller's comparison
  // fails instead of the test hanging.
  while (got.size() < bytes.size()) {
    pollfd p{fd.get(), POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    const auto n = ::read(fd.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

class TunnelManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = SSHSession::create(keySpec(), trustingVerifier());
    ASSERT_TRUE(session_->connect().ok());
  }
  void TearDown() override { session_->disconnect(); }

  // With bindPort 0 the system picks the listening port, which the test then reads from
  // boundPort(). The target is the echo server.
  Rule localRule(std::string id, int bindPort) const {
    return {std::move(id), Kind::local, "127.0.0.1", bindPort, "127.0.0.1", target_.port()};
  }

  // Declared before the session, so it is destroyed after the fixture has released its hold on the
  // session.
  FakeServer target_{echo};
  std::shared_ptr<SSHSession> session_;
};

TEST_F(TunnelManagerTest, RulesRunKeyedByIdAndTellEveryChangeInOrder) {
  TunnelManager manager;
  // An id that was never started reads as inactive, with zero counters and no port. Stopping it is
  // allowed and sends no update, as the expected list further down shows.
  EXPECT_EQ(manager.state("never"), kInactive);
  EXPECT_EQ(manager.counters("never"), TunnelCounters{});
  EXPECT_FALSE(manager.boundPort("never"));
  manager.stop("never");

  manager.start(localRule("a", 0), session_);
  manager.start(localRule("b", 0), session_);
  // Asserted, not just expected, because the lines below dereference both ports.
  ASSERT_TRUE(manager.boundPort("a") && manager.boundPort("b"));
  EXPECT_NE(*manager.boundPort("a"), *manager.boundPort("b"));
  EXPECT_EQ(manager.activeCount(), 2);

  EXPECT_EQ(exchange(*manager.boundPort("a"), "hello"), "hello");
  // The state keeps its zeros while the counters follow the traffic.
  EXPECT_EQ(manager.state("a"), kActive);
  // The echo can reach the client before the counters are up to date, so they are polled for up to
  // 5 seconds. The goal {1, 5, 5} is one connection with the five bytes of "hello" in each
  // direction.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (manager.counters("a") != TunnelCounters{1, 5, 5} &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(manager.counters("a"), (TunnelCounters{1, 5, 5}));

  // A second start of a running rule leaves it (and its counters) alone.
  const int port = *manager.boundPort("a");
  manager.start(localRule("a", 0), session_);
  EXPECT_EQ(*manager.boundPort("a"), port);
  EXPECT_EQ(manager.counters("a").connections, 1);

  manager.stop("a");
  EXPECT_EQ(manager.state("a"), kInactive);
  EXPECT_EQ(manager.counters("a"), TunnelCounters{});
  EXPECT_EQ(manager.activeCount(), 1);
  // A repeated stop is silent: the list below holds a single kInactive for "a".
  manager.stop("a");

  // Also shows that neither the second start of "a" nor the traffic sent an update.
  const std::vector<TunnelManager::StateUpdate> expected{
      {"a", kStarting}, {"a", kActive}, {"b", kStarting}, {"b", kActive}, {"a", kInactive}};
  EXPECT_EQ(drain(*manager.stateUpdates()), expected);

  manager.stopAll();
  EXPECT_EQ(manager.state("b"), kInactive);
  EXPECT_EQ(drain(*manager.stateUpdates()),
            (std::vector<TunnelManager::StateUpdate>{{"b", kInactive}}));
  // stopAll() closes the stream for good, after the last kInactive has been delivered.
  EXPECT_TRUE(manager.stateUpdates()->ended());
  // Its listener is gone.
  EXPECT_NE(exchange(port, "x"), "x");
}

TEST_F(TunnelManagerTest, APortInUseFailsThatRuleAloneAndItCanBeStartedAgain) {
  // Holds a loopback port for the whole test, so a rule asking for that port cannot bind it.
  FakeServer busy(echo);
  TunnelManager manager;
  const std::string inUse = "Port " + std::to_string(busy.port()) + " is in use";
  manager.start(localRule("taken", busy.port()), session_);
  manager.start(localRule("free", 0), session_);
  EXPECT_EQ(manager.state("taken"), failed(inUse));
  EXPECT_EQ(manager.counters("taken"), TunnelCounters{});
  EXPECT_FALSE(manager.boundPort("taken"));
  EXPECT_EQ(manager.activeCount(), 1);
  EXPECT_EQ(exchange(*manager.boundPort("free"), "ok"), "ok");

  manager.stop("taken");  // a failed rule has nothing to stop
  EXPECT_EQ(manager.state("taken"), failed(inUse));
  // A failed rule may be started again, unlike a running one. The port is still held, so the list
  // below has a second kStarting and failed pair for "taken".
  manager.start(localRule("taken", busy.port()), session_);

  const std::vector<TunnelManager::StateUpdate> expected{
      {"taken", kStarting}, {"taken", failed(inUse)}, {"free", kStarting},
      {"free", kActive},    {"taken", kStarting},     {"taken", failed(inUse)}};
  EXPECT_EQ(drain(*manager.stateUpdates()), expected);

  manager.stopAll();
  // stopAll() keeps the reason of a failed rule instead of turning it into kInactive.
  EXPECT_EQ(manager.state("taken"), failed(inUse));
}

TEST_F(TunnelManagerTest, RulesTheForwardersCannotTakeFailWithTheirReason) {
  struct Case {
    const char* what;
    Rule rule;
    std::string reason;
  };
  // Listening on port 0 is allowed, but a target needs a real port from 1 to 65535. The text must
  // carry the number as given: cut to 16 bits, 70000 would become 4464 and 65536 would become 0.
  const std::vector<Case> cases{
      {"listen port above the range",
       {"p", Kind::local, "127.0.0.1", 70000, "127.0.0.1", 80},
       "port 70000 is out of range"},
      {"negative listen port",
       {"n", Kind::local, "127.0.0.1", -1, "127.0.0.1", 80},
       "port -1 is out of range"},
      {"target port zero",
       {"t", Kind::local, "127.0.0.1", 0, "127.0.0.1", 0},
       "destination port 0 is out of range"},
      {"target port above the range",
       {"u", Kind::local, "127.0.0.1", 0, "127.0.0.1", 65536},
       "destination port 65536 is out of range"},
  };
  TunnelManager manager;
  for (const auto& c : cases) {
    manager.start(c.rule, session_);
    EXPECT_EQ(manager.state(c.rule.id), failed(c.reason)) << c.what;
  }
  EXPECT_EQ(manager.activeCount(), 0);
}

TEST_F(TunnelManagerTest, ADynamicRuleRunsASocksProxy) {
  TunnelManager manager;
  // The rule names no target, because each SOCKS client sends its own in the CONNECT request.
  manager.start({"socks", Kind::dynamic, "127.0.0.1", 0, "", 0}, session_);
  ASSERT_EQ(manager.state("socks"), kActive);
  base::UniqueFd fd(connectLoopback(*manager.boundPort("socks")));
  // No authentication, then CONNECT to 127.0.0.1 and the echo server's port.
  const std::string greeting("\x05\x01\x00", 3);
  std::string request("\x05\x01\x00\x01\x7f\x00\x00\x01\x00\x00", 10);
  // The port goes in high byte first: 8080 is 0x1f90, so byte 8 would be 0x1f and byte 9 would be
  // 0x90.
  request[8] = static_cast<char>(target_.port() >> 8);
  request[9] = static_cast<char>(target_.port() & 0xff);
  const std::string payload = "through socks";
  // Greeting, request and payload go out together without waiting for replies, so the proxy must
  // keep the bytes that follow each message.
  const std::string all = greeting + request + payload;
  ::send(fd.get(), all.data(), all.size(), MSG_NOSIGNAL);
  std::string got;
  char buffer[256];
  // 2 bytes answer the greeting, 10 answer the CONNECT and 13 are the echoed payload, 25 in all.
  // The payload therefore starts at offset 12.
  const std::size_t expected = 2 + 10 + payload.size();
  while (got.size() < expected) {
    pollfd p{fd.get(), POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    const auto n = ::read(fd.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  ASSERT_EQ(got.size(), expected);
  EXPECT_EQ(got.substr(0, 2), std::string("\x05\x00", 2));
  EXPECT_EQ(got.substr(2, 2), std::string("\x05\x00", 2));
  EXPECT_EQ(got.substr(12), payload);
}

TEST(TunnelManager, StopAllWithoutForwardersEndsTheStreamAndLaterStartsDoNothing) {
  // Counts calls to the factory. Staying at 0 proves that a start after stopAll() stops before any
  // forwarder is made.
  int made = 0;
  TunnelManager manager(
      [&](const Rule&,
          std::weak_ptr<SSHSession>) -> base::Result<std::unique_ptr<Forwarder>, std::string> {
        ++made;
        return base::fail(std::string("unused"));
      });
  manager.stopAll();
  EXPECT_TRUE(manager.stateUpdates()->ended());
  manager.start({"late", Kind::local, "127.0.0.1", 0, "127.0.0.1", 1}, {});
  EXPECT_EQ(made, 0);
  EXPECT_EQ(manager.state("late"), kInactive);
}

// A forwarder whose start waits until the test lets it go.
class HeldForwarder : public Forwarder {
 public:
  explicit HeldForwarder(std::shared_future<void> release, std::atomic<bool>& stopped)
      : release_(std::move(release)), stopped_(stopped) {}
  base::Status<std::string> start() override {
    release_.wait();
    return base::Done{};
  }
  void stop() override { stopped_ = true; }
  // A fixed port, so an empty boundPort() from the manager after the stop means that the manager
  // let go of the forwarder.
  std::optional<int> boundPort() const override { return 1; }
  std::shared_ptr<TunnelStats> stats() const override { return stats_; }

 private:
  std::shared_future<void> release_;
  // Refers to the test's own flag, which must outlive the forwarder. It is atomic because stop()
  // may run on another thread than the one reading it.
  std::atomic<bool>& stopped_;
  std::shared_ptr<TunnelStats> stats_ = std::make_shared<TunnelStats>();
};

TEST(TunnelManager, AStopThatArrivesWhileTheStartWaitsStopsTheForwarderOnceItStarted) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> stopped = false;
  TunnelManager manager(
      [&](const Rule&,
          std::weak_ptr<SSHSession>) -> base::Result<std::unique_ptr<Forwarder>, std::string> {
        return std::unique_ptr<Forwarder>(std::make_unique<HeldForwarder>(released, stopped));
      });
  std::thread starter([&] {
    manager.start({"r", Kind::local, "127.0.0.1", 0, "127.0.0.1", 1}, {});
  });
  // Waiting for this update makes sure that the first start is under way before the second start
  // and the stop arrive.
  ASSERT_EQ(manager.stateUpdates()->next(std::chrono::seconds(5)),
            (TunnelManager::StateUpdate{"r", kStarting}));
  // Has to return at once: if it waited on the forwarder too, this thread would never reach
  // set_value() below.
  manager.start({"r", Kind::local, "127.0.0.1", 0, "127.0.0.1", 1}, {});  // already starting
  // Also returns before the forwarder has started; the stop is remembered and carried out once
  // start() comes back.
  manager.stop("r");
  release.set_value();
  starter.join();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(manager.state("r"), kInactive);
  EXPECT_FALSE(manager.boundPort("r"));
  // kStarting was taken from the stream above. The start is still announced as active before the
  // pending stop makes it inactive.
  EXPECT_EQ(drain(*manager.stateUpdates()),
            (std::vector<TunnelManager::StateUpdate>{{"r", kActive}, {"r", kInactive}}));
}

}  // namespace
}  // namespace corvanthel::ssh_engine
