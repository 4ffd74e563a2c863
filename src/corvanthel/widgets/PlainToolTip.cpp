/*
 * Converts plain text to escaped markup for a tooltip, and a tooltip back to the text it displays.
 */
#include "corvanthel/widgets/PlainToolTip.h"

#include <QTextDocument>

namespace corvanthel::widgets {

QString plainToolTip(const QString& text) {
  // Converting an empty string would return bare paragraph tags, which are no longer empty.
  if (text.isEmpty()) return text;
  return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QString shownToolTipText(const QString& toolTip) {
  if (!Qt::mightBeRichText(toolTip)) return toolTip;
  QTextDocument document;
  document.setHtml(toolTip);
  return document.toPlainText();
}

}  // namespace corvanthel::widgets
