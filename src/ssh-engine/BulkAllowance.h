#pragma once
// How much bulk data (forwarded connections, SFTP) one turn of a session loop hands the
// library for the server, and which bulk channel the turn begins with.
//
// Interactive channels (a terminal, a command, a jump hop's bridge) are served before any
// bulk data on every turn and are not counted: what a user types during a large upload
// waits behind one turn's allowance at most, never behind everything a forwarded
// connection had ready. Nor is bulk data handed over while the library still holds bytes
// that the socket did not take, since they would queue in front of the next keystroke.
// The bulk channel served first moves on from turn to turn, so that one busy connection
// does not take every turn's allowance from the others.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace corvanthel::ssh_engine::detail {

class BulkAllowance {
 public:
  explicit BulkAllowance(std::size_t perTurn) : perTurn_(perTurn) {}

  // A new turn: the whole allowance again, or none while the library is backlogged.
  void startTurn(bool libraryBacklogged) {
    left_ = libraryBacklogged ? 0 : perTurn_;
    exhausted_ = false;
  }
  std::size_t left() const { return left_; }
  // `n` bytes of channel `id` were handed over.
  void spend(int id, std::size_t n) {
    if (n == 0) return;
    left_ -= std::min(left_, n);
    last_ = id;
    if (left_ == 0) exhausted_ = true;
  }
  // This turn used the whole allowance: bulk data may still wait, and the next turn
  // follows at once instead of sleeping.
  bool exhausted() const { return exhausted_; }

  // The bulk channels' ids, given ascending, in the order this turn serves them: from the
  // first after the one that moved bytes last, and round to the start.
  std::vector<int> order(std::vector<int> ascendingIDs) const {
    const auto first = std::upper_bound(ascendingIDs.begin(), ascendingIDs.end(), last_);
    std::rotate(ascendingIDs.begin(), first, ascendingIDs.end());
    return ascendingIDs;
  }

 private:
  std::size_t perTurn_;
  std::size_t left_ = 0;
  bool exhausted_ = false;
  int last_ = 0;  // the bulk channel that moved bytes last
};

}  // namespace corvanthel::ssh_engine::detail
