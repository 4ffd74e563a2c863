#pragma once
// The key form: a thin sheet over KeyFormModel. Label, passphrase, the private key (hidden
// until the user shows it; copying it is a deliberate, confirmed step and the copy is
// marked secret and cleared later), the public line, the certificate, the message line,
// and Cancel and Save. It closes once the model reports the key stored.

#include <QDialog>

#include "corvanthel/key-manager/KeyFormModel.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace corvanthel::shell {
class FieldFrame;
class RevealableSecureField;
class ThemeManager;
}  // namespace corvanthel::shell

namespace corvanthel::key_manager {

class KeyTextArea;

class KeyFormSheet : public QDialog {
  Q_OBJECT

 public:
  // Takes the model as its child.
  KeyFormSheet(KeyFormModel* model, corvanthel::shell::ThemeManager& theme,
               QWidget* parent = nullptr);

  KeyFormModel& model() const { return *model_; }
  QLineEdit* labelField() const { return label_; }
  corvanthel::shell::RevealableSecureField* passphraseField() const { return passphrase_; }
  KeyTextArea* privateKeyArea() const { return pem_; }
  KeyTextArea* publicKeyArea() const { return public_; }
  KeyTextArea* certificateArea() const { return certificate_; }
  QPushButton* chooseFileLink() const { return chooseFile_; }
  QPushButton* copyPrivateLink() const { return copyPrivate_; }
  QPushButton* copyPublicLink() const { return copyPublic_; }
  QLabel* messageLine() const { return message_; }
  QLabel* busyLine() const { return busy_; }
  QPushButton* saveButton() const { return save_; }

 signals:
  void keySaved(const vault_store::KeyRecord& key);

 private:
  void chooseFile();
  void confirmCopyPrivate();
  void refresh();
  void applyTheme();

  KeyFormModel* model_;
  corvanthel::shell::ThemeManager& theme_;
  QLabel* title_ = nullptr;
  QToolButton* close_ = nullptr;
  std::vector<QLabel*> captions_;
  std::vector<corvanthel::shell::FieldFrame*> frames_;
  QLineEdit* label_ = nullptr;
  corvanthel::shell::RevealableSecureField* passphrase_ = nullptr;
  KeyTextArea* pem_ = nullptr;
  KeyTextArea* public_ = nullptr;
  KeyTextArea* certificate_ = nullptr;
  QPushButton* chooseFile_ = nullptr;
  QPushButton* copyPrivate_ = nullptr;
  QPushButton* copyPublic_ = nullptr;
  QLabel* message_ = nullptr;
  QLabel* busy_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
};

}  // namespace corvanthel::key_manager
