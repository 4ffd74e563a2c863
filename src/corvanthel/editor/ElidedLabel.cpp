/*
 * Keeps the whole text in full_ and shows a shortened copy, cut afresh on each resize, so a wider
 * label gets its middle back.
 */
#include "corvanthel/editor/ElidedLabel.h"

namespace corvanthel::editor {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), full_(text) {
  setTextFormat(Qt::PlainText);  // file and host names
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  elide();
}

// Zero width lets a layout shrink the label below its text.
QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ElidedLabel::elide() {
  setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(0, width())));
}

}  // namespace corvanthel::editor
