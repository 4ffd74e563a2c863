#pragma once
// The key generation sheet: a thin sheet over GenerateKeyModel. The form (type, name,
// comment, message line, Cancel and Generate), then, once the key is stored, the public
// line to copy and Done. The presenter listens to the model's `saved`, which comes also
// when the sheet was closed while the key was made.

#include <QDialog>

#include "corvanthel/key-manager/GenerateKeyModel.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace corvanthel::shell {
class FieldFrame;
class RevealableSecureField;
class ThemeManager;
}  // namespace corvanthel::shell

namespace corvanthel::key_manager {

class PlainKeyEditor;

class GenerateKeySheet : public QDialog {
  Q_OBJECT

 public:
  // Takes the model as its child.
  GenerateKeySheet(GenerateKeyModel* model, corvanthel::shell::ThemeManager& theme,
                   QWidget* parent = nullptr);
  ~GenerateKeySheet() override;

  GenerateKeyModel& model() const { return *model_; }
  QToolButton* kindButton(GenerateKeyModel::Kind kind) const;
  QLineEdit* nameField() const { return name_; }
  QLineEdit* commentField() const { return comment_; }
  corvanthel::shell::RevealableSecureField* passphraseField() const { return passphrase_; }
  QLabel* messageLine() const { return message_; }
  QLabel* busyLine() const { return busy_; }
  QPushButton* generateButton() const { return generate_; }
  PlainKeyEditor* publicLineView() const { return publicLine_; }
  QPushButton* copyButton() const { return copy_; }
  QPushButton* doneButton() const { return done_; }

 private:
  QWidget* buildForm();
  QWidget* buildResult();
  void refresh();
  void applyTheme();

  GenerateKeyModel* model_;
  corvanthel::shell::ThemeManager& theme_;
  QLabel* title_ = nullptr;
  QToolButton* close_ = nullptr;
  QStackedWidget* phases_ = nullptr;
  QLabel* typeCaption_ = nullptr;
  QToolButton* ed25519_ = nullptr;
  QToolButton* p256_ = nullptr;
  std::vector<QLabel*> captions_;
  std::vector<corvanthel::shell::FieldFrame*> frames_;
  QLineEdit* name_ = nullptr;
  QLineEdit* comment_ = nullptr;
  corvanthel::shell::RevealableSecureField* passphrase_ = nullptr;
  QLabel* message_ = nullptr;
  QLabel* busy_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* generate_ = nullptr;
  QLabel* savedText_ = nullptr;
  PlainKeyEditor* publicLine_ = nullptr;
  corvanthel::shell::FieldFrame* publicFrame_ = nullptr;
  QPushButton* copy_ = nullptr;
  QPushButton* done_ = nullptr;
};

}  // namespace corvanthel::key_manager
