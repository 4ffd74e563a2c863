#pragma once
// The confirmation drawn inside the column that asks: a dimmed backdrop over the whole
// column and a card of 420 points in its middle with the title, the message and the
// choice chips at the trailing edge. It covers its parent and follows the parent's size,
// takes the keyboard focus when shown and hands the keys it does not use to the parent.

#include <QWidget>
#include <vector>

class QLabel;

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::file_tab {

class KeyboardConfirmation;
class ConfirmationChip;

class KeyboardConfirmationView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kCardWidth = 420;

  // Lays itself over `parent`; the caller deletes it once a choice has run.
  KeyboardConfirmationView(KeyboardConfirmation& model, shell::ThemeManager& theme,
                           QWidget* parent);

  KeyboardConfirmation& model() const { return model_; }
  QWidget* card() const { return card_; }
  QWidget* chip(int index) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void applyTheme();

  KeyboardConfirmation& model_;
  shell::ThemeManager& theme_;
  QWidget* card_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* message_ = nullptr;
  std::vector<ConfirmationChip*> chips_;
};

}  // namespace corvanthel::file_tab
