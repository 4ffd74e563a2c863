/*
 * Joins a pane's model to its widgets. Changes in the model arrive as signals, and the show
 * methods copy its state into the toolbar, path bar, column header and listing. Input runs the
 * other way: clicks, keys, drops and menu items become calls on the model, or signals for the
 * owner where the work lies outside the pane. A rename is driven by the model's renaming path:
 * startRename sets it, showRename opens or closes the editor in answer, and commitRename or
 * cancelRename clears it.
 */
#include "corvanthel/file-pane/PaneView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "corvanthel/file-pane/ColumnHeader.h"
#include "corvanthel/file-pane/EntryRowDelegate.h"
#include "corvanthel/file-pane/EntryText.h"
#include "corvanthel/file-pane/PaneListModel.h"
#include "corvanthel/file-pane/PaneListView.h"
#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-pane/PaneToolbar.h"
#include "corvanthel/file-pane/PathBar.h"
#include "corvanthel/file-pane/NameCheck.h"
#include "corvanthel/file-pane/RenameEdit.h"
#include "corvanthel/file-pane/RenameField.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "file-transfer/ProviderPaths.h"

namespace corvanthel::file_pane {

namespace {

// Ten rounds 60 ms apart keep a reveal going for about 600 ms.
constexpr int kRevealRounds = 10;
constexpr int kRevealIntervalMs = 60;

QString pathText(const std::string& path) {
  return QString::fromStdString(file_transfer::decodeUTF8Text(path));
}

}  // namespace

// The listing takes references to rows_ and delegate_, so both are made before buildLayout. The
// signals report later changes alone, so the show methods are called once here to copy the state
// the model already has.
PaneView::PaneView(PaneModel& model, corvanthel::shell::ThemeManager& theme, QWidget* parent)
    : QWidget(parent), model_(model), theme_(theme) {
  rows_ = new PaneListModel(model_, this);
  delegate_ = new EntryRowDelegate(theme_, this);
  delegate_->setEditorFactory([this](QWidget* editorParent, const QModelIndex& index) {
    // The field is given the path rather than the row, because row numbers may shift while the
    // name is being edited. A row without a path gets no editor.
    const auto path = rows_->pathAt(index.row());
    return path ? makeRenameField(editorParent, *path) : nullptr;
  });
  buildLayout();
  connectModel();
  applyTheme();
  showBrowsingParts();
  showHistory();
  showLoadingAndError();
  showWidths();
  showSort();
  toolbar_->setShowHidden(model_.showHidden());
}

PaneView::~PaneView() {
  // The listing and an open rename field announce their last focus and geometry changes
  // while they are taken down, when nothing of this view may hear them any more.
  if (renameField_) renameField_->disconnect(this);
  listing_->disconnect(this);
  // Deleted here, while the members its callbacks use still exist; left to the QWidget base, it
  // would go after they are gone.
  delete listing_;
}

void PaneView::buildLayout() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  toolbar_ = new PaneToolbar(theme_, this);
  pathBar_ = new PathBar(theme_, this);
  header_ = new ColumnHeader(theme_, this);
  listing_ = new PaneListView(*rows_, *delegate_, theme_, this);
  busyLine_ = new QWidget(this);
  auto* busyLayout = new QVBoxLayout(busyLine_);
  busyLayout->setContentsMargins(6, 6, 6, 6);
  busy_ = new QProgressBar(busyLine_);
  // An empty range makes the bar show endless activity instead of a percentage.
  busy_->setRange(0, 0);
  busy_->setTextVisible(false);
  busy_->setFixedHeight(6);
  busyLayout->addWidget(busy_);
  error_ = corvanthel::shell::styledLabel({}, corvanthel::shell::TextStyle::caption, this);
  error_->setContentsMargins(6, 6, 6, 6);
  error_->setWordWrap(true);
  error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(toolbar_);
  column->addWidget(pathBar_);
  column->addWidget(header_);
  // The stretch of 1 gives the listing all spare height; the other parts keep the height they ask
  // for.
  column->addWidget(listing_, 1);
  column->addWidget(busyLine_);
  column->addWidget(error_);

  connect(toolbar_, &PaneToolbar::backClicked, this, &PaneView::backRequested);
  connect(toolbar_, &PaneToolbar::forwardClicked, this, &PaneView::forwardRequested);
  connect(toolbar_, &PaneToolbar::refreshClicked, this, [this] { model_.reload(); });
  connect(toolbar_, &PaneToolbar::toggleHiddenClicked, this, &PaneView::toggleHiddenRequested);
  connect(toolbar_, &PaneToolbar::changeClicked, this, &PaneView::changeRequested);
  connect(pathBar_, &PathBar::submitted, this, &PaneView::navigatePathRequested);
  connect(header_, &ColumnHeader::sortRequested, this, [this](SortKey key) { model_.sortBy(key); });
  connect(header_, &ColumnHeader::widthDragged, this, [this](SortKey column, double width) {
    switch (column) {
      case SortKey::ext:
        return model_.setExtWidth(width);
      case SortKey::size:
        return model_.setSizeWidth(width);
      case SortKey::modified:
        return model_.setModifiedWidth(width);
      // The name column has no width stored in the model, so a drag on it changes nothing.
      case SortKey::name:
        return;
    }
  });

  // Deciding and acting are kept apart: the first callback is const work that tells what a key
  // would do, the second carries it out.
  listing_->setKeyHandling([this](const KeyPress& key) { return keyOutcome(key); },
                           [this](const KeyOutcome& outcome) { performKey(outcome); });
  connect(listing_, &PaneListView::rowClicked, this, &PaneView::rowClicked);
  connect(listing_, &PaneListView::rowDoubleClicked, this, &PaneView::rowDoubleClicked);
  connect(listing_, &PaneListView::emptyAreaPressed, this, &PaneView::activateRequested);
  connect(listing_, &PaneListView::dropped, this, &PaneView::dropped);
  connect(listing_, &PaneListView::menuRequested, this,
          [this](std::optional<int> row, const QPoint& globalPos) {
            std::optional<std::string> path;
            // The parent row has a path but no entry. It is treated like the empty area, with no
            // path passed on, and so gets the menu of the listing itself.
            if (row && rows_->entryAt(*row)) path = rows_->pathAt(*row);
            openContextMenu(path, globalPos);
          });
  // Keeps the header's columns above those of the rows when a scroll bar narrows the viewport: a
  // listing 400 wide with a viewport of 385 gives an inset of 15.
  connect(listing_, &PaneListView::geometryChanged, this,
          [this] { header_->setTrailingInset(listing_->width() - listing_->viewport()->width()); });
  // A new listing drops the open editor with the rows; the rename goes on in a new one.
  connect(rows_, &QAbstractItemModel::modelReset, this, [this] {
    // Must be cleared first: showRename does nothing while editorPath_ still equals the renaming
    // path, and the new rows would be left without an editor. The text typed so far survives in
    // renameText_.
    editorPath_.reset();
    showRename();
  });
}

void PaneView::connectModel() {
  connect(&model_, &PaneModel::providerChanged, this, [this] {
    showBrowsingParts();
    showLoadingAndError();
    updateFocus();
  });
  connect(&model_, &PaneModel::pathChanged, this, [this] {
    // While the path bar is hidden the change is skipped; showBrowsingParts fills in the current
    // path when the bar appears.
    if (pathBarShown_) pathBar_->setPathText(pathText(model_.path()));
  });
  connect(&model_, &PaneModel::backStackChanged, this, &PaneView::showHistory);
  connect(&model_, &PaneModel::forwardStackChanged, this, &PaneView::showHistory);
  connect(&model_, &PaneModel::showHiddenChanged, this,
          [this] { toolbar_->setShowHidden(model_.showHidden()); });
  for (auto changed : {&PaneModel::isLoadingChanged, &PaneModel::errorChanged,
                       &PaneModel::entriesChanged, &PaneModel::visibleEntriesChanged}) {
    connect(&model_, changed, this, &PaneView::showLoadingAndError);
  }
  for (auto changed : {&PaneModel::extWidthChanged, &PaneModel::sizeWidthChanged,
                       &PaneModel::modifiedWidthChanged}) {
    connect(&model_, changed, this, &PaneView::showWidths);
  }
  connect(&model_, &PaneModel::sortKeyChanged, this, &PaneView::showSort);
  connect(&model_, &PaneModel::sortAscendingChanged, this, &PaneView::showSort);
  connect(&model_, &PaneModel::renamingPathChanged, this, [this] {
    // The editor is opened or closed first, then the focus is settled, since updateFocus takes the
    // focus off the listing for as long as a rename is under way.
    showRename();
    updateFocus();
  });
  connect(&model_, &PaneModel::cursorPathChanged, this, &PaneView::followCursor);
  connect(&model_, &PaneModel::revealRequestChanged, this, &PaneView::revealRequested);
  connect(&model_, &PaneModel::folderSizesChanged, this, &PaneView::updateSpinning);
  connect(&theme_, &corvanthel::shell::ThemeManager::currentChanged, this, &PaneView::applyTheme);
}

void PaneView::applyTheme() {
  const auto& palette = theme_.palette();
  QPalette colors = listing_->palette();
  colors.setColor(QPalette::Base, palette.terminalBackground);
  colors.setColor(QPalette::Window, palette.terminalBackground);
  listing_->setPalette(colors);
  listing_->viewport()->setAutoFillBackground(true);
  corvanthel::shell::setTextColor(error_, palette.dangerText);
  QPalette busyColors = busy_->palette();
  busyColors.setColor(QPalette::Highlight, palette.accent);
  busy_->setPalette(busyColors);
  listing_->viewport()->update();
}

// ---- what the model's state shows ----

void PaneView::setSideLabel(const QString& label) {
  sideLabel_ = label;
  toolbar_->setTitle(label);
}

void PaneView::setActive(bool active) {
  active_ = active;
  // The cursor is drawn in an active pane that has a provider; an inactive pane keeps its cursor
  // in the model but doesn't show it.
  delegate_->setShowsCursor(active_ && model_.provider());
  listing_->viewport()->update();
  updateFocus();
}

// The number has no meaning beyond being different from the last one: a new value asks for the
// keyboard focus once.
void PaneView::setFocusBump(int bump) {
  bump_ = bump;
  updateFocus();
}

void PaneView::setTransferDirection(file_transfer::TransferDirection direction) {
  transferDir_ = direction;
}

void PaneView::showBrowsingParts() {
  const bool browsing = model_.provider() != nullptr;
  pathBar_->setVisible(browsing);
  header_->setVisible(browsing);
  // The text is set just on the change from hidden to shown. Later calls leave it alone, so that a
  // path being typed isn't overwritten when the provider changes.
  if (browsing && !pathBarShown_) pathBar_->setPathText(pathText(model_.path()));
  pathBarShown_ = browsing;
  listing_->setDropsAllowed(browsing);
  delegate_->setShowsCursor(active_ && browsing);
  listing_->viewport()->update();
}

void PaneView::showHistory() {
  toolbar_->setHistory(!model_.backStack().empty(), !model_.forwardStack().empty());
}

void PaneView::showLoadingAndError() {
  busyLine_->setVisible(model_.isLoading());
  const auto& error = model_.error();
  error_->setVisible(error.has_value());
  error_->setText(error.value_or(QString()));
  listing_->setEmptyHint(emptyHint(model_.provider() != nullptr, model_.isLoading(),
                                   model_.visibleEntries().size(), model_.entries().size()));
}

void PaneView::showWidths() {
  const ColumnWidths widths{model_.extWidth(), model_.sizeWidth(), model_.modifiedWidth()};
  header_->setWidths(widths);
  delegate_->setWidths(widths);
  listing_->viewport()->update();
  // An open rename editor is a widget of its own lying over the row, so it has to be placed again
  // when the columns move.
  if (renameField_) listing_->placeEditors();
}

void PaneView::showSort() { header_->setSort(model_.sortKey(), model_.sortAscending()); }

// The listing animates as long as at least one folder size is still being calculated, and stops
// with the last of them.
void PaneView::updateSpinning() {
  const auto& sizes = model_.folderSizes();
  listing_->setSpinning(std::any_of(sizes.begin(), sizes.end(),
                                    [](const auto& size) { return size.second.isCalculating(); }));
}

// ---- focus and scrolling ----

void PaneView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // updateFocus gives up while the listing is not visible and leaves the bump pending, so it is
  // tried again once the view is shown, on the next turn of the event loop.
  QTimer::singleShot(0, this, [this] { updateFocus(); });
}

// Gives the listing the focus once for each new bump. With bump_ at 3 and lastBump_ at 2 it takes
// the focus and stores 3; further calls then do nothing, so a theme, provider or rename change
// can't pull the focus away from where the user has put it. An inactive pane, one without a
// provider and one with a rename open give the focus up instead.
void PaneView::updateFocus() {
  const bool catcherActive = active_ && model_.provider() && !model_.renamingPath();
  if (!catcherActive) {
    if (listing_->hasFocus()) listing_->clearFocus();
    return;
  }
  if (lastBump_ == bump_) return;
  if (!listing_->isVisible() || listing_->hasFocus()) return;
  listing_->setFocus(Qt::OtherFocusReason);
  // Stored after the focus was requested, so a bump that comes while the listing is hidden is not
  // lost.
  lastBump_ = bump_;
}

void PaneView::scrollToPath(const std::string& path, bool centre) {
  // A path that has no row is ignored, which lets callers ask before the row exists.
  if (const auto row = rows_->rowOfPath(path)) listing_->scrollToRow(*row, centre);
}

void PaneView::followCursor() {
  const auto cursor = model_.cursorPath();
  if (!cursor) return;
  scrollToPath(*cursor, false);
  // Once more on the next turn, after the rows of a new listing are laid out.
  QTimer::singleShot(0, this, [this, path = *cursor] { scrollToPath(path, false); });
}

// Scrolls to the requested row repeatedly, as the row may not be in the listing yet or may still
// move while rows are laid out. Each request runs a timer of its own, with the path copied into
// it.
void PaneView::revealRequested() {
  const auto request = model_.revealRequest();
  if (!request) return;
  auto* rounds = new QTimer(this);
  rounds->setInterval(kRevealIntervalMs);
  // The counter lives in the mutable lambda, which the connection keeps between ticks.
  connect(rounds, &QTimer::timeout, this, [this, rounds, path = *request, done = 0]() mutable {
    scrollToPath(path, true);
    if (++done < kRevealRounds) return;
    // A newer request may have replaced this one in the meantime; it must stay for its own timer
    // to finish and clear.
    if (model_.revealRequest() == path) model_.clearRevealRequest();
    rounds->stop();
    rounds->deleteLater();
  });
  rounds->start();
}

// ---- keys ----

const file_transfer::FileEntry* PaneView::visibleEntry(const std::string& path) const {
  const auto index = model_.visibleIndexOf(path);
  if (!index) return nullptr;
  return &model_.visibleEntries()[*index];
}

// Gathers all that the decision needs into a context and hands it to decideKey, changing nothing.
// The cursor's entry stays empty on the parent row and for a path that is no longer visible.
KeyOutcome PaneView::keyOutcome(const KeyPress& key) const {
  KeyContext context;
  context.renaming = model_.renamingPath().has_value();
  context.atRoot = model_.path() == "/";
  context.cursorPath = model_.cursorPath();
  if (context.cursorPath && *context.cursorPath != PaneModel::kParentRow) {
    if (const auto* entry = visibleEntry(*context.cursorPath)) context.cursorEntry = *entry;
  }
  context.capabilities = model_.capabilities();
  return file_pane::decideKey(key, context);
}

void PaneView::performKey(const KeyOutcome& outcome) {
  using Effect = KeyOutcome::Effect;
  switch (outcome.effect) {
    case Effect::passOn:
    case Effect::nothing:
      return;
    case Effect::moveCursor:
      // The model returns nothing when there are no rows at all, and then there is nowhere to
      // scroll.
      if (const auto path = model_.moveCursorByArrow(outcome.delta, outcome.extend)) {
        scrollToPath(*path, false);
      }
      return;
    case Effect::leaveToParent:
      // The cursor goes to the parent row, and the selection is dropped, before the owner is asked
      // to leave the folder.
      model_.placeCursor(PaneModel::kParentRow);
      emit upRequested();
      return;
    case Effect::openFolder:
      model_.openFolder(outcome.path);
      return;
    case Effect::startRename:
      // The outcome carries a path, so the entry is looked up again; if it is not in the listing,
      // no rename starts.
      if (const auto* entry = visibleEntry(outcome.path)) startRename(*entry);
      return;
    case Effect::switchPane:
      emit switchPaneRequested();
      return;
    case Effect::toggleSelection:
      model_.toggleSelection(outcome.path);
      return;
    case Effect::goUp:
      emit upRequested();
      return;
    case Effect::action:
      emit actionRequested(outcome.action);
      return;
    case Effect::typeToSelect:
      if (const auto path = model_.typeToSelect(outcome.typed)) scrollToPath(*path, false);
      return;
  }
}

// ---- mouse ----

void PaneView::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  // Presses that no child widget accepts travel up to the pane, so clicking a bare spot activates
  // it too.
  emit activateRequested();
}

// A row with a path but no entry is the parent row, which can take the cursor but can't be
// selected. For other rows Shift is tested before Ctrl, so holding both extends the range.
void PaneView::rowClicked(int row, Qt::KeyboardModifiers modifiers) {
  const auto path = rows_->pathAt(row);
  if (!path) return;
  if (!rows_->entryAt(row)) {
    model_.placeCursor(PaneModel::kParentRow);
    emit activateRequested();
    return;
  }
  // A click on the row being renamed changes neither the selection nor the active pane, so the
  // edit goes on undisturbed.
  if (model_.renamingPath() == path) return;
  if (modifiers.testFlag(Qt::ShiftModifier)) {
    model_.extendSelection(*path);
  } else if (modifiers.testFlag(Qt::ControlModifier)) {
    model_.toggleSelection(*path);
  } else {
    model_.clickSelect(*path);
  }
  emit activateRequested();
}

// A double click on the parent row goes up, on a folder opens it, and on a file asks the owner to
// view it. A row number that is out of date has neither entry nor path and is ignored.
void PaneView::rowDoubleClicked(int row) {
  const auto* entry = rows_->entryAt(row);
  if (!entry) {
    if (rows_->pathAt(row)) emit upRequested();
    return;
  }
  if (model_.renamingPath() == entry->path) return;
  if (entry->isDirectory) {
    model_.openFolder(entry->path);
  } else {
    emit viewRequested(*entry);
  }
}

// A folder row is a target of its own; a file row, the parent row and the empty area all stand for
// the pane's current folder. So outside files dropped on a file go to model_.path(), while dropped
// on a folder they go into that folder. The Shift state is passed on for drops between panes but
// not for outside files.
void PaneView::dropped(std::optional<int> row, const PaneDrop& drop, bool shiftHeld) {
  const auto* entry = row ? rows_->entryAt(*row) : nullptr;
  const bool onFolder = entry && entry->isDirectory;
  if (drop.kind == PaneDrop::Kind::outsideFiles) {
    emit outsideFilesDropped(onFolder ? entry->path : model_.path(), drop.paths);
  } else if (onFolder) {
    emit dropOnFolderRequested(*entry, drop.paths, shiftHeld);
  } else {
    emit dropOnPaneRequested(drop.paths, shiftHeld);
  }
}

// ---- menus ----

MenuContext PaneView::menuContext() const {
  MenuContext context;
  context.visibleEntries = &model_.visibleEntries();
  context.isSelected = [this](const std::string& path) { return model_.isSelected(path); };
  context.selectionSize = model_.selection().size();
  context.isCalculatingSize = [this](const std::string& path) {
    const auto state = model_.folderSize(path);
    return state && state->isCalculating();
  };
  context.capabilities = model_.capabilities();
  context.transferDirection = transferDir_;
  return context;
}

QMenu* PaneView::openContextMenu(const std::optional<std::string>& entryPath,
                                 const QPoint& globalPos) {
  if (menu_) menu_->close();
  // A path that is no longer visible gives a null entry, and the menu falls back to the one for
  // the listing.
  const file_transfer::FileEntry* entry = entryPath ? visibleEntry(*entryPath) : nullptr;
  const MenuContext context = menuContext();
  const std::vector<MenuItem> items =
      entry ? entryMenu(*entry, context) : listingMenu(context.capabilities);
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // The actions run long after this method has returned, when the listing may have changed. The
  // entry, the plural flag and the target paths are therefore copied now and captured by value.
  std::optional<file_transfer::FileEntry> target;
  if (entry) target = *entry;
  const bool plural = entry && isInMultiSelection(*entry, context);
  const std::vector<std::string> targets =
      entry ? menuTargets(*entry, context) : std::vector<std::string>{};
  for (const MenuItem& item : items) {
    if (item.command == MenuCommand::separator) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(item.label);
    connect(action, &QAction::triggered, this, [this, item, target, plural, targets] {
      switch (item.command) {
        case MenuCommand::request:
          emit activateRequested();
          // An entry outside a multiple selection becomes the whole selection before the action is
          // announced. With plural set, the selection is left as it is, so that the action reaches
          // all of it.
          if (target && !plural) model_.clickSelect(target->path);
          emit actionRequested(item.action);
          return;
        case MenuCommand::copyPaths:
          QGuiApplication::clipboard()->setText(clipboardPaths(targets));
          return;
        default:
          performMenuItem(item, target ? &*target : nullptr);
      }
    });
  }
  menu_ = menu;
  // popup returns at once while the menu stays open, so the caller receives a live menu; the menu
  // deletes itself when it closes.
  menu->popup(globalPos);
  return menu;
}

// The entry is null for the menu of the listing, so the commands that need one check for it.
// Requests and copying paths are dealt with in openContextMenu before this is reached.
void PaneView::performMenuItem(const MenuItem& item, const file_transfer::FileEntry* entry) {
  switch (item.command) {
    case MenuCommand::open:
      if (entry && entry->isDirectory) model_.openFolder(entry->path);
      return;
    case MenuCommand::rename:
      if (entry) startRename(*entry);
      return;
    case MenuCommand::permissions:
      if (entry) emit chmodRequested(*entry);
      return;
    case MenuCommand::newFile:
      emit mkfileRequested();
      return;
    case MenuCommand::newFolder:
      emit mkdirRequested();
      return;
    default:
      return;
  }
}

// ---- rename ----

void PaneView::startRename(const file_transfer::FileEntry& entry) {
  // The text must be set first: setting the renaming path sends the signal that opens the editor,
  // and the editor takes its initial text from renameText_.
  renameText_ = displayName(entry.name);
  model_.setRenamingPath(entry.path);
}

// Brings the open editor into line with the model's renaming path, and can be called at any time.
// editorPath_ names the row whose editor is open. If it differs from the renaming path, or no
// rename is under way, that editor is closed; if it matches, nothing happens.
void PaneView::showRename() {
  const auto& renaming = model_.renamingPath();
  if (editorPath_ && editorPath_ != renaming) {
    // The old row may have left the listing, and then there is no editor to close, just the path
    // to forget.
    if (const auto row = rows_->rowOfPath(*editorPath_)) {
      listing_->closePersistentEditor(rows_->index(*row));
    }
    editorPath_.reset();
  }
  if (!renaming || editorPath_) return;
  const auto row = rows_->rowOfPath(*renaming);
  // The entry has no row yet; editorPath_ stays empty, so the next model reset tries again.
  if (!row) return;
  editorPath_ = renaming;
  const QModelIndex index = rows_->index(*row);
  listing_->scrollTo(index);
  listing_->openPersistentEditor(index);
}

// Each edit is written back to renameText_, so a field made anew after a listing reset continues
// with the text typed so far. The path is captured by value, as the field outlives this call.
RenameField* PaneView::makeRenameField(QWidget* parent, const std::string& path) {
  auto* field = new RenameField(renameText_, theme_.palette(), parent);
  connect(field, &QLineEdit::textEdited, this, [this](const QString& text) { renameText_ = text; });
  connect(field, &RenameField::commitRequested, this, [this, path] { commitRename(path); });
  connect(field, &RenameField::cancelRequested, this, &PaneView::cancelRename);
  renameField_ = field;
  return field;
}

// Checks the typed name and either ends the rename or keeps the field open. A refused name leaves
// the renaming path set and shows the reason in the field, so the user can correct it and commit
// again.
void PaneView::commitRename(const std::string& path) {
  const auto* shown = visibleEntry(path);
  if (!shown) {
    // The entry left the listing while its name was being edited.
    if (model_.renamingPath() != path) return;
    model_.setRenamingPath(std::nullopt);
    emit activateRequested();
    return;
  }
  // A copy, because the slots behind the calls below may change the list that shown points into.
  const file_transfer::FileEntry entry = *shown;
  const RenameOutcome outcome =
      file_pane::commitRename(model_.renamingPath(), path, displayName(entry.name), renameText_,
                              nameByteLimit(model_.capabilities()));
  switch (outcome.kind) {
    case RenameOutcome::Kind::ignored:
      return;
    case RenameOutcome::Kind::refused:
      if (renameField_) renameField_->showProblem(outcome.message);
      return;
    case RenameOutcome::Kind::ended:
      model_.setRenamingPath(std::nullopt);
      emit activateRequested();
      return;
    case RenameOutcome::Kind::renamed:
      // Cleared before the request goes out: if the owner reloads the listing in answer, the model
      // reset would otherwise open the editor again through showRename.
      model_.setRenamingPath(std::nullopt);
      emit renameRequested(entry, outcome.newName);
      emit activateRequested();
      return;
  }
}

void PaneView::cancelRename() {
  // With no rename under way nothing is announced, so a cancel that arrives after a commit doesn't
  // activate the pane again.
  if (!model_.renamingPath()) return;
  model_.setRenamingPath(std::nullopt);
  emit activateRequested();
}

}  // namespace corvanthel::file_pane
