#pragma once
// The inline rename field over an entry's name: the whole current name with the caret
// after its last character and nothing selected. Escape cancels; Return, Enter, Tab,
// Shift+Tab and leaving the field ask to commit. A refused name stays in the field with
// the reason shown under it until the text changes.

#include <QLineEdit>
#include <QPointer>

class QLabel;

namespace corvanthel::shell {
struct Palette;
}

namespace corvanthel::file_pane {

class RenameField : public QLineEdit {
  Q_OBJECT

 public:
  // The colours are taken once: a theme change while the field is open leaves it as is.
  RenameField(const QString& name, const corvanthel::shell::Palette& palette,
              QWidget* parent = nullptr);
  ~RenameField() override;

  // Shows why the typed name cannot be used; an empty text hides the reason.
  void showProblem(const QString& message);
  QString problem() const;

 signals:
  void commitRequested();
  void cancelRequested();

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void placeProblem();

  QPointer<QLabel> problem_;
  bool ended_ = false;  // cancelled: leaving the field afterwards asks for nothing
};

}  // namespace corvanthel::file_pane
