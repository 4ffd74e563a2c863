#pragma once
// The screen shown while no vault exists: the master password typed twice, whether a
// fingerprint may unlock the vault, and "Create vault". The vault is created on a
// worker; the screen shows the work under way and stays responsive.

#include <QColor>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QVBoxLayout;
class QPushButton;

namespace corvanthel::shell {

class AppModel;
class FieldFrame;
class RevealableSecureField;
class StrengthBar;
class ThemeManager;
struct Palette;

class FirstRunView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinimumLength = 10;

  FirstRunView(AppModel& app, ThemeManager& theme, QWidget* parent = nullptr);

  // At least ten characters, not a common password, confirmed with the same bytes.
  static bool canCreate(const QString& password, const QString& confirm);

  struct StrengthLevel {
    QString label;  // " ", "Weak", "Fair" or "Strong"
    QColor color;
  };
  static StrengthLevel strengthLevel(const QString& password, const Palette& palette);

  // The action of "Create vault" (Return does the same once the rule holds).
  void create();

  RevealableSecureField* passwordField() const { return password_; }
  RevealableSecureField* confirmField() const { return confirm_; }
  QPushButton* createButton() const { return createButton_; }
  QCheckBox* biometricsCheckBox() const { return biometrics_; }
  QLabel* errorLabel() const { return error_; }
  QLabel* strengthLabel() const { return strengthLabel_; }
  QLabel* strengthHint() const { return strengthHint_; }
  QLabel* progressLabel() const { return progress_; }

 private:
  void refresh();
  void applyTheme();
  void addBiometricsRow();

  AppModel& app_;
  ThemeManager& theme_;
  QLabel* symbol_;
  QLabel* title_;
  QLabel* subtitle_;
  RevealableSecureField* password_;
  RevealableSecureField* confirm_;
  FieldFrame* passwordFrame_;
  FieldFrame* confirmFrame_;
  StrengthBar* strengthBar_;
  QLabel* strengthLabel_;
  QLabel* strengthHint_;
  QLabel* note_;
  QVBoxLayout* form_;
  QCheckBox* biometrics_ = nullptr;
  QLabel* error_;
  QPushButton* createButton_;
  QLabel* progress_;
};

}  // namespace corvanthel::shell
