// Building the sheet's sections, top to bottom: the title with the label, vault and
// type; the address or the S3 storage; the login, inline or saved; the SSH rows; the
// footer with the save.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "corvanthel/host-editor/HostEditorDialog.h"
#include "corvanthel/host-editor/HostEditorDialogCommon.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/widgets/FormParts.h"

namespace corvanthel::host_editor {

namespace {

using corvanthel::widgets::plainField;
using corvanthel::widgets::row;
using corvanthel::widgets::stack;

// One row of the type box. The kind goes in as item data, so refresh() finds the row by kind and
// the order here is free to change.
struct KindItem {
  const char* text;
  vault_core::ConnType kind;
};
// Google Drive hosts are never offered.
constexpr KindItem kKinds[] = {
    {"SSH", vault_core::ConnType::ssh}, {"Telnet", vault_core::ConnType::telnet}, {"Local shell", vault_core::ConnType::localshell},
    {"FTP", vault_core::ConnType::ftp}, {"FTPS", vault_core::ConnType::ftps},     {"S3", vault_core::ConnType::s3}};

}  // namespace

// Like the other build methods, it creates widgets and connects buttons but leaves the field
// values and the visibility to refresh().
void HostEditorDialog::buildHeader(QVBoxLayout* top, QVBoxLayout* column) {
  title_ = corvanthel::shell::styledLabel(q(model_.title()), corvanthel::shell::TextStyle::title3);
  // Starts from the label's own font, so that only the weight changes and the title style keeps
  // its size.
  QFont f = title_->font();
  f.setWeight(QFont::DemiBold);
  title_->setFont(f);
  close_ = new QToolButton;
  close_->setAutoRaise(true);
  close_->setAccessibleName("Close");
  connect(close_, &QToolButton::clicked, this, &QDialog::reject);
  top->addWidget(row({title_, nullptr, close_}));

  label_ = plainField("web-prod");
  column->addWidget(labeled("Label", label_));
  vault_ = new QComboBox;
  // The id is the item data that selectData() looks for, so two vaults with the same name stay
  // apart.
  for (const auto& v : model_.inputs().vaults) vault_->addItem(q(v.name), q(v.id));
  type_ = new QComboBox;
  // Stored as an int because refresh() casts the kind the same way for findData(); the two casts
  // must stay alike or no row is found.
  for (const auto& k : kKinds) type_->addItem(k.text, static_cast<int>(k.kind));
  auto* vaultField = labeled("Vault", vault_);
  auto* typeField = labeled("Type", type_);
  column->addWidget(row({vaultField, typeField}));
}

// Builds the address block and the S3 storage block one under the other. refresh() shows at most
// one of them, and neither for a local shell, so a change of kind hides fields without destroying
// them.
void HostEditorDialog::buildAddressRows(QVBoxLayout* column) {
  address_ = plainField("192.0.2.10");
  port_ = plainField("22");
  auto* portField = labeled("Port", port_);
  portField->setFixedWidth(70 + 20);
  auto* addressField = labeled("Address", address_);
  portProblem_ = corvanthel::shell::styledLabel("", corvanthel::shell::TextStyle::footnote);
  // The fields and the port message share this container, so hiding it for a kind without an
  // address takes the message away too.
  addressRow_ = stack(4);
  layoutOf(addressRow_)->addWidget(row({addressField, portField}));
  layoutOf(addressRow_)->addWidget(portProblem_);
  column->addWidget(addressRow_);

  s3Storage_ = stack(16);
  endpoint_ = plainField("http://127.0.0.1:9000");
  region_ = plainField("us-east-1");
  bucket_ = plainField("my-bucket");
  pathStyle_ = new QCheckBox("Path-style addressing (MinIO / S3-compatible)");
  layoutOf(s3Storage_)->addWidget(labeled("Endpoint (blank = AWS)", endpoint_));
  layoutOf(s3Storage_)
      ->addWidget(row({labeled("Region", region_),
                       labeled("Bucket (optional \u2014 blank browses all)", bucket_)}));
  layoutOf(s3Storage_)->addWidget(pathStyle_);
  column->addWidget(s3Storage_);
}

// Builds the inline and the saved login once, for every kind and method. They sit in login_
// without spacing because refreshLogin() shows exactly one of them.
void HostEditorDialog::buildLogin(QVBoxLayout* column) {
  login_ = stack(0);
  inlineLogin_ = stack(8);
  auto* header = stack(4);
  layoutOf(header)->addWidget(caption("Authentication"));
  ftpHint_ = hint("Username and password. For anonymous FTP, use username \u201Canonymous\u201D.");
  s3Hint_ =
      hint("Static access keys, temporary session-token credentials, or an AWS profile (~/.aws).");
  layoutOf(header)->addWidget(ftpHint_);
  layoutOf(header)->addWidget(s3Hint_);
  methodRow_ = new QWidget;
  auto* segments = new QHBoxLayout(methodRow_);
  segments->setContentsMargins(0, 0, 0, 0);
  segments->setSpacing(0);
  for (const auto& m : kMethods) {
    auto* b = new QToolButton;
    b->setText(m.text);
    b->setCheckable(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A click on the checked segment first unchecks it. setMethod() emits changed() even when the
    // method stays the same, so the redraw checks it again; an early return there would leave no
    // segment marked.
    connect(b, &QToolButton::clicked, this,
            [this, method = m.method] { model_.setMethod(method); });
    segments->addWidget(b);
    // The order must stay that of kMethods, because refreshLogin() pairs button and method by
    // index.
    methods_.push_back(b);
  }
  layoutOf(header)->addWidget(methodRow_);
  layoutOf(inlineLogin_)->addWidget(header);

  username_ = plainField("root");
  usernameRow_ = labeled("Username", username_);
  layoutOf(inlineLogin_)->addWidget(usernameRow_);
  password_ = new corvanthel::shell::RevealableSecureField("password", theme_);
  passwordRow_ = labeled("Password", password_);
  layoutOf(inlineLogin_)->addWidget(passwordRow_);

  keyBlock_ = stack(4);
  generateKey_ = link(QString::fromUtf8("Generate\u2026"));
  importKey_ = link(QString::fromUtf8("Import\u2026"));
  // Both key sheets report back through adoptKey(), which selects the stored key and sets the
  // method to key, so these links need no further step.
  connect(generateKey_, &QPushButton::clicked, this, &HostEditorDialog::openKeyGenerator);
  connect(importKey_, &QPushButton::clicked, this, &HostEditorDialog::openKeyForm);
  layoutOf(keyBlock_)->addWidget(row({caption("Key"), nullptr, generateKey_, importKey_}));
  key_ = new QComboBox;
  // The layout takes the frame and not the box, and refreshLogin() reaches this frame through
  // key_->parentWidget().
  auto* keyFrame = new corvanthel::shell::FieldFrame(key_);
  frames_.push_back(keyFrame);
  layoutOf(keyBlock_)->addWidget(keyFrame);
  noKeys_ = hint("No keys yet \u2014 generate or import one above.");
  layoutOf(keyBlock_)->addWidget(noKeys_);
  layoutOf(inlineLogin_)->addWidget(keyBlock_);
  promptHint_ = hint("You'll be asked for a username and credentials each time you connect.");
  layoutOf(inlineLogin_)->addWidget(promptHint_);
  // Added to the inline part, so that changing to a saved login hides the S3 fields with the rest.
  buildS3Credentials(layoutOf(inlineLogin_));
  reuseLink_ = link("Reuse a saved login instead");
  // Only the mode changes; what was typed stays in the state and is there again when the link back
  // is used.
  connect(reuseLink_, &QPushButton::clicked, this, [this] { model_.setAuthMode(AuthMode::saved); });
  reuseRow_ = row({reuseLink_, nullptr});
  layoutOf(inlineLogin_)->addWidget(reuseRow_);

  savedLogin_ = stack(4);
  auto* back = link("Set up a login here instead");
  connect(back, &QPushButton::clicked, this, [this] { model_.setAuthMode(AuthMode::inline_); });
  layoutOf(savedLogin_)->addWidget(row({caption("Saved login"), nullptr, back}));
  identity_ = new QComboBox;
  auto* identityFrame = new corvanthel::shell::FieldFrame(identity_);
  frames_.push_back(identityFrame);
  layoutOf(savedLogin_)->addWidget(identityFrame);

  layoutOf(login_)->addWidget(inlineLogin_);
  layoutOf(login_)->addWidget(savedLogin_);
  column->addWidget(login_);
}

// Puts the rows of all three credential kinds into one block, from which refreshLogin() shows
// those the chosen kind needs.
void HostEditorDialog::buildS3Credentials(QVBoxLayout* login) {
  s3Fields_ = stack(8);
  credKind_ = new QComboBox;
  credKind_->addItem("Access keys", static_cast<int>(vault_core::S3CredentialKind::staticKeys));
  credKind_->addItem("Access keys + session token",
                     static_cast<int>(vault_core::S3CredentialKind::sessionToken));
  credKind_->addItem("AWS profile (~/.aws)", static_cast<int>(vault_core::S3CredentialKind::profile));
  layoutOf(s3Fields_)->addWidget(labeled("Credentials", credKind_));
  // Shows st.username, the same state field as username_: for S3 the access key is kept there, and
  // canSave() looks for it there.
  accessKey_ = plainField("AKIA\u2026");
  accessKeyRow_ = labeled("Access Key", accessKey_);
  secret_ = new corvanthel::shell::RevealableSecureField("secret key", theme_);
  secretRow_ = labeled("Secret Key", secret_);
  token_ = new corvanthel::shell::RevealableSecureField("session token", theme_);
  tokenRow_ = labeled("Session Token", token_);
  folderPath_ = new QLabel;
  // A folder name may hold characters that read as markup, so the label must not interpret it.
  folderPath_->setTextFormat(Qt::PlainText);
  auto* choose = new QPushButton("Choose ~/.aws folder\u2026");
  connect(choose, &QPushButton::clicked, this, [this] {
    QFileDialog::Options options = QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog;
    auto* dialog = new QFileDialog(this, QString(), QDir::homePath());
    dialog->setOptions(options);
    dialog->setFileMode(QFileDialog::Directory);
    // The name .aws begins with a dot, so the folder is listed only with QDir::Hidden. Qt's own
    // dialog, asked for above, follows this filter and the button text, which a platform dialog
    // may not.
    dialog->setFilter(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot);
    dialog->setLabelText(QFileDialog::Accept, "Grant Access");
    // open() returns at once and each press makes a new dialog; without this they would pile up as
    // children of the sheet until it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
      if (path.isEmpty()) return;
      // Capturing path by reference holds because edit() runs the change before it returns.
      model_.edit([&](HostEditorState& st) { chooseAwsFolder(st, s(path)); });
    });
    dialog->open();
  });
  folderRow_ = labeled("AWS folder", row({folderPath_, nullptr, choose}, 6));
  profile_ = plainField("default");
  profileRow_ = labeled("Profile", profile_);
  // One order serves every credential kind, since a Qt box layout gives hidden rows no space.
  for (auto* w : {accessKeyRow_, secretRow_, tokenRow_, folderRow_, profileRow_})
    layoutOf(s3Fields_)->addWidget(w);
  login->addWidget(s3Fields_);
}

// The jump host, the rules and the commands share one container that only SSH shows. A change of
// kind leaves their values in the state.
void HostEditorDialog::buildSSHRows(QVBoxLayout* column) {
  sshRows_ = stack(16);
  auto* jumpSection = stack(4);
  layoutOf(jumpSection)->addWidget(caption("Jump host (ProxyJump)"));
  jump_ = new QComboBox;
  auto* jumpFrame = new corvanthel::shell::FieldFrame(jump_);
  frames_.push_back(jumpFrame);
  layoutOf(jumpSection)->addWidget(jumpFrame);
  // Shown by refreshLists() when no other host qualifies and the box holds nothing but its "None"
  // item.
  noJump_ = hint("Add another SSH host first to use it as a jump host.");
  layoutOf(jumpSection)->addWidget(noJump_);
  layoutOf(sshRows_)->addWidget(jumpSection);

  auto* rulesSection = stack(4);
  addRule_ = link("Add rule\u2026");
  // The new rule lives only in the rule sheet until that is saved; closing it without saving
  // leaves the form's list as it was.
  connect(addRule_, &QPushButton::clicked, this,
          [this] { openRuleEditor(newRule(model_.state())); });
  layoutOf(rulesSection)->addWidget(row({caption("Port forwarding"), nullptr, addRule_}));
  // refreshLists() empties this layout on every redraw, so nothing permanent may go into it; the
  // hint for an empty list therefore sits beside it.
  rulesList_ = stack(4);
  layoutOf(rulesSection)->addWidget(rulesList_);
  noRules_ = hint("No tunnels. Add -L / -R / -D rules to open on connect.");
  layoutOf(rulesSection)->addWidget(noRules_);
  layoutOf(sshRows_)->addWidget(rulesSection);

  commands_ = new QPlainTextEdit;
  commands_->setFixedHeight(56);
  commands_->setFrameStyle(QFrame::NoFrame);
  commands_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // A text edit paints its background through the viewport, so the filling is turned off there and
  // not on the widget itself.
  commands_->viewport()->setAutoFillBackground(false);
  layoutOf(sshRows_)->addWidget(labeled("Run after login", commands_));
  column->addWidget(sshRows_);
}

void HostEditorDialog::buildFooter(QVBoxLayout* column) {
  // Shows the model's saveError(), which is either a failed save or a failed first read of the
  // rules. Such a message can be long, hence the wrapping.
  saveMessage_ = new QLabel;
  saveMessage_->setTextFormat(Qt::PlainText);
  saveMessage_->setWordWrap(true);
  column->addWidget(saveMessage_);
  cancel_ = new QPushButton("Cancel");
  // Buttons in a dialog take Enter when they have the focus; turned off here, so that Enter does
  // not cancel the form.
  cancel_->setAutoDefault(false);
  // Closing does not stop a save already running: the worker owns what it needs, and only its
  // reply is dropped.
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  save_ = new QPushButton(q(model_.saveButtonText()));
  save_->setDefault(true);
  // The press only starts the save. save() checks saveEnabled() itself, and a failure comes back
  // as text in saveMessage_.
  connect(save_, &QPushButton::clicked, this, [this] { model_.save(); });
  column->addWidget(row({nullptr, cancel_, save_}, 8));
}

}  // namespace corvanthel::host_editor
