// Listing a folder on a worker, the generations that decide whether its answer is still
// wanted, and the reloads of the pane's own folder.
#include "corvanthel/file-pane/PaneListing.h"

#include <malloc.h>

#include <algorithm>

#include "corvanthel/file-pane/EntryText.h"
#include "corvanthel/shell/BackgroundWork.h"
#include "file-transfer/ConnectionLoss.h"

namespace corvanthel::file_pane {

namespace {
// Compared with the number of entries the provider returned, hidden ones included, so smaller
// listings skip the cost of trimming the heap.
constexpr std::size_t kTrimListingSize = 10000;
}  // namespace

using file_transfer::FileProvider;
using file_transfer::ProviderResult;

// The view state is copied before the work starts, and the worker's lambda holds only that copy,
// the folder and a shared provider. It touches no member of the pane, which may change meanwhile.
void PaneModel::list(const std::shared_ptr<FileProvider>& provider, std::string folder,
                     bool sameFolder, std::function<void(ProviderResult<Listing>)> deliver) {
  ViewState state = viewState();
  // Known folder sizes belong to the folder being left and must not influence the order of another
  // one.
  if (!sameFolder) state.folderSizes.clear();
  corvanthel::shell::runInBackground(
      pool(), replies_,
      [provider, folder = std::move(folder),
       state = std::move(state)]() mutable -> ProviderResult<Listing> {
        auto entries = provider->list(folder);
        if (!entries) return file_transfer::providerFailure(entries.error());
        Entries visible = visibleOrder(*entries, state);
        // Reading and ordering a large folder leaves megabytes of freed buffers in this
        // worker's heap; they go back to the system rather than stay with the process.
        if (entries->size() >= kTrimListingSize) ::malloc_trim(0);
        return Listing{std::move(*entries), std::move(visible), std::move(state)};
      },
      std::move(deliver));
}

void PaneModel::applyListing(Listing listing) {
  entries_ = std::move(listing.entries);
  emit entriesChanged();
  if (isApplyingViewPrefs_) return;
  // If the view state changed while the worker ran, for instance the sort order, its result is out
  // of date and the order is worked out again here from the new entries.
  if (listing.state == viewState()) {
    setVisibleEntries(std::move(listing.visible));
  } else {
    updateVisibleEntries();
  }
}

std::uint64_t PaneModel::beginNavigation() {
  // Navigations and reloads draw from one counter, so a larger number means a later start across
  // both kinds.
  navigationGeneration_ = ++nextGeneration_;
  return navigationGeneration_;
}

// A listing of another folder became the pane's: older answers are no longer wanted,
// and a reload of the folder left no longer keeps the pane busy.
void PaneModel::commitNavigation(std::uint64_t generation) {
  // The maximum keeps a later navigation in force: if 5 commits after 6 has begun, the value stays
  // 6. A reload numbered 4 then stops counting as loading, while one numbered 7 keeps the pane
  // busy.
  navigationGeneration_ = std::max(navigationGeneration_, generation);
  appliedGeneration_ = std::max(appliedGeneration_, generation);
  if (loadingGeneration_ != 0 && loadingGeneration_ < generation) {
    loadingGeneration_ = 0;
    setIsLoading(false);
  }
}

void PaneModel::endLoading(std::uint64_t generation) {
  // Only the newest reload may end the busy state. If reload 7 starts while 6 is pending, the
  // answer to 6 leaves the pane loading.
  if (loadingGeneration_ != generation) return;
  loadingGeneration_ = 0;
  setIsLoading(false);
}

void PaneModel::reload(std::function<void()> done) {
  if (!provider_) {
    if (done) done();
    return;
  }
  const std::uint64_t generation = ++nextGeneration_;
  loadingGeneration_ = generation;
  setIsLoading(true);
  setError(std::nullopt);
  list(provider_, path_, true,
       [this, generation, provider = provider_, folder = path_,
        done = std::move(done)](ProviderResult<Listing> result) {
         // Rejects answers that were overtaken. If reloads 4 and 5 run and 5 answers first, the
         // applied number is 5 and 4 is dropped. A navigation that has merely begun outdates older
         // reloads too.
         const bool current = generation >= navigationGeneration_ &&
                              generation > appliedGeneration_ && provider == provider_ &&
                              folder == path_;
         if (current) {
           if (result) {
             appliedGeneration_ = generation;
             applyListing(std::move(*result));
           } else {
             setError(listingErrorText(result.error(), ListingUse::currentFolder));
             noteListingFailure(provider, result.error());
           }
         }
         // Runs for outdated answers as well; otherwise the pane could stay busy and the caller
         // would never hear back.
         endLoading(generation);
         if (done) done();
       });
}

// Works like reload but leaves the loading flag and the error text alone, so a failure keeps the
// present rows on show. Its generation still counts, so an older reload answering later is
// discarded.
void PaneModel::refreshInPlace(std::function<void()> done) {
  if (!provider_) {
    if (done) done();
    return;
  }
  const std::uint64_t generation = ++nextGeneration_;
  list(provider_, path_, true,
       [this, generation, provider = provider_, folder = path_,
        done = std::move(done)](ProviderResult<Listing> result) {
         if (result && generation >= navigationGeneration_ && generation > appliedGeneration_ &&
             provider == provider_ && folder == path_) {
           appliedGeneration_ = generation;
           applyListing(std::move(*result));
         } else if (!result) {
           noteListingFailure(provider, result.error());
         }
         if (done) done();
       });
}

void PaneModel::noteListingFailure(const std::shared_ptr<FileProvider>& provider,
                                   const file_transfer::ProviderError& error) {
  // A failure from a provider that has since been replaced says nothing about the present
  // connection.
  if (provider && provider == provider_ && file_transfer::isConnectionLoss(error))
    emit connectionLost();
}

}  // namespace corvanthel::file_pane
