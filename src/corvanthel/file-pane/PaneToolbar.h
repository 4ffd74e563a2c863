#pragma once
// The line at the top of a pane: Back and Forward, the pane's title, then Refresh, the
// hidden-files toggle and "Change folder or connection". It only shows what it is told
// and announces the buttons.

#include <QWidget>

class QLabel;
class QToolButton;

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::file_pane {

class PaneToolbar : public QWidget {
  Q_OBJECT

 public:
  explicit PaneToolbar(corvanthel::shell::ThemeManager& theme, QWidget* parent = nullptr);

  void setTitle(const QString& title);
  void setHistory(bool canGoBack, bool canGoForward);
  void setShowHidden(bool showHidden);

  QToolButton* backButton() const { return back_; }
  QToolButton* forwardButton() const { return forward_; }
  QToolButton* refreshButton() const { return refresh_; }
  QToolButton* hiddenButton() const { return hidden_; }
  QToolButton* changeButton() const { return change_; }
  QLabel* title() const { return title_; }

 signals:
  void backClicked();
  void forwardClicked();
  void refreshClicked();
  void toggleHiddenClicked();
  void changeClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyTheme();

  corvanthel::shell::ThemeManager& theme_;
  QToolButton* back_;
  QToolButton* forward_;
  QLabel* title_;
  QToolButton* refresh_;
  QToolButton* hidden_;
  QToolButton* change_;
  bool showHidden_ = false;
};

}  // namespace corvanthel::file_pane
