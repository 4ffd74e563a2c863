/*
 * Each request passes from begin, which marks the folder as calculating and queues it, through
 * nextToStart, which makes it a running task, to finish or cancel. The finish step tests nothing
 * itself, so the caller first asks isCurrent and hasTask whether the answer still counts.
 */
#include "corvanthel/file-pane/FolderSizes.h"

#include <algorithm>

namespace corvanthel::file_pane {

std::optional<FolderSizeState> FolderSizes::state(const std::string& path) const {
  auto it = states_.find(path);
  if (it == states_.end()) return std::nullopt;
  return it->second;
}

std::uint64_t FolderSizes::generation(const std::string& path) const {
  auto it = generations_.find(path);
  // Zero means no request: the counter is raised before use, so the first generation is 1.
  return it == generations_.end() ? 0 : it->second;
}

std::optional<std::uint64_t> FolderSizes::begin(const std::string& path) {
  if (states_.contains(path) || tasks_.contains(path)) return std::nullopt;
  states_.insert_or_assign(path, FolderSizeState::calculating());
  const std::uint64_t next = ++lastGeneration_;
  generations_[path] = next;
  waiting_.push_back(path);
  return next;
}

std::optional<FolderSizes::Start> FolderSizes::nextToStart(std::size_t limit) {
  if (tasks_.size() >= limit || waiting_.empty()) return std::nullopt;
  std::string path = std::move(waiting_.front());
  waiting_.pop_front();
  file_transfer::CancellationToken token;
  tasks_.insert_or_assign(path, token);
  return Start{path, generation(path), token};
}

bool FolderSizes::isCurrent(const std::string& path, std::uint64_t generation) const {
  auto it = generations_.find(path);
  return it != generations_.end() && it->second == generation;
}

void FolderSizes::finish(const std::string& path, std::optional<std::uint64_t> bytes) {
  tasks_.erase(path);
  if (bytes) {
    states_.insert_or_assign(path, FolderSizeState::known(*bytes));
  } else {
    states_.erase(path);
  }
}

bool FolderSizes::cancel(const std::string& path) {
  auto state = states_.find(path);
  if (state == states_.end() || !state->second.isCalculating()) return false;
  // A new number makes an answer already under way stale: for a request with generation 4, this
  // may store 5, and isCurrent then refuses the late 4.
  generations_[path] = ++lastGeneration_;
  if (auto task = tasks_.find(path); task != tasks_.end()) {
    task->second.cancel();
    tasks_.erase(task);
  }
  // A request not yet started has no task and sits only in the queue; left there, nextToStart
  // would still run it.
  std::erase(waiting_, path);
  states_.erase(state);
  return true;
}

void FolderSizes::clear() {
  for (auto& [path, token] : tasks_) token.cancel();
  tasks_.clear();
  waiting_.clear();
  states_.clear();
  generations_.clear();
}

}  // namespace corvanthel::file_pane
