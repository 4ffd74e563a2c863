// The pane's construction, its column widths and the setters of its published state.
#include "corvanthel/file-pane/PaneModel.h"

#include <QThreadPool>
#include <algorithm>
#include <cmath>

#include "corvanthel/file-pane/FolderSizes.h"
#include "corvanthel/shell/BackgroundWork.h"
#include "platform/Preferences.h"

namespace corvanthel::file_pane {

using file_transfer::FileProvider;

// Members are initialised in the order the header declares them, not in the order listed here. The
// readWidth() calls rely on that: they use side_ and services_, which the header declares before
// the three widths. Moving either below them would read an unconstructed member.
PaneModel::PaneModel(QString side, PaneServices services, QObject* parent)
    : QObject(parent),
      side_(std::move(side)),
      services_(services),
      replies_(std::make_shared<corvanthel::shell::ReplyChannel>(this)),
      extWidth_(readWidth("ext", kDefaultExtWidth)),
      sizeWidth_(readWidth("size", kDefaultSizeWidth)),
      modifiedWidth_(readWidth("modified", kDefaultModifiedWidth)),
      sizes_(std::make_unique<FolderSizes>()) {}

// Releasing replies_ would give up only the pane's own share of the channel, so it is closed
// explicitly, before any member is destroyed.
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

// With no provider bound the answer is false, so "not local" does not by itself mean remote.
bool PaneModel::isLocal() const { return provider_ && isLocalProvider(*provider_); }

// Zero, a negative number and NaN all fail the comparison and give the fallback. The key joins
// side and column, so the left pane's ext width is read from "sftpCol.left.ext". storeWidth() must
// build the same key, or stored widths are not found again.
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
  // NaN is tested first because it fails every comparison and would pass through min and max
  // unchanged. With limits 30 and 160, a width of 500 becomes 160, 10 becomes 30 and NaN becomes
  // 30.
  const double clamped = std::isnan(width) ? low : std::max(std::min(width, high), low);
  // Compared before the assignment and against the clamped value: dragging from 160 to 500 under a
  // limit of 160 stores 160 again but emits nothing.
  const bool differs = clamped != field;
  field = clamped;
  storeWidth(column, clamped);
  if (differs) emit(this->*changed)();
}

void PaneModel::setExtWidth(double width) {
  const auto [lowest, highest] = columnLimits(SortKey::ext);
  setWidth(extWidth_, width, lowest, highest, "ext", &PaneModel::extWidthChanged);
}
void PaneModel::setSizeWidth(double width) {
  const auto [lowest, highest] = columnLimits(SortKey::size);
  setWidth(sizeWidth_, width, lowest, highest, "size", &PaneModel::sizeWidthChanged);
}
void PaneModel::setModifiedWidth(double width) {
  const auto [lowest, highest] = columnLimits(SortKey::modified);
  setWidth(modifiedWidth_, width, lowest, highest, "modified", &PaneModel::modifiedWidthChanged);
}

// Asked afresh on each call, so the answer may change with path_ or provider_; there is no signal
// of its own, only pathChanged and providerChanged.
file_transfer::ProviderCapabilities PaneModel::capabilities() const {
  return provider_ ? provider_->capabilitiesAt(path_) : file_transfer::ProviderCapabilities::all();
}

// Neither this setter nor the two below emits a signal. attachStart() turns the host id into the
// memory key, so a later change does not alter the key already in use.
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
  // Done ahead of the equality check, so a reason is dropped even when the message was already
  // empty.
  if (!message) failedReason_.reset();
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

// An equal path is ignored, so asking for the same row twice signals again only if
// clearRevealRequest() ran in between.
void PaneModel::setRevealRequest(std::optional<std::string> path) {
  if (path == revealRequest_) return;
  revealRequest_ = std::move(path);
  emit revealRequestChanged();
}

// Providers are compared by pointer: binding the same object again keeps rows and sizes, while a
// second object for the same place counts as another provider.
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
  // The old rows go before providerChanged is emitted, so a slot reacting to the new provider does
  // not find entries of the previous one.
  if (!entries_.empty()) setEntries({});
  emit providerChanged();
}

void PaneModel::setPath(std::string path) {
  if (path == path_) return;
  path_ = std::move(path);
  // Read before clear(), since afterwards the states no longer tell whether there was anything to
  // announce. Both signals go out after path_ has its new value.
  const bool hadSizes = !sizes_->states().empty();
  sizes_->clear();
  if (hadSizes) emit folderSizesChanged();
  emit pathChanged();
}

// There is no equality check, so an identical listing signals too. A slot called directly by
// entriesChanged still reads the previous visibleEntries(), because these are recomputed after the
// emit.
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

// History stacks are not compared with the old value: each assignment signals, which is why
// attach() tests for an empty stack first.
void PaneModel::setBackStack(std::vector<Location> stack) {
  backStack_ = std::move(stack);
  emit backStackChanged();
}

void PaneModel::setForwardStack(std::vector<Location> stack) {
  forwardStack_ = std::move(stack);
  emit forwardStackChanged();
}

// The new key is in place before the rows are recomputed and the settings saved. While
// applyViewPrefs() runs, both are held back: the recomputation by the test here, the saving by a
// test inside saveViewPrefs().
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

// selectedByClick_ has no signal, so it is simply reset. Callers that want a cursor in the new
// folder must set it after this call.
void PaneModel::clearSelectionAndCursor() {
  setSelection({});
  setAnchorPath(std::nullopt);
  setCursorPath(std::nullopt);
  selectedByClick_ = false;
}

}  // namespace corvanthel::file_pane
