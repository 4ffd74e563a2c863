/*
 * Builds the sidebar column, with the search field, the vaults header, the row tree and the
 * manager buttons, and passes on what the user does there. Search text, clicks and double clicks
 * go to the model; menus, drops, cancelled renames and deletions go to the actions object and do
 * nothing until setActions has supplied one. In return, a model reset brings the selection back,
 * and a theme change or a new shown manager runs applyTheme. Rows are remembered by row id,
 * because a reset makes indexes and row numbers stale.
 */
#include "corvanthel/sidebar/SidebarView.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/shell/WindowChrome.h"
#include "corvanthel/sidebar/DeleteConfirmation.h"
#include "corvanthel/sidebar/SidebarActions.h"
#include "corvanthel/sidebar/SidebarModel.h"
#include "corvanthel/sidebar/SidebarRowDelegate.h"
#include "corvanthel/sidebar/SidebarSymbols.h"
#include "corvanthel/sidebar/SidebarTreeView.h"

namespace corvanthel::sidebar {

namespace {

// The order here is the order of the buttons from top to bottom. applyTheme walks the same list,
// so an entry left out gets neither a button nor colours.
constexpr ManagerEntry kManagers[] = {ManagerEntry::keys, ManagerEntry::forwarding,
                                      ManagerEntry::knownHosts};

Symbol managerSymbol(ManagerEntry entry) {
  switch (entry) {
    case ManagerEntry::keys:
      return Symbol::key;
    case ManagerEntry::forwarding:
      return Symbol::forwarding;
    case ManagerEntry::knownHosts:
      break;
  }
  return Symbol::knownHosts;
}

// Alpha comes first, the form Qt style sheets read: red at alpha 128 becomes "#80ff0000".
QString cssColor(const QColor& c) { return c.name(QColor::HexArgb); }

}  // namespace

QString managerTitle(ManagerEntry entry) {
  switch (entry) {
    case ManagerEntry::keys:
      return QStringLiteral("Keys");
    case ManagerEntry::forwarding:
      return QStringLiteral("Port forwarding");
    case ManagerEntry::knownHosts:
      break;
  }
  return QStringLiteral("Known hosts");
}

SidebarView::SidebarView(SidebarModel& model, corvanthel::shell::ThemeManager& theme,
                         QWidget* parent)
    : QWidget(parent), model_(model), theme_(theme) {
  setObjectName(QStringLiteral("sidebar"));
  // A subclass of plain QWidget paints no style sheet background without this attribute. The
  // object name set above is what the "#sidebar" rule matches.
  setAttribute(Qt::WA_StyledBackground);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  search_ = new QLineEdit;
  search_->setPlaceholderText(QStringLiteral("Search"));
  search_->setFrame(false);
  // Set before textChanged is connected, so that the model's own search text is not sent back to
  // it.
  search_->setText(model_.search());
  searchFrame_ = new QFrame;
  searchFrame_->setObjectName(QStringLiteral("searchFrame"));
  auto* searchLayout = new QHBoxLayout(searchFrame_);
  searchLayout->setContentsMargins(7, 7, 7, 7);
  searchLayout->addWidget(search_);
  auto* searchOuter = new QHBoxLayout;
  searchOuter->setContentsMargins(10, 10, 10, 10);
  searchOuter->addWidget(searchFrame_);
  column->addLayout(searchOuter);
  connect(search_, &QLineEdit::textChanged, this,
          [this](const QString& text) { model_.setSearch(text); });

  header_ = new QLabel(QStringLiteral("Vaults"));
  header_->setObjectName(QStringLiteral("vaultsHeader"));
  header_->setTextFormat(Qt::PlainText);
  QFont headline = header_->font();
  headline.setWeight(QFont::DemiBold);
  header_->setFont(headline);
  newVault_ = new QToolButton;
  newVault_->setAutoRaise(true);
  newVault_->setFixedSize(20, 20);
  newVault_->setToolTip(QStringLiteral("New vault"));
  newVault_->setAccessibleName(QStringLiteral("New vault"));
  connect(newVault_, &QToolButton::clicked, this, &SidebarView::newVaultRequested);
  auto* headerRow = new QHBoxLayout;
  headerRow->setContentsMargins(14, 0, 14, 4);
  headerRow->addWidget(header_);
  headerRow->addStretch();
  headerRow->addWidget(newVault_);
  column->addLayout(headerRow);

  tree_ = new SidebarTreeView(model_);
  // The typed text is kept in the model, since a reset of the rows can take the edit field away.
  delegate_ = new SidebarRowDelegate(
      theme_, [this](const QString& text) { model_.setEditText(text); }, tree_);
  tree_->setItemDelegate(delegate_);
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(false);
  // The delegate indents each row by its level, so any indentation by the view would be added on
  // top.
  tree_->setIndentation(0);
  // The view measures one row and uses that height for all of them, so every row must be equally
  // high.
  tree_->setUniformRowHeights(true);
  tree_->setFrameShape(QFrame::NoFrame);
  tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  // A double click belongs to the model's activate. The first press of it has already been
  // reported as a click by then.
  tree_->setExpandsOnDoubleClick(false);
  tree_->setMouseTracking(true);
  // No click or key opens an edit field by itself; openRenameField starts the editing.
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  column->addWidget(tree_, 1);
  connect(tree_, &QTreeView::clicked, this,
          [this](const QModelIndex& index) { model_.click(index.row()); });
  connect(tree_, &QTreeView::doubleClicked, this,
          [this](const QModelIndex& index) { model_.activate(index.row()); });
  connect(&model_, &QAbstractItemModel::modelAboutToBeReset, this, &SidebarView::rememberSelection);
  // The tree attached itself to the model in its constructor, so its own handling of the reset is
  // connected earlier and runs first. Restoring the selection before that would have it wiped
  // again.
  connect(&model_, &QAbstractItemModel::modelReset, this, &SidebarView::restoreSelection);

  divider_ = new QFrame;
  divider_->setFixedHeight(1);
  auto* dividerRow = new QHBoxLayout;
  dividerRow->setContentsMargins(10, 0, 10, 0);
  dividerRow->addWidget(divider_);
  column->addLayout(dividerRow);
  column->addWidget(buildManagerEntries());

  connect(&theme_, &corvanthel::shell::ThemeManager::currentChanged, this,
          &SidebarView::applyTheme);
  // Comes last because it touches the add button, the divider, the tree and the manager buttons,
  // which must all exist by now.
  applyTheme();
}

QWidget* SidebarView::buildManagerEntries() {
  auto* box = new QWidget;
  auto* stack = new QVBoxLayout(box);
  stack->setContentsMargins(8, 6, 8, 6);
  stack->setSpacing(2);
  for (ManagerEntry entry : kManagers) {
    auto* button = new QPushButton(managerTitle(entry));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(14, 14));
    connect(button, &QPushButton::clicked, this, [this, entry] { emit managerRequested(entry); });
    // The enum's value is the slot, and managerButton reads it back the same way.
    managers_[static_cast<int>(entry)] = button;
    stack->addWidget(button);
  }
  return box;
}

QTreeView* SidebarView::tree() const { return tree_; }
QMenu* SidebarView::contextMenu() const { return menu_; }
QMessageBox* SidebarView::deleteConfirmation() const { return confirmation_; }

// Until this is called with an object, the tree has no drop handler and no context menu. The
// handlers look at actions_ when they run, so passing null later silences drops, menus, delete
// confirmations and rename cancelling without disconnecting anything.
void SidebarView::setActions(SidebarActions* actions) {
  actions_ = actions;
  if (!actions_) return;
  tree_->setDropHandler([this](const DragItem& item, const std::string& target) {
    if (actions_) actions_->drop(item, target);
  });
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    const QModelIndex index = tree_->indexAt(pos);
    if (!index.isValid()) return;
    // The position is in the viewport's coordinates, so the viewport has to map it to the screen.
    // The row id is handed on because the menu may outlive the index.
    openContextMenu(index.data(SidebarModel::rowIdRole).toString().toStdString(),
                    tree_->viewport()->mapToGlobal(pos));
  });
  connect(actions_, &SidebarActions::deleteConfirmationRequested, this,
          &SidebarView::showDeleteConfirmation);
  connect(&model_, &SidebarModel::editingRowShown, this, [this](int) {
    // After the reset that showed the row has settled in the view.
    QTimer::singleShot(0, this, [this, id = model_.editingRowId()] {
      // The rename may have ended or moved to another row before the timer fires, so the field
      // opens only if the same id is still being edited. The row number is looked up afresh, as it
      // may have shifted.
      if (id && model_.editingRowId() == id) openRenameField(model_.rowOf(*id));
    });
  });
  connect(delegate_, &QAbstractItemDelegate::closeEditor, this,
          [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
            // This hint is what the delegate sends when Escape drops the edit. Other ways of
            // closing the field must not cancel the rename.
            if (hint == QAbstractItemDelegate::RevertModelCache && actions_)
              actions_->cancelRename();
          });
}

void SidebarView::openRenameField(int row) {
  if (row < 0) return;
  const QModelIndex index = model_.index(row);
  tree_->scrollTo(index);
  tree_->setCurrentIndex(index);
  // A direct call to edit opens the field even though the edit triggers are off. The row is
  // scrolled into view first so that the field is placed where it can be seen.
  tree_->edit(index);
}

// Returns at once with the popup still open, or null when there are no actions or no items for the
// row. The menu deletes itself on closing, so the returned pointer must not be kept beyond that.
QMenu* SidebarView::openContextMenu(const std::string& rowId, const QPoint& globalPos) {
  if (!actions_) return nullptr;
  const auto items = actions_->menuFor(rowId);
  if (items.empty()) return nullptr;
  if (menu_) menu_->close();
  menu_ = new QMenu(this);
  menu_->setAttribute(Qt::WA_DeleteOnClose);
  // A popup is a window of its own and takes no colours from the column.
  menu_->setAttribute(Qt::WA_WindowPropagation);
  QPalette colors = corvanthel::shell::controlPalette(theme_.palette());
  colors.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);  // no etched text
  menu_->setPalette(colors);
  for (const MenuItem& item : items) {
    if (item.action == MenuAction::separator) {
      menu_->addSeparator();
      continue;
    }
    if (item.action == MenuAction::moveGroup || item.action == MenuAction::moveHost) {
      QMenu* sub = menu_->addMenu(item.title);
      sub->setPalette(menu_->palette());
      // Each entry holds its own copy of the row id and the destination, because it is triggered
      // after this loop and its list are gone.
      for (const MoveDestination& dest : actions_->moveDestinationsFor(rowId)) {
        sub->addAction(QString::fromStdString(dest.title), this,
                       [this, rowId, dest] { actions_->moveTo(rowId, dest); });
      }
      continue;
    }
    QAction* action = menu_->addAction(
        item.title, this, [this, rowId, what = item.action] { actions_->perform(what, rowId); });
    action->setEnabled(item.enabled);
    // The name only marks the action, so that it can be told from the others.
    if (item.destructive) action->setObjectName(QStringLiteral("destructive"));
  }
  menu_->popup(globalPos);
  return menu_;
}

void SidebarView::showDeleteConfirmation() {
  if (!actions_ || !actions_->pendingDelete()) return;
  if (confirmation_) confirmation_->close();
  const auto& pending = *actions_->pendingDelete();
  confirmation_ = makeDeleteConfirmation(pending.title, pending.message, window());
  confirmation_->setPalette(corvanthel::shell::controlPalette(theme_.palette()));
  // The destructive choice reads as one, in the theme's danger colour.
  if (auto* remove = confirmation_->findChild<QPushButton*>(QStringLiteral("deleteButton"))) {
    QPalette colors = remove->palette();
    colors.setColor(QPalette::ButtonText, theme_.palette().dangerText);
    remove->setPalette(colors);
  }
  // The signal arrives however the box was closed. Whatever is not a chosen deletion counts as a
  // cancel, so the pending request is settled either way.
  connect(confirmation_, &QMessageBox::finished, this, [this, box = confirmation_] {
    if (!actions_ || !box) return;
    if (deleteChosen(*box)) {
      actions_->confirmDelete();
    } else {
      actions_->cancelDelete();
    }
  });
  // Does not block: the answer arrives through the connection above, which therefore has to be
  // made first.
  confirmation_->open();
}

QPushButton* SidebarView::managerButton(ManagerEntry entry) const {
  return managers_[static_cast<int>(entry)];
}

void SidebarView::setShownManager(std::optional<ManagerEntry> entry) {
  shownManager_ = entry;
  // The highlight of the shown manager is part of the button's style sheet, so the colours are
  // applied again to move it.
  applyTheme();
}

void SidebarView::rememberSelection() {
  const QModelIndex current = tree_->currentIndex();
  // Cleared first, so that a reset with no current row does not bring back an older selection.
  selectedRowId_.reset();
  if (current.isValid()) {
    selectedRowId_ = current.data(SidebarModel::rowIdRole).toString().toStdString();
  }
}

void SidebarView::restoreSelection() {
  if (!selectedRowId_) return;
  const int row = model_.rowOf(*selectedRowId_);
  // A row that is gone, for example inside a branch just collapsed, leaves nothing selected. The
  // next reset then remembers nothing, so the row is not selected again when it reappears.
  if (row >= 0) tree_->setCurrentIndex(model_.index(row));
}

// Style sheets and tinted icons hold fixed colours, so they are all rebuilt here from the current
// palette. The numbers in the sheet follow the order of the arguments, and some are used more than
// once.
void SidebarView::applyTheme() {
  const corvanthel::shell::Palette& c = theme_.palette();
  setStyleSheet(
      QStringLiteral("#sidebar { background: %1; }"
                     "#searchFrame { background: %2; border: 1px solid %3; border-radius: 6px; }"
                     "QLineEdit { background: transparent; color: %4; border: none; }"
                     "QTreeView { background: transparent; border: none; outline: none; }"
                     "#vaultsHeader { color: %6; }"
                     "QToolTip { color: %4; background: %5; border: 1px solid %3; }")
          .arg(cssColor(c.sidebar), cssColor(c.fieldBackground), cssColor(c.borderSubtle),
               cssColor(c.textPrimary), cssColor(c.raisedSurface), cssColor(c.textSecondary)));
  newVault_->setIcon(QIcon(tintedSymbol(Symbol::plus, c.textSecondary, 14, devicePixelRatioF())));
  divider_->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(c.borderSubtle)));
  for (ManagerEntry entry : kManagers) {
    QPushButton* button = managerButton(entry);
    // An empty shownManager_ equals no entry, so then no button is highlighted.
    const bool shown = shownManager_ == entry;
    button->setIcon(
        QIcon(tintedSymbol(managerSymbol(entry), c.textSecondary, 14, devicePixelRatioF())));
    button->setStyleSheet(
        QStringLiteral(
            "QPushButton { text-align: left; padding: 5px 6px; border: none; border-radius: 6px;"
            " color: %1; background: %2; }")
            .arg(cssColor(shown ? c.textPrimary : c.textSecondary),
                 shown ? cssColor(c.raisedSurface) : QStringLiteral("transparent")));
  }
  // The delegate reads the theme at each paint, so the rows need only a repaint and no change in
  // the model.
  tree_->viewport()->update();
}

}  // namespace corvanthel::sidebar
