#pragma once
// The status bar along the bottom of the main window: the active terminal's dot and
// state, or the host and key counts; the running tunnels; the auto-lock time.

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::main_window {

struct StatusBarState {
  struct Terminal {
    bool connected = false;
    QString title;
  };
  std::optional<Terminal> activeTerminal;
  qsizetype hosts = 0;
  qsizetype keys = 0;
  int activeTunnels = 0;
  std::optional<int> secondsUntilAutoLock;
};

class StatusBarView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 26;

  explicit StatusBarView(corvanthel::shell::ThemeManager& theme, QWidget* parent = nullptr);
  void setState(const StatusBarState& state);
  const StatusBarState& state() const { return state_; }

  QLabel* leftText() const { return left_; }
  QLabel* dot() const { return dot_; }
  QLabel* tunnelText() const { return tunnels_; }
  QLabel* autoLockText() const { return autoLock_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyTheme();

  corvanthel::shell::ThemeManager& theme_;
  StatusBarState state_;
  QLabel* dot_;
  QLabel* left_;
  QLabel* tunnelSymbol_;
  QLabel* tunnels_;
  QLabel* separator_;
  QLabel* lockSymbol_;
  QLabel* autoLock_;
};

}  // namespace corvanthel::main_window
