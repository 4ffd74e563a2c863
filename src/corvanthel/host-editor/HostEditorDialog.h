#pragma once
// The host sheet: a window-modal dialog of one column that draws HostEditorModel and
// forwards every edit to it. Rows that do not apply to the chosen kind are hidden.

#include <QDialog>
#include <QPointer>
#include <vector>

#include "corvanthel/host-editor/HostEditorModel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace corvanthel::shell {
class ThemeManager;
class RevealableSecureField;
class FieldFrame;
}  // namespace corvanthel::shell
namespace corvanthel::widgets {
class BusySpinner;
}

namespace corvanthel::host_editor {

using widgets::BusySpinner;

class HostEditorDialog : public QDialog {
  Q_OBJECT

 public:
  HostEditorDialog(HostEditorModel& model, corvanthel::shell::ThemeManager& theme,
                   QWidget* parent = nullptr);

  QLineEdit* labelField() const { return label_; }
  QLineEdit* addressField() const { return address_; }
  QLineEdit* portField() const { return port_; }
  QComboBox* typePicker() const { return type_; }
  QLineEdit* usernameField() const { return username_; }
  corvanthel::shell::RevealableSecureField* passwordField() const { return password_; }
  // The segment of the login method picker standing for `method` (SSH only).
  QToolButton* methodButton(vault_core::AuthMethod method) const;
  QComboBox* keyPicker() const { return key_; }
  QPushButton* testButton() const { return test_; }
  // The test row: shown for SSH hosts, in the band with the buttons that never scrolls.
  QWidget* testRow() const { return testRow_; }
  QPushButton* saveButton() const { return save_; }
  QLabel* testOutcome() const { return testOutcome_; }
  // The small busy indicator the test button shows while a test runs.
  QWidget* testBusyIndicator() const { return testBusy_; }
  BusySpinner* testSpinner() const { return testSpinner_; }
  QLabel* saveMessage() const { return saveMessage_; }
  QPushButton* addRuleButton() const { return addRule_; }
  QPushButton* generateKeyLink() const { return generateKey_; }
  QPushButton* importKeyLink() const { return importKey_; }
  // The key sheet opened from the login's links, while it is up.
  QDialog* keySheet() const { return keySheet_; }

 private:
  // ---- the sections, top to bottom ----
  void buildHeader(QVBoxLayout* top, QVBoxLayout* column);
  void buildAddressRows(QVBoxLayout* column);
  void buildLogin(QVBoxLayout* column);
  void buildS3Credentials(QVBoxLayout* login);
  void buildSSHRows(QVBoxLayout* column);
  void buildTestRow(QVBoxLayout* rows);
  void buildFooter(QVBoxLayout* column);
  // ---- edits into the state ----
  void connectEdits();
  // ---- sheets over this one ----
  void openRuleEditor(const vault_store::ForwardingRuleRecord& rule);
  void openKeyGenerator();
  void openKeyForm();

  // ---- row makers the sections share ----
  QWidget* labeled(const QString& caption, QWidget* control);
  QLabel* caption(const QString& text);
  QLabel* hint(const QString& text);
  QPushButton* link(const QString& text);

  // ---- the state drawn ----
  void refresh();
  void refreshLists();
  void refreshLogin();
  void refreshTest();

  void applyTheme();

  HostEditorModel& model_;
  corvanthel::shell::ThemeManager& theme_;
  std::vector<corvanthel::shell::FieldFrame*> frames_;
  std::vector<QLabel*> captions_, hints_;
  std::vector<QPushButton*> links_;

  QLabel* title_ = nullptr;
  QToolButton* close_ = nullptr;
  QLineEdit* label_ = nullptr;
  QComboBox* vault_ = nullptr;
  QComboBox* type_ = nullptr;
  QWidget* addressRow_ = nullptr;
  QLineEdit* address_ = nullptr;
  QLineEdit* port_ = nullptr;
  QLabel* portProblem_ = nullptr;
  QWidget* s3Storage_ = nullptr;
  QLineEdit* endpoint_ = nullptr;
  QLineEdit* region_ = nullptr;
  QLineEdit* bucket_ = nullptr;
  QCheckBox* pathStyle_ = nullptr;

  QWidget* login_ = nullptr;
  QWidget* inlineLogin_ = nullptr;
  QWidget* savedLogin_ = nullptr;
  QLabel* ftpHint_ = nullptr;
  QLabel* s3Hint_ = nullptr;
  QWidget* methodRow_ = nullptr;
  std::vector<QToolButton*> methods_;
  QWidget* usernameRow_ = nullptr;
  QLineEdit* username_ = nullptr;
  QWidget* passwordRow_ = nullptr;
  corvanthel::shell::RevealableSecureField* password_ = nullptr;
  QWidget* keyBlock_ = nullptr;
  QComboBox* key_ = nullptr;
  QPushButton* generateKey_ = nullptr;
  QPushButton* importKey_ = nullptr;
  QPointer<QDialog> keySheet_;
  QLabel* noKeys_ = nullptr;
  QLabel* promptHint_ = nullptr;
  QWidget* s3Fields_ = nullptr;
  QComboBox* credKind_ = nullptr;
  QWidget* accessKeyRow_ = nullptr;
  QLineEdit* accessKey_ = nullptr;
  QWidget* secretRow_ = nullptr;
  corvanthel::shell::RevealableSecureField* secret_ = nullptr;
  QWidget* tokenRow_ = nullptr;
  corvanthel::shell::RevealableSecureField* token_ = nullptr;
  QWidget* folderRow_ = nullptr;
  QLabel* folderPath_ = nullptr;
  QWidget* profileRow_ = nullptr;
  QLineEdit* profile_ = nullptr;
  QPushButton* reuseLink_ = nullptr;
  QWidget* reuseRow_ = nullptr;
  QComboBox* identity_ = nullptr;

  QWidget* sshRows_ = nullptr;
  QComboBox* jump_ = nullptr;
  QLabel* noJump_ = nullptr;
  QPushButton* addRule_ = nullptr;
  QWidget* rulesList_ = nullptr;
  QLabel* noRules_ = nullptr;
  QPlainTextEdit* commands_ = nullptr;
  QWidget* testRow_ = nullptr;
  QPushButton* test_ = nullptr;
  QLabel* testOutcome_ = nullptr;
  QLabel* testSymbol_ = nullptr;
  QWidget* testBusy_ = nullptr;
  BusySpinner* testSpinner_ = nullptr;
  QLabel* testBusyText_ = nullptr;

  QLabel* saveMessage_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
};

}  // namespace corvanthel::host_editor
