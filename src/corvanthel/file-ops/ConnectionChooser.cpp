/*
 * Turns keys and mouse presses into requests to open the local folder, connect to a host or switch
 * panes. Keys go through ChooserModel::handleKey(), which moves the selection and returns an
 * outcome that run() turns into a signal; presses arrive in eventFilter() and set the same model
 * fields directly. Nothing is painted on the spot: each change ends in refresh(), which derives
 * the tiles, the list and the row highlights from model_, hosts_, active_ and the hover flags. The
 * rows themselves are rebuilt only when the hosts change.
 */
#include "corvanthel/file-ops/ConnectionChooser.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/IconTable.h"
#include "corvanthel/widgets/PlainToolTip.h"

namespace corvanthel::file_ops {

using vault_store::HostRecord;
using Effect = ChooserModel::Outcome::Effect;

namespace {

constexpr int kTileWidth = 160;
constexpr int kListWidth = 360;
// A row and the two list insets take 320 + 2 * 8 = 336 of the list's 360, which leaves 24 for the
// border and a vertical scroll bar.
constexpr int kRowWidth = 320;

ChooserModel::Outcome consumed(Effect effect = Effect::none, int host = -1) {
  return {true, effect, host};
}

}  // namespace

// Asked by the keys, by the mouse path and when rows are built, so a host refused here is disabled
// and cannot be requested either way.
bool ChooserModel::isSelectable(const HostRecord& host) {
  return host.connType != vault_core::ConnType::gdrive;
}

// Updates the selection and returns what the view should do; it emits nothing itself. With two
// usable hosts, Right, Down, Down, Return selects the remote tile, enters the list at row 0, moves
// to row 1 and returns connectHost with index 1. A key that changes nothing, such as Down on the
// local tile, still counts as consumed; only keys without a case are left to the caller.
ChooserModel::Outcome ChooserModel::handleKey(int key, const std::vector<HostRecord>& hosts) {
  const int n = static_cast<int>(hosts.size());
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (inHostList) {
        if (hostSel >= 0 && hostSel < n && isSelectable(hosts[hostSel])) {
          // The keyboard returns to the tiles as the request goes out; pickHostRow() leaves the
          // same state after a click.
          inHostList = false;
          return consumed(Effect::connectHost, hostSel);
        }
        return consumed();
      }
      if (chooserSel == 0) return consumed(Effect::openLocal);
      // Return on the remote tile opens the list instead of connecting. Without hosts it stays on
      // the tile, so the list is never entered empty.
      if (n > 0) {
        inHostList = true;
        hostSel = 0;
      }
      return consumed();
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return consumed(Effect::switchPane);
    case Qt::Key_Escape:
      inHostList = false;
      return consumed();
    case Qt::Key_Left:
      // Left goes back one level at a time: out of the list first, and only from the tiles over to
      // the local one.
      if (inHostList)
        inHostList = false;
      else
        chooserSel = 0;
      return consumed();
    case Qt::Key_Right:
      if (!inHostList) chooserSel = 1;
      return consumed();
    case Qt::Key_Down:
      if (inHostList) {
        // Stops at the last row instead of wrapping. It also pulls an index left past the end back
        // in: with hostSel 5 and three hosts, Down gives 2.
        hostSel = std::min(hostSel + 1, n - 1);
      } else if (chooserSel == 1 && n > 0) {
        inHostList = true;
        hostSel = 0;
      }
      return consumed();
    case Qt::Key_Up:
      if (inHostList) {
        // Up from the first row leaves the list for the remote tile.
        if (hostSel == 0)
          inHostList = false;
        else
          --hostSel;
      }
      return consumed();
    default:
      return {};
  }
}

// The clamp bounds the space that tiles and list share, and the tile row and a 12 pixel gap come
// off it. A chooser 500 high gives 340 - 130 - 12 = 198. At the lower bound 220 - 142 would be 78,
// so 120 applies; the upper bound gives 458.
int ChooserModel::maxListHeight(int available) {
  const int t = std::clamp(available - 160, 220, 600);
  return std::max(t - kTileRowHeight - 12, 120);
}

// Three hosts need 3 * 48 + 2 * 2 + 2 * 8 = 164 pixels. The max() keeps an empty list from
// counting a negative gap.
int ChooserModel::listHeight(int available, int hosts) {
  const int needed = hosts * kHostRowHeight + kHostRowGap * std::max(hosts - 1, 0) + 2 * kListInset;
  return std::min(maxListHeight(available), needed);
}

ConnectionChooserView::ConnectionChooserView(shell::ThemeManager& theme, QWidget* parent)
    : QWidget(parent), theme_(theme) {
  setFocusPolicy(Qt::StrongFocus);
  setObjectName(QStringLiteral("connectionChooser"));
  auto* column = new QVBoxLayout(this);
  column->setSpacing(12);
  column->addStretch(1);
  auto* tiles = new QHBoxLayout;
  tiles->setSpacing(16);
  tiles->addStretch(1);
  local_ = makeTile(QStringLiteral("internaldrive"), tr("Local Folder"), localSubtitle_);
  localSubtitle_->setText(tr("Files on this computer"));
  remote_ = makeTile(QStringLiteral("network"), tr("Remote"), remoteSubtitle_);
  tiles->addWidget(local_);
  tiles->addWidget(remote_);
  tiles->addStretch(1);
  column->addLayout(tiles);

  list_ = new QScrollArea(this);
  list_->setObjectName(QStringLiteral("chooserHostList"));
  list_->setFixedWidth(kListWidth);
  list_->setWidgetResizable(true);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll area takes no focus, so key presses keep reaching the chooser's own
  // keyPressEvent().
  list_->setFocusPolicy(Qt::NoFocus);
  rowsHolder_ = new QWidget(list_);
  rowsHolder_->setObjectName(QStringLiteral("chooserRows"));
  rows_ = new QVBoxLayout(rowsHolder_);
  // These margins and the spacing are the ones listHeight() counts; changed on one side only, the
  // list would be cut short or padded.
  rows_->setContentsMargins(ChooserModel::kListInset, ChooserModel::kListInset,
                            ChooserModel::kListInset, ChooserModel::kListInset);
  rows_->setSpacing(ChooserModel::kHostRowGap);
  list_->setWidget(rowsHolder_);
  column->addWidget(list_, 0, Qt::AlignHCenter);
  column->addStretch(1);

  connect(&theme_, &shell::ThemeManager::currentChanged, this, &ConnectionChooserView::refresh);
  // Ends in refresh(), which uses both tiles, their subtitles and the list, so it has to come
  // last.
  rebuildRows();
}

// Hands the subtitle label back through `subtitle`, since its text is set later. The symbol's name
// is kept as a property because paintTile() tints the icon anew for each state. The subtitle gets
// no object name, and paintTile() finds it by that.
QWidget* ConnectionChooserView::makeTile(const QString& symbol, const QString& name,
                                         QLabel*& subtitle) {
  auto* tile = new QFrame(this);
  tile->setObjectName(QStringLiteral("chooserTile"));
  tile->setFixedSize(kTileWidth, ChooserModel::kTileRowHeight);
  tile->setCursor(Qt::PointingHandCursor);
  tile->setAttribute(Qt::WA_Hover);
  tile->installEventFilter(this);
  auto* stack = new QVBoxLayout(tile);
  stack->setSpacing(10);
  stack->addStretch(1);
  auto* icon = new QLabel(tile);
  icon->setObjectName(QStringLiteral("tileSymbol"));
  icon->setProperty("symbol", symbol);
  icon->setAlignment(Qt::AlignCenter);
  stack->addWidget(icon);
  auto* title = shell::styledLabel(name, shell::TextStyle::headline, tile);
  title->setObjectName(QStringLiteral("tileName"));
  title->setAlignment(Qt::AlignCenter);
  stack->addWidget(title);
  subtitle = shell::styledLabel(QString(), shell::TextStyle::caption, tile);
  subtitle->setAlignment(Qt::AlignCenter);
  stack->addWidget(subtitle);
  stack->addStretch(1);
  return tile;
}

// The vault's lists may change while the chooser shows: the keyboard place is kept, and an
// index past the end simply selects nothing (Return there does nothing).
void ConnectionChooserView::setHosts(std::vector<HostRecord> hosts) {
  hosts_ = std::move(hosts);
  // Without hosts there is no row to stand on, so the keyboard returns to the tiles.
  if (hosts_.empty()) model_.inHostList = false;
  rebuildRows();
}

// Deleting a layout item leaves its widget alive, so the old rows are deleted separately. Taking
// every item also removes the trailing stretch, which is added again at the end.
void ConnectionChooserView::rebuildRows() {
  while (QLayoutItem* item = rows_->takeAt(0)) delete item;
  for (QWidget* row : rowWidgets_) delete row;
  rowWidgets_.clear();
  for (std::size_t i = 0; i < hosts_.size(); ++i) {
    const HostRecord& host = hosts_[i];
    auto* row = new QFrame(rowsHolder_);
    row->setObjectName(QStringLiteral("chooserHostRow"));
    row->setFixedSize(kRowWidth, ChooserModel::kHostRowHeight);
    // eventFilter() reads this index back to tell which host was pressed.
    row->setProperty("index", static_cast<int>(i));
    row->installEventFilter(this);
    const bool selectable = ChooserModel::isSelectable(host);
    row->setEnabled(selectable);
    row->setToolTip(selectable ? widgets::plainToolTip(QString::fromStdString(host.label))
                               : tr("Google Drive support is coming soon."));
    auto* stack = new QVBoxLayout(row);
    stack->setContentsMargins(12, 4, 12, 4);
    stack->setSpacing(2);
    auto* label = shell::styledLabel(QString::fromStdString(host.label), shell::TextStyle::callout, row);
    QFont bold = label->font();
    bold.setWeight(QFont::DemiBold);
    label->setFont(bold);
    label->setObjectName(QStringLiteral("hostLabel"));
    auto* address =
        shell::styledLabel(QString::fromStdString(host.address), shell::TextStyle::caption, row);
    address->setObjectName(QStringLiteral("hostAddress"));
    stack->addWidget(label);
    stack->addWidget(address);
    rows_->addWidget(row);
    rowWidgets_.push_back(row);
  }
  rows_->addStretch(1);
  refresh();
}

QWidget* ConnectionChooserView::hostRow(int index) const {
  if (index < 0 || index >= static_cast<int>(rowWidgets_.size())) return nullptr;
  return rowWidgets_[index];
}

void ConnectionChooserView::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  if (active_ && isVisible()) setFocus(Qt::OtherFocusReason);
  refresh();
}

// bump_ starts empty, so the first value counts as a change, even 0. The value is stored while
// inactive too, so a bump that came then does not take the focus later.
void ConnectionChooserView::setFocusBump(int bump) {
  const bool changed = bump_ != bump;
  bump_ = bump;
  if (changed && active_ && isVisible()) setFocus(Qt::OtherFocusReason);
}

void ConnectionChooserView::selectLocalTile() {
  emit activated();
  model_.chooserSel = 0;
  refresh();
  emit localRequested();
}

// Only shows the list and puts the keyboard on the tile; connecting needs a host to be picked.
// Without hosts the press does nothing, not even activated().
void ConnectionChooserView::selectRemoteTile() {
  if (hosts_.empty()) return;
  emit activated();
  model_.chooserSel = 1;
  model_.inHostList = false;
  model_.hostSel = 0;
  refresh();
}

void ConnectionChooserView::pickHostRow(int index) {
  if (index < 0 || index >= static_cast<int>(hosts_.size())) return;
  // Tested again although the row is disabled, since this method can also be called directly with
  // an index.
  if (!ChooserModel::isSelectable(hosts_[index])) return;
  emit activated();
  model_.hostSel = index;
  model_.inHostList = false;
  refresh();
  emit hostRequested(hosts_[index]);
}

bool ConnectionChooserView::handleKey(int key) {
  const auto outcome = model_.handleKey(key, hosts_);
  run(outcome);
  return outcome.consumed;
}

void ConnectionChooserView::run(const ChooserModel::Outcome& outcome) {
  // The view shows the new selection before a listener hears the request.
  refresh();
  switch (outcome.effect) {
    case Effect::openLocal:
      emit localRequested();
      break;
    case Effect::connectHost:
      emit hostRequested(hosts_[outcome.hostIndex]);
      break;
    case Effect::switchPane:
      emit switchPaneRequested();
      break;
    case Effect::none:
      break;
  }
}

void ConnectionChooserView::keyPressEvent(QKeyEvent* event) {
  // A key the model does not take goes to the base class, which lets it travel on to the parent
  // widget.
  if (!handleKey(event->key())) QWidget::keyPressEvent(event);
}

// Tab belongs to the chooser (it switches panes), not to the focus chain.
bool ConnectionChooserView::focusNextPrevChild(bool) { return false; }

// Watches the tiles and host rows, which are plain frames without a click signal. Enter and leave
// only update the hover flag and pass on; a press is handled and goes no further.
bool ConnectionChooserView::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  const bool isLocal = widget == local_;
  const bool isRemote = widget == remote_;
  if (isLocal || isRemote) {
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
      (isLocal ? hoverLocal_ : hoverRemote_) = event->type() == QEvent::Enter;
      refresh();
    } else if (event->type() == QEvent::MouseButtonPress) {
      if (isLocal)
        selectLocalTile();
      else
        selectRemoteTile();
      return true;
    }
  } else if (widget && event->type() == QEvent::MouseButtonPress &&
             widget->objectName() == QStringLiteral("chooserHostRow")) {
    pickHostRow(widget->property("index").toInt());
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void ConnectionChooserView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The list's height limit depends on the chooser's height, so it is worked out again.
  refresh();
}

// Selection outranks hover, and a disabled tile shows no hover outline. The style is tied to the
// object name so that the border does not spread to the labels inside.
void ConnectionChooserView::paintTile(QWidget* tile, bool enabled, bool selected, bool hovered) {
  const shell::Palette& p = theme_.palette();
  QColor outline = p.borderSubtle;
  int width = 1;
  if (selected) {
    outline = Qt::white;
    width = 2;
  } else if (hovered && enabled) {
    outline = p.accent;
  }
  tile->setStyleSheet(QStringLiteral("#chooserTile { background: %1; border: %2px solid %3; "
                                     "border-radius: 12px; }")
                          .arg(p.raisedSurface.name())
                          .arg(width)
                          .arg(outline.name()));
  auto* icon = tile->findChild<QLabel*>(QStringLiteral("tileSymbol"));
  icon->setPixmap(widgets::tintedSymbol(icon->property("symbol").toString(),
                                        enabled ? p.accentLight : p.textFaint, 30,
                                        devicePixelRatioF()));
  shell::setTextColor(tile->findChild<QLabel*>(QStringLiteral("tileName")),
                      enabled ? p.textPrimary : p.textFaint);
  for (QLabel* label : tile->findChildren<QLabel*>())
    if (label->objectName().isEmpty()) shell::setTextColor(label, p.textMuted);
  // A disabled tile shows at reduced opacity; an enabled one draws as it is.
  if (enabled) {
    // The widget owns its effect, so setting null deletes it. Below, an effect already in place is
    // kept instead of being replaced at each refresh.
    tile->setGraphicsEffect(nullptr);
  } else if (!tile->graphicsEffect()) {
    auto* fade = new QGraphicsOpacityEffect(tile);
    fade->setOpacity(0.6);
    tile->setGraphicsEffect(fade);
  }
}

void ConnectionChooserView::refresh() {
  const shell::Palette& p = theme_.palette();
  const bool haveHosts = !hosts_.empty();
  remoteSubtitle_->setText(haveHosts ? tr("Connect to a host") : tr("No remote hosts yet"));
  // Neither tile is outlined while the keyboard is in the list or in the other pane.
  const bool onTiles = active_ && !model_.inHostList;
  paintTile(local_, true, onTiles && model_.chooserSel == 0, hoverLocal_);
  paintTile(remote_, haveHosts, onTiles && model_.chooserSel == 1, hoverRemote_);
  remote_->setCursor(haveHosts ? Qt::PointingHandCursor : Qt::ArrowCursor);

  const bool showList = model_.chooserSel == 1 && haveHosts;
  list_->setVisible(showList);
  list_->setFixedHeight(
      ChooserModel::listHeight(height(), static_cast<int>(hosts_.size())));
  list_->setStyleSheet(QStringLiteral("#chooserHostList { background: %1; border: 1px solid %2; "
                                      "border-radius: 10px; } #chooserRows { background: %1; }")
                           .arg(p.terminalBackground.name(), p.borderSubtle.name()));
  for (std::size_t i = 0; i < rowWidgets_.size(); ++i) {
    QWidget* row = rowWidgets_[i];
    const bool current = model_.inHostList && model_.hostSel == static_cast<int>(i);
    const QString fill = current ? p.raisedSurface.name() : QStringLiteral("transparent");
    // The current row keeps its fill when the pane is inactive but loses the white outline. The
    // outline is transparent rather than absent, so the row's content does not shift.
    const QString line = current && active_ ? QStringLiteral("white") : QStringLiteral("transparent");
    row->setStyleSheet(QStringLiteral("#chooserHostRow { background: %1; border: 2px solid %2; "
                                      "border-radius: 8px; }")
                           .arg(fill, line));
    shell::setTextColor(row->findChild<QLabel*>(QStringLiteral("hostLabel")),
                        row->isEnabled() ? p.textPrimary : p.textFaint);
    shell::setTextColor(row->findChild<QLabel*>(QStringLiteral("hostAddress")), p.textMuted);
    // A margin of half the list's height scrolls the current row towards the middle, so neighbours
    // on both sides stay in view where there are any.
    if (current) list_->ensureWidgetVisible(row, 0, list_->height() / 2);
  }
}

}  // namespace corvanthel::file_ops
