// Binding a provider and moving to another folder: into one, up to the parent or to a
// typed path.
#include <algorithm>

#include "corvanthel/file-pane/EntryText.h"
#include "corvanthel/file-pane/PaneListing.h"
#include "corvanthel/shell/BackgroundWork.h"
#include "corvanthel/shell/PaneMemoryStore.h"
#include "file-transfer/PaneMemory.h"
#include "file-transfer/ProviderPaths.h"

namespace corvanthel::file_pane {

using file_transfer::FileProvider;
using file_transfer::PaneMemory;
using file_transfer::ProviderResult;

// Finding the home folder may block, so it runs on a worker and attachStart() continues from its
// answer. Binding a local provider adds the present location to the history; binding any other
// provider empties both stacks.
void PaneModel::attach(std::shared_ptr<FileProvider> provider,
                       std::optional<std::string> initialPath, std::function<void()> done) {
  setConnectingLabel(std::nullopt);
  setFailedMessage(std::nullopt);
  if (isLocalProvider(*provider)) {
    // Must precede setProvider(), which replaces the provider and empties the rows of the location
    // being left.
    pushHistory();
    resumeHostId_.reset();
  } else {
    if (!backStack_.empty()) setBackStack({});
    if (!forwardStack_.empty()) setForwardStack({});
  }
  setProvider(provider);
  const std::uint64_t generation = beginNavigation();
  // The worker's lambda holds its own share of the provider, which keeps it alive even if the pane
  // binds another one meanwhile.
  corvanthel::shell::runInBackground(
      pool(), replies_, [provider]() { return provider->homePath(); },
      [this, generation, initialPath = std::move(initialPath),
       done = std::move(done)](ProviderResult<std::string> home) mutable {
        // A failed home lookup does not stop the binding; "/" takes its place.
        attachStart(generation, home ? *home : std::string("/"), std::move(initialPath),
                    std::move(done));
      });
}

void PaneModel::attachStart(std::uint64_t generation, std::string home,
                            std::optional<std::string> initialPath, std::function<void()> done) {
  if (!isCurrentNavigation(generation)) {
    if (done) done();
    return;
  }
  // The key has to be settled before applyViewPrefs() and the remembered folder are looked up, as
  // both use it. A remote provider without a host id gets no key, so nothing is remembered for it.
  if (isLocal()) {
    setMemoryKey(PaneMemory::localKey(home));
  } else if (resumeHostId_) {
    setMemoryKey(PaneMemory::hostKey(*resumeHostId_));
  } else {
    setMemoryKey(std::nullopt);
  }
  applyViewPrefs();

  // Empty strings count as absent. With home "/srv", an empty initial path and "/srv/www"
  // remembered, the pane starts in "/srv/www".
  std::string start = home;
  if (initialPath && !initialPath->empty()) {
    start = *initialPath;
  } else if (memoryKey_ && services_.memory != nullptr) {
    const auto remembered = services_.memory->memory().folder(*memoryKey_);
    if (remembered && !remembered->empty()) start = *remembered;
  }
  clearSelectionAndCursor();

  // Every path below ends in this closure, so `done` runs even when a newer navigation has taken
  // over; only the changes to the pane are skipped.
  auto finish = [this, generation, start, done = std::move(done)]() {
    if (isCurrentNavigation(generation)) finishAttach(start);
    if (done) done();
  };
  // Home has no further fallback, so it is opened directly and reload() deals with a failure. Any
  // other start is listed first and becomes the path only if that succeeds.
  if (start == home) {
    setPath(home);
    reload(std::move(finish));
    return;
  }
  const std::uint64_t listing = ++nextGeneration_;
  loadingGeneration_ = listing;
  setIsLoading(true);
  list(provider_, start, false,
       [this, generation, listing, start, home = std::move(home),
        finish = std::move(finish)](ProviderResult<Listing> result) mutable {
         if (!isCurrentNavigation(generation)) {
           endLoading(listing);
           finish();
           return;
         }
         endLoading(listing);
         if (result) {
           // The maximum keeps the number from going backwards: with 7 already applied, listing 5
           // leaves it at 7.
           appliedGeneration_ = std::max(appliedGeneration_, listing);
           setPath(start);
           applyListing(std::move(*result));
           setError(std::nullopt);
           finish();
         } else {
           // The start folder could not be listed, so the pane opens home instead, without showing
           // that first error.
           setPath(std::move(home));
           reload(std::move(finish));
         }
       });
}

void PaneModel::finishAttach(const std::string& start) {
  setCursorPath(visibleEntries_.empty() ? std::nullopt
                                        : std::optional<std::string>(visibleEntries_.front().path));
  // After a fall back to home, path_ differs from start and nothing is stored, so the remembered
  // folder survives a temporary failure.
  if (!error_ && path_ == start) rememberFolder();
}

// The pane stays on its folder until the listing succeeds, so a mistyped path loses nothing. The
// number is taken without raising the floor; that waits for commitNavigation(). If requests 5 and
// 6 are both out and 6 succeeds first, 5 is then dropped.
void PaneModel::navigate(std::string target, std::function<void(bool)> done) {
  if (!provider_) {
    if (done) done(false);
    return;
  }
  const std::uint64_t generation = ++nextGeneration_;
  list(provider_, target, false,
       [this, generation, target, done = std::move(done)](ProviderResult<Listing> result) {
         bool accessNeeded = false;
         if (isCurrentNavigation(generation)) {
           if (result) {
             commitNavigation(generation);
             // Has to come before setPath(), while path_ is still the folder that Back should
             // return to.
             pushHistory();
             setPath(target);
             clearSelectionAndCursor();
             applyListing(std::move(*result));
             setError(std::nullopt);
             rememberFolder();
           } else if (const auto* own = result.error().as<file_transfer::FileProviderError>();
                      own != nullptr &&
                      own->kind() == file_transfer::FileProviderError::Kind::outsideRoot) {
             // Reported through `done` alone, with no error text, so the caller can ask for access
             // while the pane stays as it was.
             accessNeeded = true;
           } else {
             setError(listingErrorText(result.error(), ListingUse::anotherFolder));
             noteListingFailure(provider_, result.error());
           }
         }
         if (done) done(accessNeeded);
       });
}

// Unlike navigate(), this moves at once and lists afterwards, so the path changes even if the
// folder turns out to be unreadable.
void PaneModel::openFolder(std::string folder, std::function<void()> done) {
  pushHistory();
  setPath(std::move(folder));
  const std::uint64_t generation = beginNavigation();
  clearSelectionAndCursor();
  reload([this, generation, done = std::move(done)]() {
    if (isCurrentNavigation(generation)) {
      // The path has already moved on: rows of the folder left behind would stand under
      // its name, and an action on them would reach the wrong folder.
      if (error_) setEntries({});
      setCursorPath(visibleEntries_.empty()
                        ? std::nullopt
                        : std::optional<std::string>(visibleEntries_.front().path));
      if (!error_) rememberFolder();
    }
    if (done) done();
  });
}

void PaneModel::goUp(std::function<void(std::optional<bool>)> done) {
  if (!provider_ || path_ == "/") {
    if (done) done(true);
    return;
  }
  std::string parent = file_transfer::parentPath(path_);
  const std::uint64_t generation = ++nextGeneration_;
  // The present path is captured now, because path_ may have changed by the time the answer
  // arrives.
  list(provider_, parent, false,
       [this, generation, parent, previous = path_,
        done = std::move(done)](ProviderResult<Listing> result) {
         std::optional<bool> answer = false;
         if (isCurrentNavigation(generation)) {
           if (result) {
             commitNavigation(generation);
             pushHistory();
             setPath(parent);
             clearSelectionAndCursor();
             applyListing(std::move(*result));
             setError(std::nullopt);
             // Puts the cursor on the folder just left: going up from "/srv/www" lists "/srv" with
             // the cursor on "/srv/www". It must follow clearSelectionAndCursor(), which would
             // erase it.
             setCursorPath(previous);
             rememberFolder();
           } else if (const auto* own = result.error().as<file_transfer::FileProviderError>();
                      own != nullptr &&
                      own->kind() == file_transfer::FileProviderError::Kind::outsideRoot) {
             answer = std::nullopt;
           } else {
             setError(listingErrorText(result.error(), ListingUse::anotherFolder));
             noteListingFailure(provider_, result.error());
           }
         }
         if (done) done(answer);
       });
}

}  // namespace corvanthel::file_pane
