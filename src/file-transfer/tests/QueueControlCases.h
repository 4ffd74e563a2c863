#pragma once
// The queue's controls as the work-ahead tests use them: each acts while the first job
// streams and the next one has work done ahead for it, and says what must follow.

#include <algorithm>
#include <functional>
#include <ostream>
#include <string_view>
#include <vector>

#include "file-transfer/TransferEngine.h"

namespace corvanthel::file_transfer::testing {

struct QueueControlCase {
  const char* name;
  std::function<void(TransferEngine&, const JobId& running, const JobId& next)> act;
  TransferState running;
  TransferState next;  // its state once the queue has stopped
  bool nextRuns;
};

inline void PrintTo(const QueueControlCase& c, std::ostream* out) { *out << c.name; }

// Every control, or those of the given names.
inline std::vector<QueueControlCase> queueControlCases(std::vector<std::string_view> names = {}) {
  using S = TransferState;
  std::vector<QueueControlCase> all = {
      {"PauseOfTheRunningJob", [](TransferEngine& e, const JobId& r, const JobId&) { e.pause(r); },
       S::paused, S::completed, true},
      {"CancelOfTheRunningJob", [](TransferEngine& e, const JobId& r, const JobId&) { e.cancel(r); },
       S::cancelled, S::completed, true},
      {"PauseOfTheFolder",
       [](TransferEngine& e, const JobId&, const JobId&) { e.pauseGroup("folder"); }, S::paused,
       S::paused, false},
      {"CancelAll", [](TransferEngine& e, const JobId&, const JobId&) { e.cancelAll(); },
       S::cancelled, S::cancelled, false},
      {"CancelOfTheNextJob", [](TransferEngine& e, const JobId&, const JobId& n) { e.cancel(n); },
       S::completed, S::cancelled, false},
      {"RemovalOfTheNextJob", [](TransferEngine& e, const JobId&, const JobId& n) { e.remove(n); },
       S::completed, S::cancelled, false},
  };
  if (names.empty()) return all;
  std::erase_if(all, [&](const QueueControlCase& c) {
    return std::find(names.begin(), names.end(), c.name) == names.end();
  });
  return all;
}

}  // namespace corvanthel::file_transfer::testing
