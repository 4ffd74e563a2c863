#pragma once
// An editor tab's chip: the document symbol, the file name, a dot while the text has
// unsaved changes, and a close button. A click anywhere but the close button selects the
// tab. The window's tab strip lays out an editor's chip with the other kinds' (sharing
// their dragging, menu and narrowing) and shows the same dot, UnsavedDot.

#include <QColor>
#include <QWidget>

class QLabel;
class QToolButton;

namespace corvanthel::shell {
struct Palette;
class ThemeManager;
}  // namespace corvanthel::shell

namespace corvanthel::editor {

class EditorTab;

// The mark of unsaved text on an editor's chip: a filled circle 6 points across in the
// theme's colour for something not yet settled. Every chip of an editor tab, here and in
// the window's strip, shows this one.
class UnsavedDot : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSize = 6;
  explicit UnsavedDot(QWidget* parent = nullptr);
  // Takes its colour from the palette; drawn again at once.
  void setColors(const corvanthel::shell::Palette& palette);
  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
};

class EditorTabChip : public QWidget {
  Q_OBJECT

 public:
  EditorTabChip(EditorTab& tab, corvanthel::shell::ThemeManager& theme, QWidget* parent = nullptr);
  void setActive(bool active);
  bool isActive() const { return active_; }
  UnsavedDot* dirtyDot() const { return dot_; }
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
  UnsavedDot* dot_;
  QToolButton* close_;
};

}  // namespace corvanthel::editor
