#include "corvanthel/file-pane/PaneModel.h"

#include <malloc.h>

#include <QThreadPool>
#include <algorithm>
#include <cmath>

#include "corvanthel/file-pane/EntryText.h"
#include "corvanthel/file-pane/FolderSizes.h"
#include "corvanthel/file-pane/VisibleOrder.h"
#include "corvanthel/shell/BackgroundWork.h"
#include "corvanthel/shell/PaneMemoryStore.h"
#include "file-transfer/ConnectionLoss.h"
#include "file-transfer/PaneMemory.h"
#include "file-transfer/ProviderPaths.h"
#include "platform/Preferences.h"

namespace corvanthel::file_pane {

namespace {
constexpr std::size_t kTrimListingSize = 10000;
}  // namespace

struct PaneModel::Listing {
  Entries entries;
  Entries visible;
  ViewState state;
};

using file_transfer::FileEntry;
using file_transfer::FileProvider;
using file_transfer::PaneMemory;
using file_transfer::ProviderResult;

PaneModel::PaneModel(QString side, PaneServices services, QObject* parent)
    : QObject(parent),
      side_(std::move(side)),
      services_(services),
      replies_(std::make_shared<corvanthel::shell::ReplyChannel>(this)),
      extWidth_(readWidth("ext", kDefaultExtWidth)),
      sizeWidth_(readWidth("size", kDefaultSizeWidth)),
      modifiedWidth_(readWidth("modified", kDefaultModifiedWidth)),
      sizes_(std::make_unique<FolderSizes>()) {}

PaneModel::~PaneModel() {
  // Answers still on their way are dropped; calculations still running are asked to stop.
  replies_->close();
  sizes_->clear();
}

QThreadPool& PaneModel::pool() const {
  return services_.pool != nullptr ? *services_.pool : *QThreadPool::globalInstance();
}

// ---- state ----

const std::map<std::string, FolderSizeState>& PaneModel::folderSizes() const {
  return sizes_->states();
}

std::optional<FolderSizeState> PaneModel::folderSize(const std::string& path) const {
  return sizes_->state(path);
}

bool PaneModel::isLocalProvider(const FileProvider& provider) {
  return provider.origin() == "local";
}

bool PaneModel::isLocal() const { return provider_ && isLocalProvider(*provider_); }

double PaneModel::readWidth(const char* column, double fallback) const {
  if (services_.prefs == nullptr) return fallback;
  const double stored =
      services_.prefs->number(QStringLiteral("sftpCol.%1.%2").arg(side_, QLatin1String(column)));
  return stored > 0 ? stored : fallback;
}

void PaneModel::storeWidth(const char* column, double width) const {
  if (services_.prefs == nullptr) return;
  services_.prefs->setNumber(QStringLiteral("sftpCol.%1.%2").arg(side_, QLatin1String(column)),
                             width);
}

void PaneModel::setWidth(double& field, double width, double low, double high, const char* column,
                         void (PaneModel::*changed)()) {
  const double clamped = std::isnan(width) ? low : std::max(std::min(width, high), low);
  const bool differs = clamped != field;
  field = clamped;
  storeWidth(column, clamped);
  if (differs) emit(this->*changed)();
}

void PaneModel::setExtWidth(double width) {
  setWidth(extWidth_, width, 30, 160, "ext", &PaneModel::extWidthChanged);
}
void PaneModel::setSizeWidth(double width) {
  setWidth(sizeWidth_, width, 60, 200, "size", &PaneModel::sizeWidthChanged);
}
void PaneModel::setModifiedWidth(double width) {
  setWidth(modifiedWidth_, width, 90, 260, "modified", &PaneModel::modifiedWidthChanged);
}

file_transfer::ProviderCapabilities PaneModel::capabilities() const {
  return provider_ ? provider_->capabilitiesAt(path_) : file_transfer::ProviderCapabilities::all();
}

void PaneModel::setResumeHostId(std::optional<std::string> hostId) {
  resumeHostId_ = std::move(hostId);
}
void PaneModel::setRemoteSession(std::shared_ptr<file_transfer::RemoteSession> session) {
  remoteSession_ = std::move(session);
}
void PaneModel::setMemoryKey(std::optional<std::string> key) { memoryKey_ = std::move(key); }

void PaneModel::setConnectingLabel(std::optional<QString> label) {
  if (label == connectingLabel_) return;
  connectingLabel_ = std::move(label);
  emit connectingLabelChanged();
}

void PaneModel::setFailedMessage(std::optional<QString> message) {
  if (message == failedMessage_) return;
  failedMessage_ = std::move(message);
  emit failedMessageChanged();
}

void PaneModel::setRenamingPath(std::optional<std::string> path) {
  if (path == renamingPath_) return;
  renamingPath_ = std::move(path);
  emit renamingPathChanged();
}

void PaneModel::clearRevealRequest() { setRevealRequest(std::nullopt); }

void PaneModel::setRevealRequest(std::optional<std::string> path) {
  if (path == revealRequest_) return;
  revealRequest_ = std::move(path);
  emit revealRequestChanged();
}

void PaneModel::setProvider(std::shared_ptr<FileProvider> provider) {
  if (provider == provider_) return;
  provider_ = std::move(provider);
  // Sizes and rows of one provider never stand for another's: a folder of the same
  // path elsewhere is another folder, and an action on a row acts on this provider.
  if (!sizes_->states().empty()) {
    sizes_->clear();
    emit folderSizesChanged();
  } else {
    sizes_->clear();
  }
  if (!entries_.empty()) setEntries({});
  emit providerChanged();
}

void PaneModel::setPath(std::string path) {
  if (path == path_) return;
  path_ = std::move(path);
  const bool hadSizes = !sizes_->states().empty();
  sizes_->clear();
  if (hadSizes) emit folderSizesChanged();
  emit pathChanged();
}

void PaneModel::setEntries(Entries entries) {
  entries_ = std::move(entries);
  emit entriesChanged();
  if (!isApplyingViewPrefs_) updateVisibleEntries();
}

void PaneModel::setIsLoading(bool loading) {
  if (loading == isLoading_) return;
  isLoading_ = loading;
  emit isLoadingChanged();
}

void PaneModel::setError(std::optional<QString> text) {
  if (text == error_) return;
  error_ = std::move(text);
  emit errorChanged();
}

void PaneModel::setSelection(PathSet selection) {
  if (selection == selection_) return;
  selection_ = std::move(selection);
  emit selectionChanged();
}

void PaneModel::setAnchorPath(std::optional<std::string> path) {
  if (path == anchorPath_) return;
  anchorPath_ = std::move(path);
  emit anchorPathChanged();
}

void PaneModel::setCursorPath(std::optional<std::string> path) {
  if (path == cursorPath_) return;
  cursorPath_ = std::move(path);
  emit cursorPathChanged();
}

void PaneModel::setBackStack(std::vector<Location> stack) {
  backStack_ = std::move(stack);
  emit backStackChanged();
}

void PaneModel::setForwardStack(std::vector<Location> stack) {
  forwardStack_ = std::move(stack);
  emit forwardStackChanged();
}

void PaneModel::setSortKey(SortKey key) {
  if (key == sortKey_) return;
  sortKey_ = key;
  emit sortKeyChanged();
  if (!isApplyingViewPrefs_) updateVisibleEntries();
  saveViewPrefs();
}

void PaneModel::setSortAscending(bool ascending) {
  if (ascending == sortAscending_) return;
  sortAscending_ = ascending;
  emit sortAscendingChanged();
  if (!isApplyingViewPrefs_) updateVisibleEntries();
  saveViewPrefs();
}

void PaneModel::setShowHidden(bool show) {
  if (show == showHidden_) return;
  showHidden_ = show;
  emit showHiddenChanged();
  if (!isApplyingViewPrefs_) updateVisibleEntries();
  saveViewPrefs();
}

void PaneModel::clearSelectionAndCursor() {
  setSelection({});
  setAnchorPath(std::nullopt);
  setCursorPath(std::nullopt);
  selectedByClick_ = false;
}

// ---- pane memory ----

void PaneModel::rememberFolder() {
  if (!provider_ || !memoryKey_ || services_.memory == nullptr) return;
  PaneMemory& memory = services_.memory->memory();
  if (memory.folder(*memoryKey_) == path_) return;
  memory.setFolder(path_, *memoryKey_);
  services_.memory->scheduleSave();
}

void PaneModel::saveViewPrefs() {
  if (!provider_ || !memoryKey_ || isApplyingViewPrefs_ || services_.memory == nullptr) return;
  services_.memory->setViewPrefs(
      file_transfer::PaneViewPrefs{std::string(sortKeyText(sortKey_)), sortAscending_, showHidden_},
      *memoryKey_);
}

void PaneModel::applyViewPrefs() {
  if (!memoryKey_ || services_.memory == nullptr) return;
  const auto prefs = services_.memory->memory().viewPrefs(*memoryKey_);
  if (!prefs) return;
  isApplyingViewPrefs_ = true;
  setSortKey(sortKeyFromText(prefs->sortKey).value_or(SortKey::name));
  setSortAscending(prefs->ascending);
  setShowHidden(prefs->showHidden);
  isApplyingViewPrefs_ = false;
  updateVisibleEntries();
}

// ---- listing generations ----

void PaneModel::list(const std::shared_ptr<FileProvider>& provider, std::string folder,
                     bool sameFolder, std::function<void(ProviderResult<Listing>)> deliver) {
  ViewState state = viewState();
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
  if (listing.state == viewState()) {
    setVisibleEntries(std::move(listing.visible));
  } else {
    updateVisibleEntries();
  }
}

std::uint64_t PaneModel::beginNavigation() {
  navigationGeneration_ = ++nextGeneration_;
  return navigationGeneration_;
}

// A listing of another folder became the pane's: older answers are no longer wanted,
// and a reload of the folder left no longer keeps the pane busy.
void PaneModel::commitNavigation(std::uint64_t generation) {
  navigationGeneration_ = std::max(navigationGeneration_, generation);
  appliedGeneration_ = std::max(appliedGeneration_, generation);
  if (loadingGeneration_ != 0 && loadingGeneration_ < generation) {
    loadingGeneration_ = 0;
    setIsLoading(false);
  }
}

void PaneModel::endLoading(std::uint64_t generation) {
  if (loadingGeneration_ != generation) return;
  loadingGeneration_ = 0;
  setIsLoading(false);
}

Location PaneModel::currentLocation() const {
  return Location{provider_, path_, memoryKey_, resumeHostId_};
}

void PaneModel::pushHistory() {
  if (!provider_) return;
  std::vector<Location> back = backStack_;
  back.push_back(currentLocation());
  if (back.size() > kHistoryLimit) {
    back.erase(back.begin(),
               back.begin() + static_cast<std::ptrdiff_t>(back.size() - kHistoryLimit));
  }
  setBackStack(std::move(back));
  if (!forwardStack_.empty()) setForwardStack({});
}

// ---- provider binding and navigation ----

void PaneModel::attach(std::shared_ptr<FileProvider> provider,
                       std::optional<std::string> initialPath, std::function<void()> done) {
  setConnectingLabel(std::nullopt);
  setFailedMessage(std::nullopt);
  if (isLocalProvider(*provider)) {
    pushHistory();
    resumeHostId_.reset();
  } else {
    if (!backStack_.empty()) setBackStack({});
    if (!forwardStack_.empty()) setForwardStack({});
  }
  setProvider(provider);
  const std::uint64_t generation = beginNavigation();
  corvanthel::shell::runInBackground(
      pool(), replies_, [provider]() { return provider->homePath(); },
      [this, generation, initialPath = std::move(initialPath),
       done = std::move(done)](ProviderResult<std::string> home) mutable {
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
  if (isLocal()) {
    setMemoryKey(PaneMemory::localKey(home));
  } else if (resumeHostId_) {
    setMemoryKey(PaneMemory::hostKey(*resumeHostId_));
  } else {
    setMemoryKey(std::nullopt);
  }
  applyViewPrefs();

  std::string start = home;
  if (initialPath && !initialPath->empty()) {
    start = *initialPath;
  } else if (memoryKey_ && services_.memory != nullptr) {
    const auto remembered = services_.memory->memory().folder(*memoryKey_);
    if (remembered && !remembered->empty()) start = *remembered;
  }
  clearSelectionAndCursor();

  auto finish = [this, generation, start, done = std::move(done)]() {
    if (isCurrentNavigation(generation)) finishAttach(start);
    if (done) done();
  };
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
           appliedGeneration_ = std::max(appliedGeneration_, listing);
           setPath(start);
           applyListing(std::move(*result));
           setError(std::nullopt);
           finish();
         } else {
           setPath(std::move(home));
           reload(std::move(finish));
         }
       });
}

void PaneModel::finishAttach(const std::string& start) {
  setCursorPath(visibleEntries_.empty() ? std::nullopt
                                        : std::optional<std::string>(visibleEntries_.front().path));
  if (!error_ && path_ == start) rememberFolder();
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
         endLoading(generation);
         if (done) done();
       });
}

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
             pushHistory();
             setPath(target);
             clearSelectionAndCursor();
             applyListing(std::move(*result));
             setError(std::nullopt);
             rememberFolder();
           } else if (const auto* own = result.error().as<file_transfer::FileProviderError>();
                      own != nullptr &&
                      own->kind() == file_transfer::FileProviderError::Kind::outsideRoot) {
             accessNeeded = true;
           } else {
             setError(listingErrorText(result.error(), ListingUse::anotherFolder));
             noteListingFailure(provider_, result.error());
           }
         }
         if (done) done(accessNeeded);
       });
}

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

void PaneModel::goBack(std::function<void()> done) { step(true, std::move(done)); }
void PaneModel::goForward(std::function<void()> done) { step(false, std::move(done)); }

void PaneModel::step(bool back, std::function<void()> done) {
  setConnectingLabel(std::nullopt);
  setFailedMessage(std::nullopt);
  std::vector<Location> from = back ? backStack_ : forwardStack_;
  if (from.empty()) {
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
  const std::uint64_t generation = beginNavigation();
  applyViewPrefs();
  clearSelectionAndCursor();
  reload([this, generation, done = std::move(done)]() {
    if (isCurrentNavigation(generation) && !error_) rememberFolder();
    if (done) done();
  });
}

void PaneModel::reset() {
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

void PaneModel::noteListingFailure(const std::shared_ptr<FileProvider>& provider,
                                   const file_transfer::ProviderError& error) {
  if (provider && provider == provider_ && file_transfer::isConnectionLoss(error))
    emit connectionLost();
}

// ---- folder sizes ----

void PaneModel::calculateFolderSizes(const Entries& entries) {
  if (!provider_) return;
  bool changed = false;
  for (const FileEntry& entry : entries) {
    if (!entry.isDirectory) continue;
    if (sizes_->begin(entry.path)) changed = true;
  }
  if (changed) emit folderSizesChanged();
  startWaitingFolderSizes();
}

void PaneModel::startWaitingFolderSizes() {
  while (auto start = sizes_->nextToStart(kConcurrentFolderSizes)) {
    corvanthel::shell::runInBackground(
        pool(), replies_,
        [provider = provider_, path = start->path, token = start->token]() {
          return provider->folderSize(path, token);
        },
        [this, folder = path_, path = start->path,
         generation = start->generation](ProviderResult<std::uint64_t> result) {
          applyFolderSizeResult(folder, path, generation, std::move(result));
        });
  }
}

void PaneModel::applyFolderSizeResult(const std::string& requestFolder,
                                      const std::string& entryPath, std::uint64_t generation,
                                      ProviderResult<std::uint64_t> result) {
  if (path_ != requestFolder || !sizes_->isCurrent(entryPath, generation) ||
      !sizes_->hasTask(entryPath)) {
    return;
  }
  sizes_->finish(entryPath, result ? std::optional<std::uint64_t>(*result) : std::nullopt);
  emit folderSizesChanged();
  if (result && !isApplyingViewPrefs_) updateVisibleEntries();
  startWaitingFolderSizes();
}

void PaneModel::cancelFolderSizes(const Entries& entries) {
  bool changed = false;
  for (const FileEntry& entry : entries) {
    if (entry.isDirectory && sizes_->cancel(entry.path)) changed = true;
  }
  if (changed) emit folderSizesChanged();
  startWaitingFolderSizes();
}

}  // namespace corvanthel::file_pane
