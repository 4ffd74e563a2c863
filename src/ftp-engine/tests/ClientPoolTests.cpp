// Which connection each of a login's transfers runs over: the pane's client first, a
// connection of its own for each overlapping one, extra connections lent again while
// fresh and sound, and every one closed with the pool.

#include "ftp-engine/FTPClientPool.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using corvanthel::base::Done;
using corvanthel::base::fail;
using corvanthel::ftp_engine::ChunkConsumer;
using corvanthel::ftp_engine::ChunkProducer;
using corvanthel::ftp_engine::FTPClientPool;
using corvanthel::ftp_engine::FTPClientProtocol;
using corvanthel::ftp_engine::FTPEntry;
using corvanthel::ftp_engine::FTPError;
using corvanthel::ftp_engine::FTPResult;
using corvanthel::ftp_engine::FTPStatus;

// A client that only tells which one it is; its closes are counted where the test can
// read them after the pool has let it go.
class NamedClient final : public FTPClientProtocol {
 public:
  NamedClient(int name, std::shared_ptr<int> closes) : name(name), closes_(std::move(closes)) {}
  const int name;

  FTPResult<std::string> pwd() override { return std::string("/"); }
  FTPResult<std::vector<FTPEntry>> list(const std::string&) override {
    return std::vector<FTPEntry>();
  }
  FTPResult<std::optional<uint64_t>> size(const std::string&) override {
    return std::optional<uint64_t>();
  }
  FTPStatus download(const std::string&, uint64_t, const ChunkConsumer&) override { return Done{}; }
  FTPStatus upload(const std::string&, uint64_t, const ChunkProducer&) override { return Done{}; }
  FTPStatus mkdir(const std::string&) override { return Done{}; }
  FTPStatus deleteFile(const std::string&) override { return Done{}; }
  FTPStatus rmdir(const std::string&) override { return Done{}; }
  FTPStatus rename(const std::string&, const std::string&) override { return Done{}; }
  FTPStatus chmod(const std::string&, uint16_t) override { return Done{}; }
  FTPStatus close() override {
    ++*closes_;
    return Done{};
  }

 private:
  std::shared_ptr<int> closes_;
};

// Casting to a reference throws std::bad_cast if the pool ever lends something other than a
// NamedClient, so a wrong client can't pass as a name.
int nameOf(FTPClientPool::Lease& lease) { return dynamic_cast<NamedClient&>(lease.client()).name; }

// The order of the fields matters: main takes closes[0], and newPool, run for `owned`, needs main.
// The pool's two callbacks hold `this`, and since `owned` is declared after the fields they use,
// it is destroyed before them.
class ClientPoolTest : public ::testing::Test {
 protected:
  // closes[n]: how often the client named n was closed; the pane's client is 0.
  std::vector<std::shared_ptr<int>> closes{std::make_shared<int>(0)};
  std::shared_ptr<NamedClient> main = std::make_shared<NamedClient>(0, closes[0]);
  std::optional<FTPError> refusal;  // what the factory fails with, if anything
  // The tests' clock. The pool reads it through a callback at each call, so moving it also affects
  // pools made earlier.
  FTPClientPool::Clock::time_point now{};

  // One counter belongs to the pane's client, the others to clients the factory made. The count
  // runs on over all pools of one test.
  int made() const { return static_cast<int>(closes.size()) - 1; }
  int closesOf(int name) const { return *closes.at(static_cast<size_t>(name)); }
  std::unique_ptr<FTPClientPool> newPool() {
    return std::make_unique<FTPClientPool>(
        main,
        [this]() -> FTPResult<std::unique_ptr<FTPClientProtocol>> {
          // Checked before a counter is added, so a refused attempt leaves made() as it was.
          if (refusal) return fail(*refusal);
          // The counter comes first because made() then gives the new client's name: with two
          // counters in the list the first extra client is 1.
          closes.push_back(std::make_shared<int>(0));
          return std::unique_ptr<FTPClientProtocol>(
              std::make_unique<NamedClient>(made(), closes.back()));
        },
        [this] { return now; });
  }
  std::unique_ptr<FTPClientPool> owned = newPool();
  FTPClientPool& pool = *owned;
};

TEST_F(ClientPoolTest, TheFirstTransferGetsThePanesClientAndEachOverlappingOneItsOwn) {
  // The leases stay in scope to the end of the test. That keeps their clients lent and forces a
  // new connection for each later take.
  auto first = pool.take();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(nameOf(*first), 0);
  auto second = pool.take();
  auto third = pool.take();
  ASSERT_TRUE(second.ok() && third.ok());
  EXPECT_EQ(nameOf(*second), 1);
  EXPECT_EQ(nameOf(*third), 2);
  EXPECT_EQ(made(), 2);
}

TEST_F(ClientPoolTest, ThePanesClientGivenBackIsLentFirstAgain) {
  // Both names are read before the two leases end with the lambda, so the second call finds client
  // 0 and client 1 idle in the pool.
  auto overlapping = [&] {
    auto first = pool.take();
    auto second = pool.take();
    return std::make_pair(nameOf(*first), nameOf(*second));
  };
  EXPECT_EQ(overlapping(), std::make_pair(0, 1));
  EXPECT_EQ(overlapping(), std::make_pair(0, 1));
  EXPECT_EQ(made(), 1) << "the extra connection is lent again, not made anew";
  EXPECT_EQ(closesOf(1), 0);
}

TEST_F(ClientPoolTest, AnExtraConnectionIdleTooLongIsClosedAndReplaced) {
  struct Case {
    const char* name;
    std::chrono::seconds idle;
    bool lentAgain;
  };
  // The limit itself still counts as fresh; one second more is too old.
  const Case cases[] = {
      {"fresh", FTPClientPool::kIdleLifetime, true},
      {"stale", FTPClientPool::kIdleLifetime + std::chrono::seconds(1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new pool for each case keeps an extra client of the case before from being lent here.
    // Names run on, so the extra is 1 in the first case and 2 in the second.
    auto fresh = newPool();
    // Holding the pane's client makes the next take use an extra connection.
    auto held = fresh->take();
    int extraName = 0;
    {
      auto extra = fresh->take();
      ASSERT_TRUE(extra.ok());
      extraName = nameOf(*extra);
    }
    // The inner block has already given the extra back, so the whole advance counts as idle time.
    now += c.idle;
    auto again = fresh->take();
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(nameOf(*again) == extraName, c.lentAgain);
    EXPECT_EQ(closesOf(extraName), c.lentAgain ? 0 : 1);
  }
}

TEST_F(ClientPoolTest, AnExtraConnectionThatFailedAsAConnectionIsNotLentAgain) {
  struct Case {
    const char* name;
    FTPStatus outcome;
    bool lentAgain;
  };
  // What counts is the state of the connection and not that the transfer failed. After a 550 the
  // server still answers commands, while 421 announces that it is closing the control connection,
  // so that reply is treated like a transport failure.
  const Case cases[] = {
      {"done", Done{}, true},
      {"refused by the server", fail(FTPError::response(550, "No such file")), true},
      {"connection failed", fail(FTPError::transport("control connection closed")), false},
      {"not connected", fail(FTPError::notConnected()), false},
      {"server going away", fail(FTPError::response(421, "Timeout")), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fresh = newPool();
    auto held = fresh->take();
    int extraName = 0;
    {
      auto extra = fresh->take();
      ASSERT_TRUE(extra.ok());
      extraName = nameOf(*extra);
      // The outcome must be told before the lease ends at the closing brace, since it decides
      // whether the client goes back to the idle ones.
      extra->settle(c.outcome);
    }
    auto next = fresh->take();
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(nameOf(*next) == extraName, c.lentAgain);
    EXPECT_EQ(closesOf(extraName), c.lentAgain ? 0 : 1);
  }
}

TEST_F(ClientPoolTest, ThePanesClientStaysWhateverItsTransferCameTo) {
  {
    auto first = pool.take();
    // The same outcome would get an extra client closed. The pane's client is lent again and not
    // closed.
    first->settle(fail(FTPError::transport("control connection closed")));
  }
  auto again = pool.take();
  EXPECT_EQ(nameOf(*again), 0);
  EXPECT_EQ(closesOf(0), 0);
}

TEST_F(ClientPoolTest, AnExtraConnectionThatCannotBeMadeIsTheOverlappingTransfersError) {
  // Set after the pool was built; the factory reads it when called. The first take still succeeds
  // because lending the pane's client needs no factory.
  refusal = FTPError::authFailed("Login incorrect.");
  auto first = pool.take();
  ASSERT_TRUE(first.ok());
  auto second = pool.take();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), *refusal);
}

TEST(ClientPool, WithoutAFactoryAnOverlappingTransferFailsAtOnce) {
  auto main = std::make_shared<NamedClient>(0, std::make_shared<int>(0));
  // The empty factory must be noticed before it is called: calling an empty std::function would
  // throw instead of giving the transport error expected below.
  FTPClientPool pool(main, {});
  auto first = pool.take();
  auto second = pool.take();
  ASSERT_TRUE(first.ok());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().kind(), FTPError::Kind::transport);
}

TEST_F(ClientPoolTest, CloseClosesEveryConnectionAndLaterTransfersFail) {
  // The close meets all three states: client 0 lent, client 1 lent, and client 2 made while both
  // were out and given back at once.
  auto first = pool.take();
  auto lent = pool.take();
  { auto idle = pool.take(); }
  ASSERT_EQ(made(), 2);
  ASSERT_TRUE(pool.close().ok());
  EXPECT_EQ(closesOf(0), 1);
  EXPECT_EQ(closesOf(1), 1) << "a lent connection is cut too";
  EXPECT_EQ(closesOf(2), 1);
  auto after = pool.take();
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error().kind(), FTPError::Kind::notConnected);
  // Giving back after the close neither lends nor closes it again.
  { auto gone = std::move(*lent); }
  // Still 1: the lease that ended after the close found its client already closed and must not
  // close it a second time.
  EXPECT_EQ(closesOf(1), 1);
}

}  // namespace
