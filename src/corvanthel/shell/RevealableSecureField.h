#pragma once
// The one-line entry for a password or passphrase, with an eye button that shows or
// hides what was typed. It draws no frame of its own: each screen puts its own padding,
// background and outline around it.

#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

namespace corvanthel::shell {

class ThemeManager;

class RevealableSecureField : public QWidget {
  Q_OBJECT

 public:
  RevealableSecureField(const QString& placeholder, ThemeManager& theme,
                        std::function<void()> onSubmit = nullptr, QWidget* parent = nullptr);

  QString text() const;
  void setText(const QString& text);
  void clear() { setText(QString()); }
  bool revealed() const { return revealed_; }
  void toggleRevealed();

  QLineEdit* lineEdit() const { return edit_; }
  QToolButton* eyeButton() const { return eye_; }

 signals:
  void textChanged(const QString& text);

 private:
  void applyRevealed();
  void applyTheme();

  ThemeManager& theme_;
  QLineEdit* edit_;
  QToolButton* eye_;
  std::function<void()> onSubmit_;
  bool revealed_ = false;
};

}  // namespace corvanthel::shell
