#pragma once
// The copy-mode hint: a card over the bottom-right corner of a terminal that explains,
// while a full-screen program owns the terminal and the wheel cannot scroll back, how
// to reach GNU screen's own history. Its state lives in the tab's controller.

#include <QWidget>
#include <vector>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QPushButton;

namespace corvanthel::platform {
class Preferences;
}
namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::terminal {

class TerminalController;

struct KeyRow {
  const char* action;
  const char* keys;
};
// The nine rows of the card, in order, blanks as shown.
const std::vector<KeyRow>& copyModeKeyRows();

// The card itself.
class CopyModeHintView : public QWidget {
  Q_OBJECT

 public:
  CopyModeHintView(TerminalController& controller, corvanthel::shell::ThemeManager& theme,
                   platform::Preferences& prefs, QWidget* parent = nullptr);

  QPushButton* enterCopyModeButton() const { return enter_; }
  QPushButton* dontShowAgainButton() const { return never_; }
  QPushButton* dismissButton() const { return dismiss_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  TerminalController& controller_;
  QColor surface_;
  QColor outline_;
  QPushButton* enter_ = nullptr;
  QPushButton* never_ = nullptr;
  QPushButton* dismiss_ = nullptr;
};

// Lays the card over a terminal view (its parent) at the bottom-right corner while the
// controller's hint is visible, fading it in and out.
class CopyModeHintOverlay : public QWidget {
  Q_OBJECT

 public:
  CopyModeHintOverlay(TerminalController& controller, corvanthel::shell::ThemeManager& theme,
                      platform::Preferences& prefs, QWidget* terminalView);
  ~CopyModeHintOverlay() override;

  CopyModeHintView* card() const { return card_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void follow(bool visible);
  void place();

  TerminalController& controller_;
  CopyModeHintView* card_;
  QGraphicsOpacityEffect* opacity_;
  QPropertyAnimation* fade_;
};

}  // namespace corvanthel::terminal
