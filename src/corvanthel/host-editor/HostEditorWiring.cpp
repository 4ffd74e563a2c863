// Every edit of a field written into the state.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "corvanthel/host-editor/HostEditorDialog.h"
#include "corvanthel/host-editor/HostEditorDialogCommon.h"
#include "corvanthel/shell/RevealableSecureField.h"

namespace corvanthel::host_editor {

// Connects each field to the model. The signals chosen for line edits, the check box and the
// pickers come from the user only, so filling the widgets from the state does not write back into
// it.
void HostEditorDialog::connectEdits() {
  // The target is a pointer to a member, so one handler serves every plain text field. It is
  // captured by value because the connection outlives this call.
  auto bindLine = [this](QLineEdit* e, std::string HostEditorState::*field) {
    connect(e, &QLineEdit::textEdited, this, [this, field](const QString& t) {
      model_.edit([&](HostEditorState& st) { st.*field = s(t); });
    });
  };
  bindLine(label_, &HostEditorState::label);
  bindLine(address_, &HostEditorState::address);
  connect(port_, &QLineEdit::textEdited, this, [this](const QString& t) {
    model_.edit([&](HostEditorState& st) {
      st.port = s(t);
      // Marks the port as the user's own, so a later change of kind does not replace it with that
      // kind's default.
      st.portTyped = true;
    });
  });
  bindLine(endpoint_, &HostEditorState::s3Endpoint);
  bindLine(region_, &HostEditorState::s3Region);
  bindLine(bucket_, &HostEditorState::s3Bucket);
  bindLine(username_, &HostEditorState::username);
  // Shares its target with the username field: for S3 the access key id is kept in username.
  bindLine(accessKey_, &HostEditorState::username);
  bindLine(profile_, &HostEditorState::s3ProfileName);
  auto bindSecret = [this](corvanthel::shell::RevealableSecureField* f,
                           std::string HostEditorState::*field) {
    connect(f->lineEdit(), &QLineEdit::textEdited, this, [this, field](const QString& t) {
      model_.edit([&](HostEditorState& st) { st.*field = s(t); });
    });
  };
  bindSecret(password_, &HostEditorState::password);
  bindSecret(secret_, &HostEditorState::s3Secret);
  bindSecret(token_, &HostEditorState::s3SessionToken);
  // QPlainTextEdit has no signal for user edits alone, and textChanged also fires when the text is
  // set from code. The comparison drops those calls, since the state already holds the same text.
  connect(commands_, &QPlainTextEdit::textChanged, this, [this] {
    const auto text = s(commands_->toPlainText());
    if (text != model_.state().initialCommands)
      model_.edit([&](HostEditorState& st) { st.initialCommands = text; });
  });
  connect(pathStyle_, &QCheckBox::clicked, this,
          [this](bool on) { model_.edit([&](HostEditorState& st) { st.s3PathStyle = on; }); });
  // `activated` comes from the user only, so a picker showing no selection writes nothing.
  connect(vault_, &QComboBox::activated, this, [this](int i) {
    model_.edit([&](HostEditorState& st) { st.vaultID = s(vault_->itemData(i).toString()); });
  });
  // A change of kind goes through the model's own call rather than a plain field write, because
  // the login and the port depend on the kind too.
  connect(type_, &QComboBox::activated, this,
          [this](int i) { model_.changeKind(static_cast<vault_core::ConnType>(type_->itemData(i).toInt())); });
  connect(key_, &QComboBox::activated, this, [this](int i) {
    model_.edit([&](HostEditorState& st) { st.authKeyID = s(key_->itemData(i).toString()); });
  });
  connect(credKind_, &QComboBox::activated, this, [this](int i) {
    model_.edit([&](HostEditorState& st) {
      st.s3CredKind = static_cast<vault_core::S3CredentialKind>(credKind_->itemData(i).toInt());
    });
  });
  connect(identity_, &QComboBox::activated, this, [this](int i) {
    const QString id = identity_->itemData(i).toString();
    model_.edit([&](HostEditorState& st) {
      // An entry with an empty id stands for no choice and is stored as nullopt, so no empty
      // string passes for an identity's id.
      st.identityID = id.isEmpty() ? std::nullopt : std::optional<std::string>(s(id));
    });
  });
  connect(jump_, &QComboBox::activated, this, [this](int i) {
    const QString id = jump_->itemData(i).toString();
    model_.edit([&](HostEditorState& st) {
      // As with the identity, an empty id becomes nullopt and the host is saved without a jump
      // host.
      st.jumpHostID = id.isEmpty() ? std::nullopt : std::optional<std::string>(s(id));
    });
  });
}

}  // namespace corvanthel::host_editor
