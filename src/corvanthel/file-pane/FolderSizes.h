#pragma once
// The folder sizes of one pane's folder: the known and pending states, the generation
// of each folder's latest request, and the cancellation of each running calculation.
// Generations never repeat, also not after a clear: a late answer from before it can
// never pass for the answer of a newer request of the same folder.
// Only bookkeeping on the user-interface thread; the pane runs the calculations.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "corvanthel/file-pane/PaneTypes.h"
#include "file-transfer/Cancellation.h"

namespace corvanthel::file_pane {

class FolderSizes {
 public:
  const std::map<std::string, FolderSizeState>& states() const { return states_; }
  std::optional<FolderSizeState> state(const std::string& path) const;
  bool hasTask(const std::string& path) const { return tasks_.contains(path); }

  // Marks the folder as being calculated and answers its new generation; nothing when
  // it has a state already (known or calculating) or a task.
  std::optional<std::uint64_t> begin(const std::string& path);
  // The next requests to run while fewer than `limit` run, each with its token recorded
  // as the running task of its folder; the rest wait in request order.
  struct Start {
    std::string path;
    std::uint64_t generation;
    file_transfer::CancellationToken token;
  };
  std::optional<Start> nextToStart(std::size_t limit);
  // Whether an answer of this generation is still wanted.
  bool isCurrent(const std::string& path, std::uint64_t generation) const;
  // The end of the current calculation: known, or forgotten after a failure.
  void finish(const std::string& path, std::optional<std::uint64_t> bytes);
  // Stops a calculation under way (a known size stays); false when none was.
  bool cancel(const std::string& path);
  // Stops everything and forgets every state (another folder, another provider).
  void clear();

  std::size_t running() const { return tasks_.size(); }
  std::uint64_t generation(const std::string& path) const;

 private:
  std::map<std::string, FolderSizeState> states_;
  std::map<std::string, file_transfer::CancellationToken> tasks_;
  std::map<std::string, std::uint64_t> generations_;
  std::deque<std::string> waiting_;
  std::uint64_t lastGeneration_ = 0;
};

}  // namespace corvanthel::file_pane
