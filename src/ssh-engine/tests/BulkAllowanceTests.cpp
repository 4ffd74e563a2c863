// One turn's share of bulk data: bounded, withheld while the library is backlogged, and
// begun from a different connection each turn.

#include <gtest/gtest.h>

#include <map>

#include "ssh-engine/BulkAllowance.h"

namespace corvanthel::ssh_engine::detail {
namespace {

// Turns of a loop that serves every bulk channel in the allowance's order, each taking
// as much as it has waiting and the allowance lets it; returns what each channel moved.
std::map<int, std::size_t> runTurns(BulkAllowance& bulk, std::map<int, std::size_t> waiting, int turns) {
  std::map<int, std::size_t> moved;
  for (int t = 0; t < turns; ++t) {
    bulk.startTurn(false);
    std::vector<int> ids;
    for (const auto& [id, left] : waiting) ids.push_back(id);
    for (const int id : bulk.order(ids)) {
      const std::size_t n = std::min(waiting[id], bulk.left());
      waiting[id] -= n;
      moved[id] += n;
      bulk.spend(id, n);
    }
  }
  return moved;
}

TEST(BulkAllowance, ATurnMovesNoMoreThanItsAllowanceAndSaysWhenItRanOut) {
  BulkAllowance bulk(1000);
  bulk.startTurn(false);
  EXPECT_EQ(bulk.left(), 1000u);
  bulk.spend(3, 600);
  EXPECT_FALSE(bulk.exhausted());
  bulk.spend(4, 600);
  EXPECT_EQ(bulk.left(), 0u);
  EXPECT_TRUE(bulk.exhausted());
  bulk.startTurn(false);
  EXPECT_EQ(bulk.left(), 1000u);
  EXPECT_FALSE(bulk.exhausted());
}

TEST(BulkAllowance, NothingMovesWhileTheLibraryHoldsUnsentBytes) {
  BulkAllowance bulk(1000);
  bulk.startTurn(true);
  EXPECT_EQ(bulk.left(), 0u);
  // Withheld is not used up: the loop waits for the socket instead of turning at once.
  EXPECT_FALSE(bulk.exhausted());
}

TEST(BulkAllowance, BusyConnectionsTakeTurnsAtGoingFirst) {
  BulkAllowance bulk(1000);
  // Three connections with far more waiting than one turn moves.
  const auto moved = runTurns(bulk, {{2, 1'000'000}, {5, 1'000'000}, {9, 1'000'000}}, 30);
  EXPECT_EQ(moved.at(2), 10'000u);
  EXPECT_EQ(moved.at(5), 10'000u);
  EXPECT_EQ(moved.at(9), 10'000u);
}

TEST(BulkAllowance, AConnectionWithLittleWaitingLeavesTheRestOfTheTurnToTheOthers) {
  BulkAllowance bulk(1000);
  const auto moved = runTurns(bulk, {{1, 100}, {2, 1'000'000}}, 4);
  EXPECT_EQ(moved.at(1), 100u);
  EXPECT_EQ(moved.at(2), 3900u);
}

TEST(BulkAllowance, TheOrderStartsAfterTheConnectionThatMovedLast) {
  BulkAllowance bulk(1000);
  bulk.startTurn(false);
  EXPECT_EQ(bulk.order({1, 4, 7}), (std::vector<int>{1, 4, 7}));
  bulk.spend(4, 10);
  EXPECT_EQ(bulk.order({1, 4, 7}), (std::vector<int>{7, 1, 4}));
  bulk.spend(7, 10);
  EXPECT_EQ(bulk.order({1, 4, 7}), (std::vector<int>{1, 4, 7}));
  // The one that moved last has gone.
  EXPECT_EQ(bulk.order({1, 4}), (std::vector<int>{1, 4}));
}

}  // namespace
}  // namespace corvanthel::ssh_engine::detail
