/*
 * Words the place a pane sheet acts on, then fits that text into a one-line caption label of a
 * given pixel width.
 */
#include "corvanthel/file-ops/SheetPlace.h"

#include <QFontMetrics>
#include <QLabel>

#include "corvanthel/file-ops/OpsTexts.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/widgets/PlainToolTip.h"

namespace corvanthel::file_ops {

// One arg call fills both places, so a folder named "%2" stays literal instead of taking the
// side's text.
QString createsInText(std::string_view folder, const QString& side) {
  return QObject::tr("In %1 on %2").arg(shownName(folder), side);
}

QString actsOnText(std::string_view path, const QString& side) {
  return QObject::tr("%1 on %2").arg(shownName(path), side);
}

QLabel* sheetPlaceLine(const QString& text, int width, const shell::Palette& palette,
                       QWidget* parent) {
  auto* line = shell::styledLabel(QString(), shell::TextStyle::caption, parent);
  line->setTextFormat(Qt::PlainText);  // file and host names come from outside
  // Measured with the label's own font, so the caption style must already be applied.
  line->setText(QFontMetrics(line->font()).elidedText(text, Qt::ElideMiddle, width));
  line->setToolTip(widgets::plainToolTip(text));
  // Without this, a screen reader would read the shortened text.
  line->setAccessibleName(text);
  shell::setTextColor(line, palette.textSecondary);
  return line;
}

}  // namespace corvanthel::file_ops
