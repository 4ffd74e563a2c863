#pragma once
// The lock screen: the master password, or - where a fingerprint reader with an
// enrolled finger exists and fingerprint unlock is on - a tile that starts the
// fingerprint prompt. A wrong password clears the field, shakes it and says so; from
// the fifth failure on the screen holds for a second after each one. The password is
// checked on a worker while the screen shows that it is checking.

#include <QWidget>

class QLabel;
class QPushButton;
class QPropertyAnimation;
class QStackedLayout;
class QHBoxLayout;

namespace corvanthel::shell {

class AppModel;
class FieldFrame;
class RevealableSecureField;
class ThemeManager;

class UnlockView : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int shake READ shake WRITE setShake)

 public:
  static constexpr int kFailuresBeforeHold = 4;
  static constexpr int kHoldMs = 1000;

  UnlockView(AppModel& app, ThemeManager& theme, QWidget* parent = nullptr);

  // Whether the fingerprint tile is offered (a reader that can evaluate and the
  // preference on), asked afresh each time.
  bool biometricsAvailable() const;
  bool inBiometricMode() const;
  void submit();
  void useBiometrics();
  void usePassword();

  int failures() const { return failures_; }
  bool isHolding() const { return holding_; }
  int shake() const { return shake_; }
  void setShake(int offset);

  RevealableSecureField* passwordField() const { return password_; }
  QPushButton* unlockButton() const { return unlockButton_; }
  QPushButton* biometricTile() const { return tile_; }
  QPushButton* usePasswordLink() const { return usePasswordLink_; }
  QPushButton* useBiometricsLink() const { return useBiometricsLink_; }
  QLabel* messageLabel() const { return message_; }
  QLabel* titleLabel() const { return title_; }
  QLabel* progressLabel() const { return progress_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // The password field, when it is the way in, takes the keyboard as the screen shows.
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void applyTheme();
  void failed();

  AppModel& app_;
  ThemeManager& theme_;
  QStackedLayout* modes_;
  QWidget* biometricPage_;
  QWidget* passwordPage_;
  QPushButton* tile_;
  QLabel* tileSymbol_;
  QLabel* tileTitle_;
  QLabel* tileHint_;
  QLabel* biometricError_;
  QPushButton* usePasswordLink_;
  QLabel* lockSymbol_;
  QLabel* title_;
  RevealableSecureField* password_;
  FieldFrame* passwordFrame_;
  QHBoxLayout* shakeRow_;
  QLabel* message_;
  QPushButton* unlockButton_;
  QLabel* progress_;
  QPushButton* useBiometricsLink_;
  QPropertyAnimation* spring_;
  int shake_ = 0;
  int failures_ = 0;
  bool showPassword_ = false;
  bool holding_ = false;
};

}  // namespace corvanthel::shell
