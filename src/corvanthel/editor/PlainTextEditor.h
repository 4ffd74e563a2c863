#pragma once
// The plain text field of the editor (and of key texts): a scrolling plain-text view in
// the fixed-pitch system font at 11 points, no background of its own, selectable always
// and editable on request. Its text is the owner's: the owner hands text in with
// setText, which replaces the shown text only when it differs (the caret goes to the
// start the first time), and reads it back with text() after each `edited`.
//
// Line breaks are kept as "\n" both ways; the view's own paragraph marks never leak out,
// and Shift+Return makes an ordinary break rather than a soft line separator.
//
// A long text goes in a piece at a time, one piece per turn of the event loop, so that
// its start shows at once and the window keeps answering; until the last piece is in,
// the view takes no typing and text() answers with the whole text handed in. The first
// paint of a new text and the end of its filling say so in the "corvanthel.editor"
// debug log.

#include <QPlainTextEdit>
#include <QString>

class QTimer;

namespace corvanthel::editor {

class PlainTextEditor : public QPlainTextEdit {
  Q_OBJECT

 public:
  // Characters of the first piece and of each further one; each piece ends after a break.
  static constexpr qsizetype kFirstPiece = 64 * 1024;
  static constexpr qsizetype kPiece = 512 * 1024;

  explicit PlainTextEditor(QWidget* parent = nullptr);

  // The shown text, breaks as "\n", every character as it is in the document.
  QString text() const;
  void setText(const QString& text);
  void setEditable(bool editable);
  bool isEditable() const { return editable_; }
  // Pieces of the last text are still to go in.
  bool isFilling() const { return filling_; }

 signals:
  // The user changed the text.
  void edited();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void placeCaretAtStart();
  // Puts the next piece of `pending_` at the end of the document.
  void fillPiece(qsizetype size);
  void applyEditable();

  bool caretPlaced_ = false;
  bool focusTaken_ = false;
  bool replacing_ = false;
  bool announceText_ = false;
  bool editable_ = false;
  bool filling_ = false;
  QString pending_;
  qsizetype filled_ = 0;
  QTimer* fill_ = nullptr;
};

}  // namespace corvanthel::editor
