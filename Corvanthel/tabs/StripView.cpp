/*
 * Lays out the row of tab chips and reports clicks on them. New chips and a theme change both go
 * through rebuild, which discards the chip widgets and makes new ones from chips_; placeChips then
 * measures them, gets their widths from fitChipWidths and positions them by hand, as the strip has
 * no layout. A resize repeats just the placing. chipWidgets_ runs parallel to chips_, index by
 * index, and the signals name a chip by its StripRef, which stays meaningful after its widget is
 * gone.
 */
#include "Corvanthel/tabs/StripView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QtMath>
#include <algorithm>
#include <numeric>

#include "Corvanthel/shell/ScreenStyle.h"
#include "Corvanthel/shell/ThemeManager.h"
#include "Corvanthel/widgets/IconTable.h"

namespace corvanthel::tabs {

namespace {

constexpr int kDot = 7;
constexpr int kSideMargin = 8;
constexpr int kTopMargin = 6;
const QString kEllipsis = QStringLiteral("…");

// A title that asks for its whole width, makes do with its first letter and "…", and
// shows what fits, ending in "…" when that is not all of it.
class ChipTitle : public QLabel {
 public:
  ChipTitle(const QString& title, QWidget* parent) : QLabel(parent), title_(title) {
    // Keeps QLabel from reading a title that looks like markup as rich text.
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }

  // Rounded up: at the rounded-down width the last letter would give way to "…".
  QSize sizeHint() const override {
    // Measures title_ and not the label's text, which may already be cut; otherwise a shortened
    // chip could not grow back.
    const int whole = qCeil(QFontMetricsF(font()).horizontalAdvance(title_));
    return {whole, fontMetrics().height()};
  }
  QSize minimumSizeHint() const override {
    QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, title_);
    // A grapheme may span several code units, such as a letter with a combining accent, and is
    // kept whole. For an empty title the finder returns -1, which is raised to 0.
    const qsizetype first = std::max<qsizetype>(letters.toNextBoundary(), 0);
    const QString least = title_.left(first) + kEllipsis;
    const int width = qCeil(QFontMetricsF(font()).horizontalAdvance(least));
    // A very short title can be narrower than its first letter with "…" added; its own width is
    // then the minimum.
    return {std::min(width, sizeHint().width()), sizeHint().height()};
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    // The label has no text until its first resize. Changing the text here leaves both size hints
    // as they were, since they use title_, so the layout settles.
    setText(fontMetrics().elidedText(title_, Qt::ElideRight, width()));
  }

 private:
  QString title_;
};

// One chip: clicking anywhere but the close glyph selects it.
class Chip : public QWidget {
 public:
  Chip(const StripChip& chip, const corvanthel::shell::Palette& p, QWidget* parent)
      : QWidget(parent), chip_(chip) {
    // The colours are fixed when the chip is made, which is why a theme change has to rebuild the
    // chips.
    background_ = chip.active ? p.terminalBackground : p.raisedSurface;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 6, 4);
    row->setSpacing(6);
    if (chip.isTerminal) {
      auto* dot = new QLabel(this);
      QPixmap pixmap(kDot, kDot);
      pixmap.fill(Qt::transparent);
      QPainter painter(&pixmap);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(chip.connected ? p.connected : p.idleDot);
      painter.drawEllipse(0, 0, kDot, kDot);
      dot->setPixmap(pixmap);
      row->addWidget(dot);
    }
    auto* title = new ChipTitle(chip.title, this);
    corvanthel::shell::setTextStyle(title, corvanthel::shell::TextStyle::callout);
    corvanthel::shell::setTextColor(title, chip.active ? p.textPrimary : p.textMuted);
    row->addWidget(title, 1);
    close_ = new QToolButton(this);
    close_->setAutoRaise(true);
    close_->setIcon(
        corvanthel::widgets::tintedIcon(u"xmark", p.textFaint, 10, devicePixelRatioF()));
    close_->setIconSize(QSize(10, 10));
    close_->setToolTip(QObject::tr("Close"));
    row->addWidget(close_);
    setToolTip(chip.title);
    setCursor(Qt::PointingHandCursor);
  }

  QToolButton* closeButton() const { return close_; }
  std::function<void()> onSelect;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // Selects on the press, not the release. A left press on the close glyph is taken by the tool
    // button and does not arrive here, so closing a chip does not select it first.
    if (event->button() == Qt::LeftButton && onSelect) onSelect();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background_);
    painter.drawRoundedRect(rect(), 6, 6);
  }

 private:
  StripChip chip_;
  QColor background_;
  QToolButton* close_;
};

}  // namespace

// With natural widths 100, 60 and 200, small minimums and 240 pixels, the total of 360 is too
// much. In ascending order, 60 fits its share of 240 / 3 = 80 and leaves 180; 100 exceeds 180 / 2
// = 90, so the common width is 90 and the result is 90, 60, 90.
std::vector<int> fitChipWidths(const std::vector<ChipSpan>& chips, int available) {
  std::vector<int> widths;
  for (const ChipSpan& chip : chips) widths.push_back(chip.natural);
  const long total = std::accumulate(widths.begin(), widths.end(), 0L);
  if (total <= available) return widths;
  // The common width: the largest one that, taken off every wider chip, fits the row.
  std::vector<int> ascending = widths;
  std::sort(ascending.begin(), ascending.end());
  // A strip narrower than its margins and gaps passes a negative number. Taken as 0, it gives a
  // common width of 0, and the chips fall back to their minimums.
  int remaining = std::max(available, 0);
  int common = 0;
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    // Division rounds down, so spare pixels stay empty instead of overflowing: three chips of 100
    // in 200 pixels get 66 each and use 198.
    const int share = remaining / static_cast<int>(ascending.size() - i);
    if (ascending[i] > share) {
      common = share;
      break;
    }
    remaining -= ascending[i];
  }
  for (std::size_t i = 0; i < chips.size(); ++i) {
    // The minimum wins over the common width, so the sum can exceed the available width; the
    // natural width caps both.
    widths[i] = std::min(chips[i].natural, std::max(chips[i].minimum, common));
  }
  return widths;
}

void StripView::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), theme_.palette().raisedSurface);
}

StripView::StripView(corvanthel::shell::ThemeManager& theme, QWidget* parent)
    : QWidget(parent), theme_(theme) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  connect(&theme_, &corvanthel::shell::ThemeManager::currentChanged, this, &StripView::rebuild);
  rebuild();
}

void StripView::setChips(std::vector<StripChip> chips) {
  chips_ = std::move(chips);
  rebuild();
}

// Returns null for a reference that is not in the strip. The pointer is good only until the next
// rebuild.
QWidget* StripView::chipWidget(const StripRef& ref) const {
  for (std::size_t i = 0; i < chips_.size() && i < chipWidgets_.size(); ++i) {
    if (chips_[i].ref == ref) return chipWidgets_[i];
  }
  return nullptr;
}

QSize StripView::sizeHint() const {
  int width = 2 * kSideMargin;
  for (QWidget* chip : chipWidgets_) width += chip->sizeHint().width();
  if (!chipWidgets_.empty()) width += kGap * static_cast<int>(chipWidgets_.size() - 1);
  return {width, kTopMargin + chipHeight()};
}

// Only the margins: what the chips cannot have they give up themselves.
QSize StripView::minimumSizeHint() const { return {2 * kSideMargin, kTopMargin + chipHeight()}; }

void StripView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeChips();
}

// Gives 0 without chips, so an empty strip is just kTopMargin high.
int StripView::chipHeight() const {
  int height = 0;
  for (QWidget* chip : chipWidgets_) height = std::max(height, chip->sizeHint().height());
  return height;
}

void StripView::placeChips() {
  std::vector<ChipSpan> spans;
  for (QWidget* chip : chipWidgets_) {
    spans.push_back({chip->sizeHint().width(), chip->minimumSizeHint().width()});
  }
  const int gaps = spans.empty() ? 0 : kGap * static_cast<int>(spans.size() - 1);
  // Three chips in a strip 400 wide share 400 - 16 - 4 = 380 pixels.
  const std::vector<int> widths = fitChipWidths(spans, width() - 2 * kSideMargin - gaps);
  const int height = chipHeight();
  int x = kSideMargin;
  for (std::size_t i = 0; i < chipWidgets_.size(); ++i) {
    chipWidgets_[i]->setGeometry(x, kTopMargin, widths[i], height);
    x += widths[i] + kGap;
  }
}

void StripView::rebuild() {
  const corvanthel::shell::Palette& p = theme_.palette();
  update();
  for (QWidget* widget : chipWidgets_) {
    // A chip's click may lead the owner to call setChips while that chip's handler is still
    // running, so the old widgets are hidden at once but deleted later, from the event loop.
    widget->hide();
    widget->deleteLater();
  }
  chipWidgets_.clear();
  for (const StripChip& chip : chips_) {
    auto* widget = new Chip(chip, p, this);
    // The handlers keep their own copy, because the loop variable refers to an element of chips_
    // that the next setChips replaces.
    const StripRef ref = chip.ref;
    widget->onSelect = [this, ref] { emit selectRequested(ref); };
    connect(widget->closeButton(), &QToolButton::clicked, this,
            [this, ref] { emit closeRequested(ref); });
    chipWidgets_.push_back(widget);
  }
  // Placed before being shown, so that no chip appears at a default position. Children added to a
  // visible parent stay hidden until show is called.
  placeChips();
  for (QWidget* widget : chipWidgets_) widget->show();
  // The size hints depend on the chips, so the surrounding layout has to ask for them again.
  updateGeometry();
}

}  // namespace corvanthel::tabs
