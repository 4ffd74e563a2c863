/*
 * Paints sidebar rows and runs the inline rename field from the data a SidebarModel gives for each
 * index. Painting moves from left to right with a running edge, while the count or symbol is
 * placed from the right and limits the title. The same offsets are used again to place the rename
 * field and to find the warning symbol under the mouse, so a change to the layout in paint must be
 * carried into nameOffset as well. A finished name goes back through the model's setData.
 */
#include "corvanthel/sidebar/SidebarRowDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/PlainToolTip.h"
#include "corvanthel/sidebar/SidebarModel.h"
#include "corvanthel/sidebar/SidebarSymbols.h"

namespace corvanthel::sidebar {

namespace {

constexpr int kSpacing = 8;
constexpr int kTrailing = 10;
constexpr int kSymbolSize = 12;
constexpr int kChevronWidth = 10;

QFont captionFont(bool semibold = false) {
  QFont font = QApplication::font();
  // Two points below the application font but never under 6: 10 gives 8, 7 gives 6. A font sized
  // in pixels reports -1 and also ends at 6.
  font.setPointSizeF(std::max(6.0, font.pointSizeF() - 2));
  if (semibold) font.setWeight(QFont::DemiBold);
  return font;
}

RowKind kindOf(const QModelIndex& index) {
  return static_cast<RowKind>(index.data(SidebarModel::kindRole).toInt());
}

void drawSymbol(QPainter* p, Symbol symbol, const QColor& color, const QRect& box, int size) {
  // The device pixel ratio is passed along so that the symbol can be made for the density of the
  // screen it is drawn on.
  const QPixmap pixmap = tintedSymbol(symbol, color, size, p->device()->devicePixelRatioF());
  if (pixmap.isNull()) return;
  // Centres the symbol in its box: 12 pixels in a box 28 high leave 8 above.
  const QRect target(box.left() + (box.width() - size) / 2, box.top() + (box.height() - size) / 2,
                     size, size);
  p->drawPixmap(target, pixmap);
}

// Where the count of a vault or group row is drawn, at the trailing edge.
QRect countBox(const QRect& row, qlonglong count) {
  // QRect::right() is the last pixel inside. For a row ending at pixel 195 and a count 14 wide,
  // the box starts at 195 - 10 - 14 = 171.
  const int width = QFontMetrics(captionFont()).horizontalAdvance(QString::number(count));
  return QRect(row.right() - kTrailing - width, row.top(), width, row.height());
}

// Draws the count at the trailing edge and returns the left edge it leaves free.
int drawCount(QPainter* p, const QRect& row, qlonglong count, const QColor& color) {
  const QRect box = countBox(row, count);
  p->setFont(captionFont());
  p->setPen(color);
  p->drawText(box, Qt::AlignVCenter | Qt::AlignRight, QString::number(count));
  // A box starting at 171 leaves the title the space up to 163.
  return box.left() - kSpacing;
}

void drawTitle(QPainter* p, const QRect& box, const QString& title, const QColor& color) {
  p->setFont(QApplication::font());
  p->setPen(color);
  // Measured with the font just set on the painter; another font would cut the title at the wrong
  // place.
  const QString elided = QFontMetrics(p->font()).elidedText(title, Qt::ElideRight, box.width());
  p->drawText(box, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, elided);
}

}  // namespace

SidebarRowDelegate::SidebarRowDelegate(corvanthel::shell::ThemeManager& theme,
                                       std::function<void(const QString&)> typed, QObject* parent)
    : QStyledItemDelegate(parent), theme_(theme), typed_(std::move(typed)) {}

// A vault starts at 8. Other rows start at 16 plus 14 for each level, so level 0 gives 16 and
// level 2 gives 44.
int SidebarRowDelegate::leadingPadding(const QModelIndex& index) {
  if (kindOf(index) == RowKind::vault) return 8;
  return 16 + 14 * index.data(SidebarModel::levelRole).toInt();
}

// Expects the row already inset as in paint; helpEvent passes the same inset, so the hit area
// matches what was drawn.
QRect SidebarRowDelegate::trailingSymbolRect(const QRect& row) {
  return QRect(row.right() - kTrailing - kSymbolSize, row.top(), kSymbolSize, row.height());
}

QSize SidebarRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return QSize(option.rect.width(), kRowHeight);
}

void SidebarRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  const corvanthel::shell::Palette& colors = theme_.palette();
  // The inset leaves two pixels between the highlights of neighbouring rows. Leading offsets are
  // still counted from option.rect, not from this smaller rectangle.
  const QRect row = option.rect.adjusted(4, 1, -4, -1);
  // The view uses one painter for many rows, so pen, brush and font changes must not leak into the
  // next.
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  if (option.state & QStyle::State_Selected) {
    p->setPen(Qt::NoPen);
    QColor selected = colors.accent;
    selected.setAlphaF(0.2f);
    p->setBrush(selected);
    p->drawRoundedRect(row, 6, 6);
  }

  const RowKind kind = kindOf(index);
  const QString title = index.data(Qt::DisplayRole).toString();
  // From here on x is the left edge of the next element; each one drawn moves it on by its width
  // and a gap.
  int x = option.rect.left() + leadingPadding(index);
  if (kind == RowKind::host) {
    p->setPen(Qt::NoPen);
    p->setBrush(colors.idleDot);
    p->drawEllipse(QRectF(x, row.center().y() - 3.0, 7, 7));
    // At level 1 the dot starts at 30 and the title at 30 + 7 + 8 = 45.
    x += 7 + kSpacing;
    const QString warning = index.data(SidebarModel::warningRole).toString();
    const QRect symbolBox = trailingSymbolRect(row);
    if (warning.isEmpty()) {
      // The model hands out the kind as its stored text, so it is parsed back here; text that does
      // not parse falls back to the ssh symbol.
      const auto connType =
          vault_core::parse<vault_core::ConnType>(index.data(SidebarModel::connTypeRole).toString().toStdString());
      drawSymbol(p, symbolFor(connType.value_or(vault_core::ConnType::ssh)), colors.textFaint, symbolBox,
                 kSymbolSize);
    } else {
      // The warning takes the place of the kind symbol in the same box, so the title's width does
      // not change.
      drawSymbol(p, Symbol::warning, colors.dangerText, symbolBox, kSymbolSize);
    }
    drawTitle(p, QRect(x, row.top(), symbolBox.left() - kSpacing - x, row.height()), title,
              colors.textSecondary);
  } else {
    const bool collapsed = index.data(SidebarModel::collapsedRole).toBool();
    drawSymbol(p, collapsed ? Symbol::chevronRight : Symbol::chevronDown, colors.textFaint,
               QRect(x, row.top(), kChevronWidth, row.height()), kChevronWidth);
    x += kChevronWidth + kSpacing;
    if (kind == RowKind::vault) {
      const QString tag = index.data(SidebarModel::vaultColorRole).toString();
      p->setPen(Qt::NoPen);
      p->setBrush(theme_.vaultTagColor(tag.toStdString()));
      p->drawRoundedRect(QRectF(x, row.center().y() - 3.5, 8, 8), 3, 3);
      // For a vault the chevron starts at 8, the tag at 26 and the title at 42.
      x += 8 + kSpacing;
    } else {
      drawSymbol(p, Symbol::folder, colors.textSecondary,
                 QRect(x, row.top(), kSymbolSize, row.height()), kSymbolSize);
      x += kSymbolSize + kSpacing;
    }
    // The count goes first because its width decides how much room the title has.
    const int countLeft =
        drawCount(p, row, index.data(SidebarModel::countRole).toLongLong(), colors.textFaint);
    drawTitle(p, QRect(x, row.top(), countLeft - x, row.height()), title,
              kind == RowKind::vault ? colors.textPrimary : colors.textSecondary);
  }

  // Drawn last, so the outline lies over the row's content. A pen 2 wide reaches 1 pixel to either
  // side of its path, and the inset of 1 keeps it inside the row.
  if (index.data(SidebarModel::dropHoverRole).toBool()) {
    p->setPen(QPen(colors.accentLight, 2));
    p->setBrush(Qt::NoBrush);
    p->drawRoundedRect(QRectF(row).adjusted(1, 1, -1, -1), 6, 6);
  }
  p->restore();
}

namespace {
// Where the name starts: after the dot of a host row, after chevron and tag or folder.
int nameOffset(const QModelIndex& index) {
  // Must equal the steps x takes in paint: 15 for a host, 34 for a vault, 38 for a group. A
  // vault's 8 of padding plus 34 gives the 42 where its title is drawn.
  if (kindOf(index) == RowKind::host) return 7 + kSpacing;
  return kChevronWidth + kSpacing + (kindOf(index) == RowKind::vault ? 8 : kSymbolSize) + kSpacing;
}
}  // namespace

QWidget* SidebarRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                          const QModelIndex&) const {
  auto* field = new QLineEdit(parent);
  field->setFrame(false);
  field->setPlaceholderText(QString());
  const corvanthel::shell::Palette& colors = theme_.palette();
  field->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3;"
                                      " border-radius: 4px; padding: 0 3px; }")
                           .arg(colors.textPrimary.name(), colors.fieldBackground.name(),
                                colors.accentLight.name()));
  // textEdited fires for typing but not for setText, so filling the field in setEditorData does
  // not call `typed_`. With the field as context, the connection ends when the field goes.
  if (typed_) connect(field, &QLineEdit::textEdited, field, typed_);
  return field;
}

void SidebarRowDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* field = static_cast<QLineEdit*>(editor);
  // EditRole gives the model's edit text, which lets a half-typed name return when a reload opens
  // the field anew.
  field->setText(index.data(Qt::EditRole).toString());
  // The view selects the whole text once the field is open; the caret goes after the
  // last character with nothing selected, on the next turn of the event loop.
  QTimer::singleShot(0, field, [field] { field->end(false); });
}

void SidebarRowDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                      const QModelIndex& index) const {
  // SidebarModel answers this with renameSubmitted and leaves the row's title as it is.
  model->setData(index, static_cast<QLineEdit*>(editor)->text(), Qt::EditRole);
}

void SidebarRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const {
  const QRect row = option.rect.adjusted(4, 2, -4, -2);
  // The 4 taken off are the field's 1 pixel border and 3 pixels of padding, so the typed name
  // starts about where the title was painted.
  const int left = option.rect.left() + leadingPadding(index) + nameOffset(index) - 4;
  // A group's field ends before its count, which stays in view while the name is typed.
  const int right = kindOf(index) == RowKind::host
                        ? row.right() - kTrailing
                        : countBox(option.rect.adjusted(4, 1, -4, -1),
                                   index.data(SidebarModel::countRole).toLongLong())
                                  .left() -
                              kSpacing;
  // A host's field runs to the trailing margin and so covers its symbol while it is open.
  editor->setGeometry(QRect(left, row.top(), right - left, row.height()));
}

bool SidebarRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
  const QString warning = index.data(SidebarModel::warningRole).toString();
  // Only the warning symbol, widened by 3 pixels on each side to be easier to hit, shows the
  // warning. In an item spanning pixels 0 to 199 the symbol covers 173 to 184, so 170 to 187
  // count.
  if (event->type() == QEvent::ToolTip && !warning.isEmpty() &&
      trailingSymbolRect(option.rect.adjusted(4, 1, -4, -1))
          .adjusted(-3, 0, 3, 0)
          .contains(event->pos())) {
    // The warning names an identity the user typed: shown as it stands, never as markup.
    QToolTip::showText(event->globalPos(), widgets::plainToolTip(warning), view);
    // Stops the base class from showing the row's ordinary tooltip instead; everywhere else on the
    // row that one applies.
    return true;
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace corvanthel::sidebar
