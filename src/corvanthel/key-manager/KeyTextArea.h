#pragma once
// One key text of the key form: a caption with its link buttons over a monospaced plain
// text editor (no substitutions, no rich text) on a rounded field. A masked area holding
// text shows only how many lines it holds until the user asks to see the text, so a
// private key is never on screen unless the user chose to look at it; empty, it shows its
// field and placeholder.

#include <QPlainTextEdit>
#include <QWidget>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace corvanthel::shell {
class FieldFrame;
struct Palette;
}  // namespace corvanthel::shell

namespace corvanthel::key_manager {

// The plain text editor of key texts: monospaced, 11 points, plain text only.
class PlainKeyEditor : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit PlainKeyEditor(QWidget* parent = nullptr);
  // Replaces the text only when it differs, so typing is not disturbed.
  void setTextIfDifferent(const QString& text);

 protected:
  // The first time it is shown, once placed: the caret before the first character, in
  // view, and the keyboard focus of its window.
  void showEvent(QShowEvent* event) override;

 private:
  bool placed_ = false;
};

class KeyTextArea : public QWidget {
  Q_OBJECT

 public:
  KeyTextArea(const QString& caption, const QString& placeholder, int height, bool masked,
              QWidget* parent = nullptr);

  // A link button in the caption row, before the area's own ones.
  QPushButton* addLink(const QString& text);
  void setText(const QString& text);
  QString text() const { return editor_->toPlainText(); }
  PlainKeyEditor* editor() const { return editor_; }
  // The line shown in place of a masked text; null for an area that is never masked.
  QLabel* maskLine() const { return mask_; }
  QPushButton* revealButton() const { return reveal_; }
  bool revealed() const { return revealed_; }
  void setRevealed(bool revealed);
  void applyTheme(const corvanthel::shell::Palette& palette);

 signals:
  void edited(const QString& text);

 private:
  void refresh();

  PlainKeyEditor* editor_;
  QLabel* caption_;
  QLabel* placeholder_;
  QLabel* mask_ = nullptr;
  QPushButton* reveal_ = nullptr;
  QStackedWidget* body_;
  corvanthel::shell::FieldFrame* frame_;
  QWidget* links_;
  std::vector<QPushButton*> linkButtons_;
  bool masked_;
  bool revealed_ = false;
};

}  // namespace corvanthel::key_manager
