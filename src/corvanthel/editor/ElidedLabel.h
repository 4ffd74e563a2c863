#pragma once
// A one-line plain-text label that keeps the start and end of its text and loses the
// middle when it is too narrow.

#include <QLabel>

namespace corvanthel::editor {

class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);
  const QString& fullText() const { return full_; }
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elide();
  QString full_;
};

}  // namespace corvanthel::editor
