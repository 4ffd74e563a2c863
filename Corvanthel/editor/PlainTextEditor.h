#pragma once
// The plain text field of the editor (and of key texts): a scrolling plain-text view in
// the fixed-pitch system font at 11 points, no background of its own, selectable always
// and editable on request. Its text is the owner's: the owner hands text in with
// setText, which replaces the shown text only when it differs (the caret goes to the
// start the first time), and reads it back with text() after each `edited`.
//
// Line breaks are kept as "\n" both ways; the view's own paragraph marks never leak out,
// and Shift+Return makes an ordinary break rather than a soft line separator. The first
// paint after a new text says so in the "corvanthel.editor" debug log.

#include <QPlainTextEdit>

namespace corvanthel::editor {

class PlainTextEditor : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit PlainTextEditor(QWidget* parent = nullptr);

  // The shown text, breaks as "\n", every character as it is in the document.
  QString text() const;
  void setText(const QString& text);
  void setEditable(bool editable);
  bool isEditable() const { return !isReadOnly(); }

 signals:
  // The user changed the text.
  void edited();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void placeCaretAtStart();

  bool caretPlaced_ = false;
  bool focusTaken_ = false;
  bool replacing_ = false;
  bool announceText_ = false;
};

}  // namespace corvanthel::editor
