#pragma once
// The editor's find bar: a field under the text that Ctrl+F opens. Each change of the
// field finds the text from where the last match began; Return finds the next match and
// Shift+Return the one before, wrapping at either end; a text that does not occur turns
// the field's frame red and leaves the caret where it was. Escape closes the bar and gives
// the keyboard back to the text.

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::editor {

class EditorFindBar : public QWidget {
  Q_OBJECT

 public:
  EditorFindBar(QPlainTextEdit& text, corvanthel::shell::ThemeManager& theme,
                QWidget* parent = nullptr);

  // Shows the bar with the field's text selected and the keyboard in it.
  void open();
  // Hides the bar and gives the keyboard back to the text.
  void dismiss();
  // Selects the next (or previous) match of the field's text; false when there is none.
  bool findNext(bool backward = false);

  QLineEdit* field() const { return field_; }
  QLabel* notFoundLabel() const { return notFound_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void searchFromMatchStart();
  void showFound(bool found);
  void applyTheme();

  QPlainTextEdit& text_;
  corvanthel::shell::ThemeManager& theme_;
  QLineEdit* field_;
  QLabel* notFound_;
  bool found_ = true;
};

}  // namespace corvanthel::editor
