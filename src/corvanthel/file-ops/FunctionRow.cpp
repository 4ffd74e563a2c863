/*
 * Shows a row of action buttons whose titles, symbols and enabled state follow the two panes. A
 * pane signal leads to refresh(), which gathers plain inputs from the models, has functionChips()
 * turn them into seven chip states and hands these out by position. refit() then measures the
 * chips' contents and gives them one common scale, so it must run after the states are set and
 * again when the width changes. A click goes out as actionRequested() with the chip's current
 * action; the row carries out nothing itself.
 */
#include "corvanthel/file-ops/FunctionRow.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/IconTable.h"

namespace corvanthel::file_ops {

using file_pane::PaneAction;

namespace {

constexpr int kIconSize = 16;
constexpr int kGap = 6;
constexpr int kSidePadding = 6;
constexpr int kTopPadding = 9;
// refit() counts the side padding and the chip spacing again when it works out a chip's width, so
// the layout must use the same constants.
constexpr int kRowSidePadding = 10;
constexpr int kRowTopPadding = 7;
constexpr int kChipSpacing = 6;

QString keyText(QKeyCombination keys) {
  return QKeySequence(keys).toString(QKeySequence::NativeText);
}

QFont hintFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(shell::styledFont(shell::TextStyle::callout).pointSizeF());
  font.setWeight(QFont::Medium);
  return font;
}

}  // namespace

// The provider is tested before isLocal(), so a pane without one counts as not remote. Selection
// and capabilities come from the active pane alone, because the actions start there.
FunctionRowInputs functionRowInputs(const file_pane::PaneModel& active,
                                    const file_pane::PaneModel& other) {
  FunctionRowInputs inputs;
  inputs.activeHasProvider = active.provider() != nullptr;
  inputs.otherHasProvider = other.provider() != nullptr;
  inputs.activeRemote = active.provider() && !active.isLocal();
  inputs.otherRemote = other.provider() && !other.isLocal();
  inputs.multipleSelected = active.selection().size() > 1;
  inputs.capabilities = active.capabilities();
  return inputs;
}

// The order here is the order on screen. From a local to a remote pane the copy chip reads Upload,
// the other way Download, and between two of a kind Copy; its action stays PaneAction::copy
// throughout. An active remote pane beside an empty one also reads Download, but the chip is
// disabled because `both` is false.
std::array<ChipState, 7> functionChips(const FunctionRowInputs& in) {
  const QString all = in.multipleSelected ? QStringLiteral(" All") : QString();
  QString transfer = QObject::tr("Copy");
  QString transferSymbol = QStringLiteral("doc.on.doc");
  if (!in.activeRemote && in.otherRemote) {
    transfer = QObject::tr("Upload");
    transferSymbol = QStringLiteral("arrow.up");
  } else if (in.activeRemote && !in.otherRemote) {
    transfer = QObject::tr("Download");
    transferSymbol = QStringLiteral("arrow.down");
  }
  const bool here = in.activeHasProvider;
  const bool both = here && in.otherHasProvider;
  const auto& caps = in.capabilities;
  // Move takes the entries away from the active pane, so unlike copy it also needs that pane's
  // right to delete.
  return {{
      {PaneAction::view, QObject::tr("View"), QStringLiteral("eye"), keyText(Qt::CTRL | Qt::Key_Y),
       here},
      {PaneAction::edit, QObject::tr("Edit"), QStringLiteral("pencil"),
       keyText(Qt::CTRL | Qt::Key_Enter), here},
      {PaneAction::copy, transfer + all, transferSymbol, keyText(Qt::CTRL | Qt::Key_D), both},
      {PaneAction::move, QObject::tr("Move") + all, QStringLiteral("scissors"),
       keyText(Qt::CTRL | Qt::SHIFT | Qt::Key_D), both && caps.canDelete},
      {PaneAction::newFolder, QObject::tr("New Folder"), QStringLiteral("folder.badge.plus"),
       keyText(Qt::CTRL | Qt::SHIFT | Qt::Key_N), here && caps.canCreateDirectory},
      {PaneAction::remove, QObject::tr("Delete") + all, QStringLiteral("trash"),
       keyText(Qt::CTRL | Qt::Key_Backspace), here && caps.canDelete},
      {PaneAction::reset, QObject::tr("Reset"), QStringLiteral("arrow.counterclockwise"),
       keyText(Qt::CTRL | Qt::Key_R), here},
  }};
}

// One scale serves all chips, set by the widest content and never above 1. With a room of 100, a
// chip of 90 plus a 54 hint needs 90 + 6 + 54 = 150, so the scale is 0.67. If that is below
// kSmallestChipScale, the hints go and the scale is worked out again: 100 / 90 is capped at 1.
// Should even that be too small, the smallest scale applies and paintEvent() cuts the title.
ChipFit fitChips(const std::vector<ChipContent>& chips, int room) {
  // The scale at which the widest content (relative to the room) just fits.
  auto scaleFor = [&](bool hints) {
    double scale = 1;
    for (const ChipContent& chip : chips) {
      const int natural = chip.withoutHint + (hints ? kGap + chip.hint : 0);
      if (natural > 0) scale = std::min(scale, static_cast<double>(room) / natural);
    }
    return scale;
  };
  const double withHints = scaleFor(true);
  if (withHints >= kSmallestChipScale) return {withHints, true};
  return {std::max(scaleFor(false), kSmallestChipScale), false};
}

FunctionChip::FunctionChip(shell::ThemeManager& theme, QWidget* parent)
    : QAbstractButton(parent), theme_(theme) {
  setCursor(Qt::PointingHandCursor);
  // Without focus on click, the keyboard stays where it was when a chip is pressed.
  setFocusPolicy(Qt::NoFocus);
  // The horizontal hint is ignored, so the layout's equal stretch alone sets the width and a long
  // title does not widen its chip.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void FunctionChip::setState(const ChipState& state) {
  // refresh() runs at each pane signal, so an unchanged state ends here without a repaint.
  if (state == state_) return;
  state_ = state;
  setEnabled(state.enabled);
  setToolTip(state.toolTip());
  setAccessibleName(state.title);
  update();
}

void FunctionChip::setFit(const ChipFit& fit) {
  if (fit == fit_) return;
  fit_ = fit;
  update();
}

// Widths at scale 1. The gap before the hint is not included, so callers add kGap when they show
// hints.
ChipContent FunctionChip::content() const {
  return {kIconSize + kGap + QFontMetrics(font()).horizontalAdvance(state_.title),
          QFontMetrics(hintFont()).horizontalAdvance(state_.hint)};
}

// At least 1, so that a chip narrower than its padding still gives a positive room.
int FunctionChip::room() const { return std::max(width() - 2 * kSidePadding, 1); }

bool FunctionChip::titleFits() const {
  const ChipContent natural = content();
  const int needed = natural.withoutHint + (fit_.hints ? kGap + natural.hint : 0);
  // Widths are whole pixels; a content that fits to the pixel stays whole.
  return needed * fit_.scale <= room() + 1;
}

QSize FunctionChip::sizeHint() const {
  const ChipContent natural = content();
  const int width = natural.withoutHint + kGap + natural.hint + 2 * kSidePadding;
  return {width, std::max(QFontMetrics(font()).height(), kIconSize) + 2 * kTopPadding};
}

QSize FunctionChip::minimumSizeHint() const { return {40, sizeHint().height()}; }

void FunctionChip::paintEvent(QPaintEvent*) {
  const shell::Palette& p = theme_.palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  // The half pixel inset keeps the antialiased edge inside the widget.
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
  QColor fill = p.terminalBackground;
  if (isEnabled() && isDown()) fill = p.selectionBackground;
  painter.fillPath(shape, fill);

  // The content at the row's scale, centred; only a title that does not fit even then
  // is cut.
  const QFontMetrics titleMetrics(font());
  const QFont hint = hintFont();
  const QFontMetrics hintMetrics(hint);
  const ChipContent natural = content();
  const int hintPart = fit_.hints ? kGap + natural.hint : 0;
  const double scale = fit_.scale;
  // The painter is scaled below, so the room is converted to unscaled units first: 64 pixels at a
  // scale of 0.8 hold 80 units of content.
  const double room = this->room() / scale;
  const double shown = std::min<double>(natural.withoutHint + hintPart, room);
  painter.save();
  // The origin moves to the chip's centre before scaling, so the content shrinks around the middle
  // and the positions below run from -shown / 2.
  painter.translate(width() / 2.0, height() / 2.0);
  painter.scale(scale, scale);
  const double left = -shown / 2.0;
  painter.setClipRect(QRectF(left, -height() / scale / 2, room, height() / scale));
  const QColor color = isEnabled() ? p.textSecondary : p.textFaint;
  double x = left;
  const QPixmap symbol = widgets::tintedSymbol(state_.symbol, color, kIconSize, devicePixelRatioF());
  painter.drawPixmap(QPointF(x, -kIconSize / 2.0), symbol);
  x += kIconSize + kGap;
  const int titleWidth = natural.withoutHint - kIconSize - kGap;
  // The cast drops fractions, so the next line allows one unit before it calls a title cut. With
  // 80 units shown, no hints and a title 68 wide, 80 - 22 = 58 units remain and the title is
  // elided to that.
  const int titleRoom = static_cast<int>(shown - (kIconSize + kGap) - hintPart);
  const bool whole = titleRoom + 1 >= titleWidth;
  const QString title =
      whole ? state_.title : titleMetrics.elidedText(state_.title, Qt::ElideRight, std::max(titleRoom, 0));
  painter.setFont(font());
  painter.setPen(color);
  painter.drawText(QRectF(x, -titleMetrics.height() / 2.0, titleWidth, titleMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, title);
  if (fit_.hints) {
    // After a cut title the hint starts where the title's room ends, not at its natural width.
    x += (whole ? titleWidth : std::max(titleRoom, 0)) + kGap;
    painter.setFont(hint);
    painter.setPen(p.textFaint);
    painter.drawText(QRectF(x, -hintMetrics.height() / 2.0, natural.hint, hintMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, state_.hint);
  }
  painter.restore();
}

FunctionRowView::FunctionRowView(file_pane::PaneModel& left, file_pane::PaneModel& right,
                                 shell::ThemeManager& theme, QWidget* parent)
    : QWidget(parent), left_(left), right_(right), theme_(theme) {
  setObjectName(QStringLiteral("functionRow"));
  setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kRowSidePadding, kRowTopPadding, kRowSidePadding, kRowTopPadding);
  row->setSpacing(kChipSpacing);
  for (std::size_t i = 0; i < chips_.size(); ++i) {
    auto* chip = new FunctionChip(theme_, this);
    chips_[i] = chip;
    row->addWidget(chip, 1);
    // The action is read at the click, from the state the chip then holds.
    connect(chip, &QAbstractButton::clicked, this,
            [this, chip] { emit actionRequested(chip->state().action); });
  }
  watch(left_);
  watch(right_);
  connect(&theme_, &shell::ThemeManager::currentChanged, this, &FunctionRowView::applyTheme);
  applyTheme();
  refresh();
}

void FunctionRowView::watch(file_pane::PaneModel& pane) {
  connect(&pane, &file_pane::PaneModel::providerChanged, this, &FunctionRowView::refresh);
  connect(&pane, &file_pane::PaneModel::selectionChanged, this, &FunctionRowView::refresh);
  connect(&pane, &file_pane::PaneModel::pathChanged, this, &FunctionRowView::refresh);
}

void FunctionRowView::setLeftActive(bool leftActive) {
  if (leftActive == leftActive_) return;
  leftActive_ = leftActive;
  refresh();
}

FunctionChip* FunctionRowView::chip(PaneAction action) const {
  for (FunctionChip* chip : chips_)
    if (chip->state().action == action) return chip;
  return nullptr;
}

// The active pane goes first, as the source of the actions, so switching panes swaps the arguments
// and can turn Upload into Download.
void FunctionRowView::refresh() {
  const auto states = leftActive_ ? functionChips(functionRowInputs(left_, right_))
                                  : functionChips(functionRowInputs(right_, left_));
  for (std::size_t i = 0; i < chips_.size(); ++i) chips_[i]->setState(states[i]);
  refit();
}

void FunctionRowView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  refit();
}

// The chips share the row equally, so the room of one follows from the row's width.
void FunctionRowView::refit() {
  const int count = static_cast<int>(chips_.size());
  // A row 800 wide gives (800 - 20 - 36) / 7 = 106 per chip, and 94 inside its padding. The
  // division rounds down, so the scale is not worked out for more room than a chip has.
  const int chipWidth = (width() - 2 * kRowSidePadding - (count - 1) * kChipSpacing) / count;
  std::vector<ChipContent> contents;
  for (const FunctionChip* chip : chips_) contents.push_back(chip->content());
  fit_ = fitChips(contents, std::max(chipWidth - 2 * kSidePadding, 1));
  for (FunctionChip* chip : chips_) chip->setFit(fit_);
}

void FunctionRowView::applyTheme() {
  setStyleSheet(QStringLiteral("#functionRow { background: %1; }")
                    .arg(theme_.palette().raisedSurface.name()));
  // The chips read the palette while painting, so a repaint is enough for them.
  for (FunctionChip* chip : chips_) chip->update();
}

}  // namespace corvanthel::file_ops
