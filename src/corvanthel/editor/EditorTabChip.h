#pragma once
// An editor tab's entry in the tab strip: the document symbol, the file name, a dot
// while the text has unsaved changes, and a close button. A click anywhere but the
// close button selects the tab.

#include <QWidget>

class QLabel;
class QToolButton;

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::editor {

class EditorTab;

class EditorTabChip : public QWidget {
  Q_OBJECT

 public:
  EditorTabChip(EditorTab& tab, corvanthel::shell::ThemeManager& theme, QWidget* parent = nullptr);
  void setActive(bool active);
  bool isActive() const { return active_; }
  QWidget* dirtyDot() const { return dot_; }
  QToolButton* closeButton() const { return close_; }

 signals:
  void selectRequested();
  void closeRequested();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void refresh();

  EditorTab& tab_;
  corvanthel::shell::ThemeManager& theme_;
  bool active_ = false;
  QLabel* symbol_;
  QLabel* name_;
  QWidget* dot_;
  QToolButton* close_;
};

}  // namespace corvanthel::editor
