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
constexpr double kSmallestScale = 0.6;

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

FunctionChip::FunctionChip(shell::ThemeManager& theme, QWidget* parent)
    : QAbstractButton(parent), theme_(theme) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void FunctionChip::setState(const ChipState& state) {
  if (state == state_) return;
  state_ = state;
  setEnabled(state.enabled);
  setToolTip(state.toolTip());
  setAccessibleName(state.title);
  update();
}

QSize FunctionChip::sizeHint() const {
  const QFontMetrics title(font());
  const QFontMetrics hint(hintFont());
  const int width = kIconSize + kGap + title.horizontalAdvance(state_.title) + kGap +
                    hint.horizontalAdvance(state_.hint) + 12;
  return {width, std::max(title.height(), kIconSize) + 18};
}

QSize FunctionChip::minimumSizeHint() const { return {40, sizeHint().height()}; }

void FunctionChip::paintEvent(QPaintEvent*) {
  const shell::Palette& p = theme_.palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
  QColor fill = p.terminalBackground;
  if (isEnabled() && isDown()) fill = p.selectionBackground;
  painter.fillPath(shape, fill);

  // The content at its natural size, scaled down to fit (not below 60 %), centred.
  const QFontMetrics titleMetrics(font());
  const QFont hint = hintFont();
  const QFontMetrics hintMetrics(hint);
  const int titleWidth = titleMetrics.horizontalAdvance(state_.title);
  const int hintWidth = hintMetrics.horizontalAdvance(state_.hint);
  const int natural = kIconSize + kGap + titleWidth + kGap + hintWidth;
  const int room = std::max(width() - 12, 1);
  const double scale = std::clamp(static_cast<double>(room) / natural, kSmallestScale, 1.0);
  painter.save();
  painter.translate(width() / 2.0, height() / 2.0);
  painter.scale(scale, scale);
  const double left = -std::min<double>(natural, room / scale) / 2.0;
  painter.setClipRect(QRectF(left, -height() / scale / 2, room / scale, height() / scale));
  const QColor content = isEnabled() ? p.textSecondary : p.textFaint;
  double x = left;
  const QPixmap symbol = widgets::tintedSymbol(state_.symbol, content, kIconSize, devicePixelRatioF());
  painter.drawPixmap(QPointF(x, -kIconSize / 2.0), symbol);
  x += kIconSize + kGap;
  painter.setFont(font());
  painter.setPen(content);
  const int titleRoom = static_cast<int>(room / scale - (x - left) - kGap - hintWidth);
  // Cut only what does not fit at the smallest scale (the widths are rounded, so a title
  // that fits exactly stays whole).
  const QString title = titleRoom + 1 >= titleWidth
                            ? state_.title
                            : titleMetrics.elidedText(state_.title, Qt::ElideRight, std::max(titleRoom, 0));
  painter.drawText(QRectF(x, -titleMetrics.height() / 2.0, titleWidth, titleMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, title);
  x += (titleRoom + 1 >= titleWidth ? titleWidth : std::max(titleRoom, 0)) + kGap;
  painter.setFont(hint);
  painter.setPen(p.textFaint);
  painter.drawText(QRectF(x, -hintMetrics.height() / 2.0, hintWidth, hintMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, state_.hint);
  painter.restore();
}

FunctionRowView::FunctionRowView(file_pane::PaneModel& left, file_pane::PaneModel& right,
                                 shell::ThemeManager& theme, QWidget* parent)
    : QWidget(parent), left_(left), right_(right), theme_(theme) {
  setObjectName(QStringLiteral("functionRow"));
  setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 7, 10, 7);
  row->setSpacing(6);
  for (std::size_t i = 0; i < chips_.size(); ++i) {
    auto* chip = new FunctionChip(theme_, this);
    chips_[i] = chip;
    row->addWidget(chip, 1);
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

void FunctionRowView::refresh() {
  const auto states = leftActive_ ? functionChips(functionRowInputs(left_, right_))
                                  : functionChips(functionRowInputs(right_, left_));
  for (std::size_t i = 0; i < chips_.size(); ++i) chips_[i]->setState(states[i]);
}

void FunctionRowView::applyTheme() {
  setStyleSheet(QStringLiteral("#functionRow { background: %1; }")
                    .arg(theme_.palette().raisedSurface.name()));
  for (FunctionChip* chip : chips_) chip->update();
}

}  // namespace corvanthel::file_ops
