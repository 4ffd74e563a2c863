/*
 * Lays out a row of tab chips, narrowing or scrolling them to fit, and reports what the user does
 * with them as signals. setChips stores the list and rebuild makes a fresh widget per entry, so
 * chips_ and chipWidgets_ share their indexes; placeChips then measures the widgets, asks fitStrip
 * for widths and positions them. A resize or a wheel step runs placeChips without a rebuild. Mouse
 * and key events go from a chip through its handlers to a signal, and chips_ changes only when the
 * owner calls setChips again. A drag goes through the event loop into startDrag, with lastEntered_
 * keeping dragMoveEvent from reporting a chip repeatedly.
 */
#include "corvanthel/tabs/StripView.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QtMath>
#include <algorithm>
#include <numeric>

#include "corvanthel/editor/EditorTabChip.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/IconTable.h"
#include "corvanthel/widgets/PlainToolTip.h"

namespace corvanthel::tabs {

namespace {

constexpr int kDot = 7;
constexpr int kSideMargin = 8;
// Space above the chips only: the row is this plus the chip height tall, so the chips reach its
// lower edge.
constexpr int kTopMargin = 6;
constexpr int kIcon = 10;
constexpr int kBadge = 7;
constexpr int kCompactLetters = 3;
const QString kEllipsis = QStringLiteral("…");
// Private to this program: only a drag that began on one of its chips moves a tab.
const QString kDragFormat = QStringLiteral("application/x-corvanthel-strip-tab");

// A title that asks for its whole width, makes do with its first letter and "…", and
// shows what fits, ending in "…" when that is not all of it.
class ChipTitle : public QLabel {
 public:
  ChipTitle(const QString& title, QWidget* parent) : QLabel(parent), title_(title) {
    // Titles are free text, so anything in them that looks like markup has to appear literally.
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }

  // Rounded up: at the rounded-down width the last letter would give way to "…".
  QSize sizeHint() const override {
    // Measured from title_, not from the label's current text: a shortened text would otherwise
    // become the wished width and the title could not grow back.
    const int whole = qCeil(QFontMetricsF(font()).horizontalAdvance(title_));
    return {whole, fontMetrics().height()};
  }
  QSize minimumSizeHint() const override {
    QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, title_);
    // An empty title has no next boundary and gives -1, which is raised to 0 so that left() takes
    // nothing.
    const qsizetype first = std::max<qsizetype>(letters.toNextBoundary(), 0);
    const QString least = title_.left(first) + kEllipsis;
    const int width = qCeil(QFontMetricsF(font()).horizontalAdvance(least));
    // In a short title the first letter plus "…" can be wider than the whole, so the minimum is
    // capped at the natural width.
    return {std::min(width, sizeHint().width()), sizeHint().height()};
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    // Elides from the full title at each resize, so letters return when the chip widens again.
    setText(fontMetrics().elidedText(title_, Qt::ElideRight, width()));
  }

 private:
  QString title_;
};

// The rename field: Return commits, Escape cancels; nothing else ends it.
class RenameField : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  std::function<void(const QString&)> onCommit;
  std::function<void()> onCancel;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      // The handler may lead the owner to rebuild the row, which retires this field, so nothing of
      // it is touched afterwards. Returning without the base class also keeps QLineEdit from
      // handling the key itself.
      if (onCommit) onCommit(text());
      return;
    }
    if (event->key() == Qt::Key_Escape) {
      if (onCancel) onCancel();
      return;
    }
    QLineEdit::keyPressEvent(event);
  }
};

QLabel* symbolLabel(const QString& symbol, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  // The parent's pixel ratio is used because the new label may not be on a screen yet; parent must
  // therefore not be null.
  label->setPixmap(
      corvanthel::widgets::tintedSymbol(symbol, color, kIcon, parent->devicePixelRatioF()));
  return label;
}

// What a chip tells the row; the row turns it into signals.
struct ChipHandlers {
  // A chip calls these without checking that they are set, so rebuild has to fill them in; the
  // rename field does check its commit and cancel.
  std::function<void()> select, rename, close, dragStart;
  std::function<void(const QPoint&)> menu;
  std::function<void(const QString&)> commit;
  std::function<void()> cancel;
};

// One chip, full or compact: clicking anywhere but the close glyph selects it.
class Chip : public QWidget {
 public:
  Chip(const StripChip& chip, const corvanthel::shell::Palette& p, ChipHandlers handlers,
       QWidget* parent)
      : QWidget(parent), chip_(chip), handlers_(std::move(handlers)) {
    // Colours are taken from the palette once, here. A chip does not follow a theme change;
    // rebuild replaces it instead.
    background_ = chip.active ? p.terminalBackground : p.raisedSurface;
    badge_ = p.accentLight;
    auto* row = new QHBoxLayout(this);
    const QColor mark = chip.active ? p.accentLight : p.textFaint;
    const QColor text = chip.active ? p.textPrimary : p.textMuted;
    // A compact chip gets neither a close button nor a rename field, so close_ and field_ stay
    // null for it.
    if (chip.compact) {
      row->setContentsMargins(8, 4, 8, 4);
      row->setSpacing(4);
      row->addWidget(symbolLabel(chip.icon, mark, this));
      auto* letters = new QLabel(this);
      letters->setTextFormat(Qt::PlainText);
      letters->setText(compactTitle(chip.title));
      corvanthel::shell::setTextStyle(letters, corvanthel::shell::TextStyle::callout);
      corvanthel::shell::setTextColor(letters, text);
      row->addWidget(letters);
    } else {
      row->setContentsMargins(10, 4, 6, 4);
      row->setSpacing(6);
      row->addWidget(chip.isTerminal ? dotLabel(chip.connected ? p.connected : p.idleDot)
                                     : symbolLabel(chip.icon, mark, this));
      if (chip.renaming) {
        auto* field = new RenameField(this);
        field->setText(chip.renameText);
        field->setFrame(false);
        // A fixed width enters both the chip's natural and its minimum width, so a crowded row
        // cannot squeeze the field.
        field->setFixedWidth(StripView::kRenameFieldWidth);
        field->setAccessibleName(QObject::tr("Tab name"));
        corvanthel::shell::setTextStyle(field, corvanthel::shell::TextStyle::callout);
        QPalette colors = field->palette();
        colors.setColor(QPalette::Base, background_);
        colors.setColor(QPalette::Text, p.textPrimary);
        field->setPalette(colors);
        field->onCommit = handlers_.commit;
        field->onCancel = handlers_.cancel;
        // With the old name selected, the first typed letter replaces it.
        field->selectAll();
        field_ = field;
        row->addWidget(field);
      } else {
        auto* title = new ChipTitle(chip.title, this);
        corvanthel::shell::setTextStyle(title, corvanthel::shell::TextStyle::callout);
        corvanthel::shell::setTextColor(title, text);
        // The stretch gives the title the width left over by the fixed parts, which makes it the
        // part that shrinks and grows with the chip.
        row->addWidget(title, 1);
      }
      // The editor's own mark, kept when the title gives way to "…".
      if (chip.unsaved) {
        auto* dot = new corvanthel::editor::UnsavedDot(this);
        dot->setColors(p);
        row->addWidget(dot);
      }
      close_ = new QToolButton(this);
      close_->setAutoRaise(true);
      close_->setIcon(
          corvanthel::widgets::tintedIcon(u"xmark", p.textFaint, kIcon, devicePixelRatioF()));
      close_->setIconSize(QSize(kIcon, kIcon));
      close_->setToolTip(QObject::tr("Close"));
      QObject::connect(close_, &QToolButton::clicked, this, [this] { handlers_.close(); });
      row->addWidget(close_);
    }
    setToolTip(corvanthel::widgets::plainToolTip(chip.title));
    setCursor(Qt::PointingHandCursor);
  }

  // The first three letters (whole graphemes) of a title, or all of a shorter one.
  static QString compactTitle(const QString& title) {
    QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, title);
    qsizetype end = 0;
    for (int i = 0; i < kCompactLetters; ++i) {
      const qsizetype next = letters.toNextBoundary();
      // A title of two letters gives boundaries 1 and 2 and then -1; stopping there leaves end at
      // 2, the whole title. A base letter with a combining accent counts as one letter.
      if (next < 0) break;
      end = next;
    }
    return title.left(end);
  }

  QLineEdit* field() const { return field_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    pressedAt_ = event->position().toPoint();
    // Selection happens on the press, not the release. The point is stored first, because the
    // owner may answer the handler by rebuilding the row. While renaming, a press on the chip
    // leaves the selection alone.
    if (!chip_.renaming) handlers_.select();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!pressedAt_ || !(event->buttons() & Qt::LeftButton)) return;
    // The distance is the sum of both axes: with a start distance of 10, moving 6 right and 4 down
    // begins a drag, while 5 and 4 does not.
    if ((event->position().toPoint() - *pressedAt_).manhattanLength() <
        QApplication::startDragDistance())
      return;
    // Clearing the point first makes one press start at most one drag, however far the pointer
    // goes on.
    pressedAt_.reset();
    handlers_.dragStart();
  }
  void mouseReleaseEvent(QMouseEvent*) override { pressedAt_.reset(); }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    // Qt delivers this in place of the second press, so pressedAt_ stays empty and a double click
    // cannot turn into a drag.
    if (event->button() == Qt::LeftButton && !chip_.compact && !chip_.renaming) handlers_.rename();
  }
  void contextMenuEvent(QContextMenuEvent* event) override { handlers_.menu(event->globalPos()); }
  // Paints beneath the child labels. On a compact chip 40 pixels wide the pin starts at x = 40 - 7
  // - 2 = 31, two pixels in from the right and top edges.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background_);
    painter.drawRoundedRect(rect(), 6, 6);
    if (chip_.compact) {
      const QPixmap pin =
          corvanthel::widgets::tintedSymbol(u"pin.fill", badge_, kBadge, devicePixelRatioF());
      painter.drawPixmap(width() - kBadge - 2, 2, pin);
    }
  }

 private:
  QLabel* dotLabel(const QColor& color) {
    auto* dot = new QLabel(this);
    QPixmap pixmap(kDot, kDot);
    // A new pixmap has undefined contents, so without this the corners around the circle could
    // show garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(0, 0, kDot, kDot);
    dot->setPixmap(pixmap);
    return dot;
  }

  StripChip chip_;
  ChipHandlers handlers_;
  QColor background_;
  QColor badge_;
  QToolButton* close_ = nullptr;
  // Null unless this is a full chip being renamed; rebuild uses it to find the widget that needs
  // the focus.
  QLineEdit* field_ = nullptr;
  // Set from a left press until the release or the start of a drag; empty means that moves are
  // ignored.
  std::optional<QPoint> pressedAt_;
};

}  // namespace

// Shares out the width so that narrow chips keep their natural size and wider ones are cut to one
// common width. Naturals of 50, 100 and 200 with 240 available and small minimums give 50, 95 and
// 95.
std::vector<int> fitChipWidths(const std::vector<ChipSpan>& chips, int available) {
  std::vector<int> widths;
  for (const ChipSpan& chip : chips) widths.push_back(chip.natural);
  const long total = std::accumulate(widths.begin(), widths.end(), 0L);
  if (total <= available) return widths;
  // The common width: the largest one that, taken off every wider chip, fits the row.
  std::vector<int> ascending = widths;
  // Going from the narrowest up, each chip below its share hands the rest to the wider ones, so
  // the share never shrinks on the way.
  std::sort(ascending.begin(), ascending.end());
  // A negative width counts as none: the common width becomes 0 and the chips fall back to their
  // minimums.
  int remaining = std::max(available, 0);
  int common = 0;
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    // In the example the shares are 240 / 3 = 80, which 50 fits, and then 190 / 2 = 95, which 100
    // exceeds, so 95 is the common width. Integer division may leave a few pixels unused.
    const int share = remaining / static_cast<int>(ascending.size() - i);
    if (ascending[i] > share) {
      common = share;
      break;
    }
    remaining -= ascending[i];
  }
  for (std::size_t i = 0; i < chips.size(); ++i) {
    // The minimum wins over the common width, and the natural width caps both, so no chip is
    // stretched.
    widths[i] = std::min(chips[i].natural, std::max(chips[i].minimum, common));
  }
  return widths;
}

StripFit fitStrip(const std::vector<ChipSpan>& chips, int available, int gap, int overflowWidth,
                  std::optional<std::size_t> active, std::size_t first) {
  StripFit fit;
  const std::size_t n = chips.size();
  if (n == 0) return fit;
  // The empty list has returned already, so n - 1 cannot wrap around.
  const int gaps = gap * static_cast<int>(n - 1);
  long least = 0;
  for (const ChipSpan& chip : chips) least += chip.minimum;
  // Compared at the minimums, since chips may still shrink. The returned first is 0, so the caller
  // forgets its scroll position once everything fits.
  if (least + gaps <= available) {
    fit.widths = fitChipWidths(chips, available - gaps);
    return fit;
  }
  fit.overflow = true;
  const int room = available - overflowWidth;
  // The run from `start` rightwards that fits at the chips' minimums; at least one chip.
  auto lastFrom = [&](std::size_t start) {
    // With minimums of 30, a gap of 2 and room 80, two chips take 62 and a third would need 94, so
    // a run from 0 ends at 1. The starting chip counts even when it alone is too wide.
    std::size_t last = start;
    int used = chips[start].minimum;
    while (last + 1 < n && used + gap + chips[last + 1].minimum <= room) {
      used += gap + chips[++last].minimum;
    }
    return last;
  };
  // Chips may have gone since the last layout, so the old start can lie past the end.
  first = std::min(first, n - 1);
  if (active && *active < n) {
    if (*active < first) first = *active;
    // With the same numbers and five chips, a start of 0 and active chip 3, the run moves to start
    // at 3 and then takes in chip 2, showing 2 and 3.
    if (*active > lastFrom(first)) {
      // The active chip ends the run, with as many before it as fit.
      first = *active;
      int used = chips[first].minimum;
      while (first > 0 && used + gap + chips[first - 1].minimum <= room) {
        used += gap + chips[--first].minimum;
      }
    }
  }
  // Measured again because first may have moved above.
  const std::size_t last = lastFrom(first);
  // A run that reaches the last chip takes in as many before it as still fit.
  if (last + 1 == n) {
    // Starting at -gap cancels the gap counted with the first chip: three chips of 30 with a gap
    // of 2 add up to 94, not 96.
    int used = -gap;
    for (std::size_t i = first; i <= last; ++i) used += gap + chips[i].minimum;
    while (first > 0 && used + gap + chips[first - 1].minimum <= room) {
      used += gap + chips[--first].minimum;
    }
  }
  const std::vector<ChipSpan> shown(chips.begin() + static_cast<std::ptrdiff_t>(first),
                                    chips.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  // The run was chosen at minimum widths; sharing out the room again lets its chips use whatever
  // is left.
  const std::vector<int> widths =
      fitChipWidths(shown, room - gap * static_cast<int>(shown.size() - 1));
  // One entry per chip, zero outside the run, so the caller can keep using chip indexes.
  fit.widths.assign(n, 0);
  std::copy(widths.begin(), widths.end(), fit.widths.begin() + static_cast<std::ptrdiff_t>(first));
  fit.first = first;
  return fit;
}

void StripView::paintEvent(QPaintEvent*) {
  // Reads the palette at paint time, so the update() in rebuild is enough to bring in a new
  // theme's background.
  QPainter(this).fillRect(rect(), theme_.palette().raisedSurface);
}

StripView::StripView(corvanthel::shell::ThemeManager& theme, QWidget* parent)
    : QWidget(parent), theme_(theme) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setAcceptDrops(true);
  overflow_ = new QToolButton(this);
  overflow_->setAutoRaise(true);
  overflow_->setToolTip(tr("All tabs"));
  overflow_->setAccessibleName(tr("All tabs"));
  overflow_->setPopupMode(QToolButton::InstantPopup);
  // The chevron says it all; the style's own menu arrow would be a second one.
  overflow_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
  // setMenu does not take ownership, so the button is made the menu's parent to have it deleted
  // along.
  overflowMenu_ = new QMenu(overflow_);
  overflow_->setMenu(overflowMenu_);
  // Filled at each opening, so the menu needs no upkeep when the chips or the theme change.
  connect(overflowMenu_, &QMenu::aboutToShow, this, &StripView::fillOverflowMenu);
  overflow_->hide();
  connect(&theme_, &corvanthel::shell::ThemeManager::currentChanged, this, &StripView::rebuild);
  // Has to come after the button exists, since rebuild sets its icon and placeChips shows or hides
  // it.
  rebuild();
}

void StripView::setChips(std::vector<StripChip> chips) {
  chips_ = std::move(chips);
  rebuild();
}

QWidget* StripView::chipWidget(const StripRef& ref) const {
  // Both sizes are checked because, during a rebuild, there are fewer widgets than chips for a
  // while.
  for (std::size_t i = 0; i < chips_.size() && i < chipWidgets_.size(); ++i) {
    if (chips_[i].ref == ref) return chipWidgets_[i];
  }
  return nullptr;
}

bool StripView::isChipShown(const StripRef& ref) const {
  const QWidget* chip = chipWidget(ref);
  // isHidden rather than isVisible: the latter is also false while the window itself is not on
  // screen.
  return chip && !chip->isHidden();
}

std::optional<StripRef> StripView::chipAt(const QPoint& point) const {
  for (std::size_t i = 0; i < chips_.size() && i < chipWidgets_.size(); ++i) {
    // A hidden chip keeps its last geometry and must be skipped, or it would answer for a place
    // another chip now has. Points in the gaps and margins match nothing.
    if (!chipWidgets_[i]->isHidden() && chipWidgets_[i]->geometry().contains(point)) {
      return chips_[i].ref;
    }
  }
  return std::nullopt;
}

QSize StripView::sizeHint() const {
  int width = 2 * kSideMargin;
  for (QWidget* chip : chipWidgets_) width += chip->sizeHint().width();
  // The guard keeps size() - 1 from wrapping on an empty row. Three chips of 80 give 16 + 240 + 4
  // = 260.
  if (!chipWidgets_.empty()) width += kGap * static_cast<int>(chipWidgets_.size() - 1);
  return {width, kTopMargin + chipHeight()};
}

// Only the margins: what the chips cannot have they give up themselves.
QSize StripView::minimumSizeHint() const { return {2 * kSideMargin, kTopMargin + chipHeight()}; }

void StripView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeChips();
}

void StripView::wheelEvent(QWheelEvent* event) {
  if (overflow_->isHidden()) return QWidget::wheelEvent(event);
  // Both axes count, so a sideways wheel works too; one event moves the start by one chip whatever
  // its size.
  const int steps = event->angleDelta().y() + event->angleDelta().x();
  if (steps > 0 && first_ > 0) --first_;
  if (steps < 0 && first_ + 1 < chips_.size()) ++first_;
  // fitStrip may correct the new start to keep the active chip in view. If two chips fit and chip
  // 3 of 0 to 4 is active, the start stays at 2 or 3.
  placeChips();
  event->accept();
}

int StripView::chipHeight() const {
  int height = 0;
  for (QWidget* chip : chipWidgets_) height = std::max(height, chip->sizeHint().height());
  return height;
}

void StripView::placeChips() {
  std::vector<ChipSpan> spans;
  std::optional<std::size_t> active;
  for (std::size_t i = 0; i < chipWidgets_.size(); ++i) {
    spans.push_back(
        {chipWidgets_[i]->sizeHint().width(), chipWidgets_[i]->minimumSizeHint().width()});
    // A chip being renamed is kept in view like the active one; if several qualify, the last one
    // counts.
    if (chips_[i].active || chips_[i].renaming) active = i;
  }
  const int height = chipHeight();
  const int button = height;
  // The button is as wide as it is high, and its gap is added because the shown chips must end
  // before it.
  const StripFit fit =
      fitStrip(spans, width() - 2 * kSideMargin, kGap, button + kGap, active, first_);
  // Stored so that the next wheel step starts from the corrected position.
  first_ = fit.first;
  int x = kSideMargin;
  for (std::size_t i = 0; i < chipWidgets_.size(); ++i) {
    if (fit.widths[i] == 0) {
      chipWidgets_[i]->hide();
      continue;
    }
    chipWidgets_[i]->setGeometry(x, kTopMargin, fit.widths[i], height);
    chipWidgets_[i]->show();
    x += fit.widths[i] + kGap;
  }
  overflow_->setVisible(fit.overflow);
  overflow_->setGeometry(width() - kSideMargin - button, kTopMargin, button, height);
}

void StripView::fillOverflowMenu() {
  overflowMenu_->clear();
  for (const StripChip& chip : chips_) {
    QAction* item = overflowMenu_->addAction(
        corvanthel::widgets::tintedIcon(chip.icon, theme_.palette().textMuted, kIcon,
                                        devicePixelRatioF()),
        chip.title);
    // The shown tab stands out in bold; a check box would read as a setting.
    if (chip.active) {
      QFont bold = item->font();
      bold.setBold(true);
      item->setFont(bold);
    }
    // Copied, because chips_ may be replaced before the item is triggered.
    const StripRef ref = chip.ref;
    connect(item, &QAction::triggered, this, [this, ref] { emit selectRequested(ref); });
  }
}

void StripView::rebuild() {
  const corvanthel::shell::Palette& p = theme_.palette();
  update();
  for (QWidget* widget : chipWidgets_) {
    // Hidden at once but deleted later: this may run inside an event handler of one of these
    // chips, for instance when its press led to setChips.
    widget->hide();
    widget->deleteLater();
  }
  chipWidgets_.clear();
  overflow_->setIcon(
      corvanthel::widgets::tintedIcon(u"chevron.down", p.textMuted, kIcon, devicePixelRatioF()));
  QLineEdit* field = nullptr;
  for (const StripChip& chip : chips_) {
    const StripRef ref = chip.ref;
    ChipHandlers handlers;
    handlers.select = [this, ref] { emit selectRequested(ref); };
    handlers.rename = [this, ref] { emit renameRequested(ref); };
    handlers.close = [this, ref] { emit closeRequested(ref); };
    handlers.menu = [this, ref](const QPoint& at) { emit menuRequested(ref, at); };
    handlers.commit = [this, ref](const QString& text) { emit renameCommitted(ref, text); };
    handlers.cancel = [this, ref] { emit renameCancelled(ref); };
    // The drag runs its own loop; it starts once the chip's event is over, since the
    // chips are rebuilt while it runs.
    handlers.dragStart = [this, ref] {
      // Naming the row as context drops the queued call if the row is destroyed first.
      QMetaObject::invokeMethod(
          this, [this, ref] { startDrag(ref); }, Qt::QueuedConnection);
    };
    auto* widget = new Chip(chip, p, std::move(handlers), this);
    if (widget->field()) field = widget->field();
    chipWidgets_.push_back(widget);
  }
  placeChips();
  // Chips made just now lie above the older button, which would be covered where they overlap.
  overflow_->raise();
  // After placeChips, so the field's chip has been placed and shown before it asks for the focus.
  if (field) field->setFocus(Qt::OtherFocusReason);
  // The chips decide both size hints, so the surrounding layout has to ask again.
  updateGeometry();
}

void StripView::startDrag(const StripRef& ref) {
  auto* drag = new QDrag(this);
  auto* payload = new QMimeData;
  payload->setData(kDragFormat, QByteArrayLiteral("tab"));
  drag->setMimeData(payload);
  // The chip may have gone by the time the queued call runs; the drag then has no picture. It is
  // grabbed before dragStarted, since the owner may rebuild the row on that signal.
  if (QWidget* chip = chipWidget(ref)) {
    drag->setPixmap(chip->grab());
    drag->setHotSpot(QPoint(chip->width() / 2, chip->height() / 2));
  }
  // The drag begins over its own chip, which must not be reported as entered.
  lastEntered_ = ref;
  emit dragStarted(ref);
  // Blocks until the drag is dropped or let go, with move events arriving meanwhile; dragEnded
  // follows in both cases.
  drag->exec(Qt::MoveAction);
  lastEntered_.reset();
  emit dragEnded();
}

bool StripView::acceptsDrag(const QDropEvent* event) const {
  // The source check also refuses chips of another row in the same program, which carry the same
  // format.
  return event->source() == this && event->mimeData()->hasFormat(kDragFormat);
}

void StripView::dragEnterEvent(QDragEnterEvent* event) {
  if (!acceptsDrag(event)) return event->ignore();
  event->setDropAction(Qt::MoveAction);
  event->accept();
}

// The order follows the pointer: each chip it enters takes the dragged tab's place.
void StripView::dragMoveEvent(QDragMoveEvent* event) {
  if (!acceptsDrag(event)) return event->ignore();
  event->setDropAction(Qt::MoveAction);
  event->accept();
  const auto over = chipAt(event->position().toPoint());
  // lastEntered_ survives a pass over a gap: going from B to the gap and back to B reports B once,
  // and then C is reported as new.
  if (!over || over == lastEntered_) return;
  lastEntered_ = over;
  emit dragEntered(*over);
}

// Moves nothing itself: the order was already reported through dragEntered, and startDrag emits
// dragEnded once exec returns.
void StripView::dropEvent(QDropEvent* event) {
  if (!acceptsDrag(event)) return event->ignore();
  event->setDropAction(Qt::MoveAction);
  event->accept();
}

}  // namespace corvanthel::tabs
