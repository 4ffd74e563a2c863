#pragma once
// The forwarding rule sheet: a window-modal dialog that draws ForwardingRuleEditor and
// forwards every edit to it. Open it with open(); it closes itself after a save.

#include <QDialog>
#include <vector>

#include "corvanthel/forwarding/ForwardingRuleEditor.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace corvanthel::shell {
class ThemeManager;
class FieldFrame;
}  // namespace corvanthel::shell

namespace corvanthel::forwarding {

class ForwardingRuleEditorDialog : public QDialog {
  Q_OBJECT

 public:
  // The dialog takes the model as its child.
  ForwardingRuleEditorDialog(ForwardingRuleEditor* model, corvanthel::shell::ThemeManager& theme,
                             QWidget* parent = nullptr);

  ForwardingRuleEditor& model() const { return *model_; }
  QComboBox* hostPicker() const { return host_; }
  QToolButton* typeButton(vault_core::ForwardingType type) const;
  QLineEdit* bindAddrField() const { return bindAddr_; }
  QLineEdit* bindPortField() const { return bindPort_; }
  QLabel* exposureLine() const { return exposure_; }
  QLineEdit* destAddrField() const { return destAddr_; }
  QLineEdit* destPortField() const { return destPort_; }
  QCheckBox* enabledBox() const { return enabled_; }
  QPushButton* saveButton() const { return save_; }

 private:
  QWidget* buildHeader();
  QWidget* buildHostBlock();
  QWidget* buildTypeBlock();
  void buildPortRows(QVBoxLayout* column);
  QWidget* buildButtons();
  void connectEdits();
  QWidget* labeled(QLabel* caption, QWidget* control);
  QLabel* caption(const QString& text);

  void refresh();
  void applyTheme();

  ForwardingRuleEditor* model_;
  corvanthel::shell::ThemeManager& theme_;
  std::vector<corvanthel::shell::FieldFrame*> frames_;
  std::vector<QLabel*> captions_;
  std::vector<QToolButton*> types_;

  QLabel* title_ = nullptr;
  QToolButton* close_ = nullptr;
  QComboBox* host_ = nullptr;
  QLabel* listenCaption_ = nullptr;
  QLineEdit* bindAddr_ = nullptr;
  QLineEdit* bindPort_ = nullptr;
  QLabel* bindProblem_ = nullptr;
  QLabel* exposure_ = nullptr;  // where a rule listening beyond loopback can be reached
  QWidget* destRow_ = nullptr;
  QLineEdit* destAddr_ = nullptr;
  QLineEdit* destPort_ = nullptr;
  QLabel* destProblem_ = nullptr;
  QLabel* explanation_ = nullptr;
  QCheckBox* enabled_ = nullptr;
  QLabel* saveMessage_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
};

}  // namespace corvanthel::forwarding
