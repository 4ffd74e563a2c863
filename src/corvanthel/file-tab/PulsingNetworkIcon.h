#pragma once
// The "network" symbol of a pane's connecting card, pulsing between a starting opacity
// and full opacity (0.9 s each way) for as long as it is on screen.

#include <QPropertyAnimation>
#include <QWidget>

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::file_tab {

class PulsingNetworkIcon : public QWidget {
  Q_OBJECT
  Q_PROPERTY(qreal phase READ phase WRITE setPhase)

 public:
  static constexpr int kSize = 26;
  static constexpr int kHalfPeriodMs = 900;

  PulsingNetworkIcon(qreal startOpacity, shell::ThemeManager& theme, QWidget* parent = nullptr);

  qreal opacity() const;
  // Where in one pulse (up and back down) the symbol is, from 0 to 1.
  qreal phase() const { return phase_; }
  void setPhase(qreal phase);
  bool isPulsing() const { return pulse_.state() == QAbstractAnimation::Running; }
  QSize sizeHint() const override { return {kSize, kSize}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  shell::ThemeManager& theme_;
  qreal start_;
  qreal phase_ = 0;
  QPropertyAnimation pulse_;
};

}  // namespace corvanthel::file_tab
