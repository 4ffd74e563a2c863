#pragma once
// A small indeterminate busy indicator: an arc that turns while the widget is shown.

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace corvanthel::widgets {

class BusySpinner : public QWidget {
  Q_OBJECT

 public:
  explicit BusySpinner(int size = 14, QWidget* parent = nullptr);

  void setColor(const QColor& color);
  // Whether the arc is turning (only while shown, so a hidden one costs nothing).
  bool isTurning() const { return timer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer timer_;
  QColor color_;
  int angle_ = 0;
};

}  // namespace corvanthel::widgets
