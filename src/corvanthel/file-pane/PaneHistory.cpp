// The pane's Back and Forward history and the reset to the connection chooser.
#include "corvanthel/file-pane/PaneModel.h"

namespace corvanthel::file_pane {

// The provider is kept beside the path, so a step can return to another connection and not just
// another folder.
Location PaneModel::currentLocation() const {
  return Location{provider_, path_, memoryKey_, resumeHostId_};
}

// Called before the pane moves on, while its fields still describe the place being left. Without a
// provider there is no place to save, and both stacks stay as they are.
void PaneModel::pushHistory() {
  if (!provider_) return;
  std::vector<Location> back = backStack_;
  back.push_back(currentLocation());
  if (back.size() > kHistoryLimit) {
    // The newest location is at the back, so the oldest go from the front.
    back.erase(back.begin(),
               back.begin() + static_cast<std::ptrdiff_t>(back.size() - kHistoryLimit));
  }
  setBackStack(std::move(back));
  if (!forwardStack_.empty()) setForwardStack({});
}

void PaneModel::goBack(std::function<void()> done) { step(true, std::move(done)); }
void PaneModel::goForward(std::function<void()> done) { step(false, std::move(done)); }

void PaneModel::step(bool back, std::function<void()> done) {
  setConnectingLabel(std::nullopt);
  setFailedMessage(std::nullopt);
  std::vector<Location> from = back ? backStack_ : forwardStack_;
  if (from.empty()) {
    // The callback runs even with nowhere to go, so a caller waiting for it can continue.
    if (done) done();
    return;
  }
  Location target = std::move(from.back());
  from.pop_back();
  std::vector<Location> to = back ? forwardStack_ : backStack_;
  if (provider_) to.push_back(currentLocation());
  if (back) {
    setBackStack(std::move(from));
    setForwardStack(std::move(to));
  } else {
    setForwardStack(std::move(from));
    setBackStack(std::move(to));
  }
  setProvider(target.provider);
  setPath(target.path);
  setMemoryKey(target.memoryKey);
  resumeHostId_ = target.resumeHostId;
  // Taken before the load starts, so its callback can tell whether another navigation has begun
  // since; only a current load without an error is remembered.
  const std::uint64_t generation = beginNavigation();
  applyViewPrefs();
  clearSelectionAndCursor();
  reload([this, generation, done = std::move(done)]() {
    if (isCurrentNavigation(generation) && !error_) rememberFolder();
    if (done) done();
  });
}

void PaneModel::reset() {
  // This has to come first, since the lines below wipe the provider and path it saves.
  pushHistory();
  setProvider(nullptr);
  setMemoryKey(std::nullopt);
  resumeHostId_.reset();
  remoteSession_.reset();
  setPath("/");
  beginNavigation();
  endLoading(loadingGeneration_);
  setEntries({});
  clearSelectionAndCursor();
  setError(std::nullopt);
  setConnectingLabel(std::nullopt);
  setFailedMessage(std::nullopt);
}

}  // namespace corvanthel::file_pane
