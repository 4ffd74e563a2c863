#pragma once
// What a pane without a working connection shows over its view, and the card of the two
// faces that are cards: "Connecting to …" with the pulsing network symbol and a small
// busy indicator, and the failed card with the warning symbol, the failure and its reason
// (what the server or the network said), the way to the console, where the attempt wrote
// its lines, and the ways on ("Try Again" for a pane that knows its host, "Choose
// Connection").

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvanthel::shell {
class ThemeManager;
}
namespace corvanthel::widgets {
class BusySpinner;
}

namespace corvanthel::file_tab {

class PulsingNetworkIcon;

enum class PaneFace { none, connecting, failed, chooser };

// Connecting wins over failed, failed over the chooser of a pane without a provider.
PaneFace paneFace(const std::optional<QString>& connectingLabel,
                  const std::optional<QString>& failedMessage, bool hasProvider);
QString connectingText(const QString& label);

class PaneCard : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kConnectingWidth = 220;
  static constexpr int kConnectingHeight = 140;
  static constexpr int kFailedWidth = 240;
  static constexpr int kFailedHeight = 160;
  static constexpr qreal kPulseStart = 0.4;
  static constexpr int kWarningSize = 28;

  PaneCard(shell::ThemeManager& theme, QWidget* parent = nullptr);

  void showConnecting(const QString& label);
  // `reason`: empty when none is known. `canRetry`: the pane remembers the host it was on.
  void showFailed(const QString& message, const QString& reason, bool canRetry);
  PaneFace face() const { return face_; }

  QLabel* text() const { return text_; }
  QLabel* reason() const { return reason_; }
  PulsingNetworkIcon* pulse() const { return pulse_; }
  widgets::BusySpinner* spinner() const { return spinner_; }
  QLabel* warning() const { return warning_; }
  QPushButton* retryButton() const { return retry_; }
  QPushButton* chooseButton() const { return choose_; }
  QPushButton* consoleButton() const { return console_; }

 signals:
  void retryRequested();
  void chooseRequested();
  void consoleRequested();

 private:
  void fit();
  void applyTheme();

  shell::ThemeManager& theme_;
  PaneFace face_ = PaneFace::none;
  QVBoxLayout* stack_;
  PulsingNetworkIcon* pulse_;
  widgets::BusySpinner* spinner_;
  QLabel* warning_;
  QLabel* text_;
  QLabel* reason_;
  QPushButton* console_;
  QWidget* actions_;
  QPushButton* retry_;
  QPushButton* choose_;
};

}  // namespace corvanthel::file_tab
