#include "corvanthel/host-editor/HostEditorDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "corvanthel/forwarding/ForwardingRuleEditorDialog.h"
#include "corvanthel/host-editor/BusySpinner.h"
#include "corvanthel/key-manager/GenerateKeySheet.h"
#include "corvanthel/key-manager/KeyFormSheet.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/FormParts.h"
#include "corvanthel/widgets/IconTable.h"
#include "corvanthel/widgets/SheetFrame.h"

namespace corvanthel::host_editor {

namespace {

using corvanthel::widgets::plainField;
using corvanthel::widgets::row;
using corvanthel::widgets::setTextIfDifferent;
using corvanthel::widgets::stack;

constexpr int kSheetWidth = 440;

struct KindItem {
  const char* text;
  vault_core::ConnType kind;
};
// Google Drive hosts are never offered.
constexpr KindItem kKinds[] = {
    {"SSH", vault_core::ConnType::ssh}, {"Telnet", vault_core::ConnType::telnet}, {"Local shell", vault_core::ConnType::localshell},
    {"FTP", vault_core::ConnType::ftp}, {"FTPS", vault_core::ConnType::ftps},     {"S3", vault_core::ConnType::s3}};

struct MethodItem {
  const char* text;
  vault_core::AuthMethod method;
};
constexpr MethodItem kMethods[] = {{"Password", vault_core::AuthMethod::password},
                                   {"Key", vault_core::AuthMethod::key},
                                   {"Ask each time", vault_core::AuthMethod::prompt}};

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }

QVBoxLayout* layoutOf(QWidget* w) { return static_cast<QVBoxLayout*>(w->layout()); }

// Selects the item standing for `id`, or none when no item does; writes nothing back.
void selectData(QComboBox* box, const std::optional<std::string>& id) {
  QSignalBlocker block(box);
  box->setCurrentIndex(id ? box->findData(q(*id)) : -1);
}

}  // namespace

HostEditorDialog::HostEditorDialog(HostEditorModel& model, corvanthel::shell::ThemeManager& theme,
                                   QWidget* parent)
    : QDialog(parent), model_(model), theme_(theme) {
  setWindowModality(Qt::WindowModal);
  setWindowTitle(q(model_.title()));
  // The title and the buttons stay in view; the rows between them scroll in a short window.
  auto* frame = new corvanthel::widgets::SheetFrame(this, kSheetWidth, {20, 16});
  auto* column = frame->rows();
  buildHeader(frame->header(), column);
  buildAddressRows(column);
  buildLogin(column);
  buildSSHRows(column);
  buildFooter(frame->footer());
  connectEdits();
  connect(&model_, &HostEditorModel::changed, this, &HostEditorDialog::refresh);
  connect(&model_, &HostEditorModel::saved, this, &QDialog::accept);
  connect(&theme_, &corvanthel::shell::ThemeManager::currentChanged, this,
          &HostEditorDialog::applyTheme);
  applyTheme();
  refresh();
  model_.loadLists();
}

QToolButton* HostEditorDialog::methodButton(vault_core::AuthMethod method) const {
  for (std::size_t i = 0; i < methods_.size(); ++i)
    if (kMethods[i].method == method) return methods_[i];
  return nullptr;
}

QLabel* HostEditorDialog::caption(const QString& text) {
  auto* l = corvanthel::shell::styledLabel(text, corvanthel::shell::TextStyle::caption);
  captions_.push_back(l);
  return l;
}

QLabel* HostEditorDialog::hint(const QString& text) {
  auto* l = corvanthel::shell::styledLabel(text, corvanthel::shell::TextStyle::footnote);
  l->setWordWrap(true);
  hints_.push_back(l);
  return l;
}

QPushButton* HostEditorDialog::link(const QString& text) {
  auto* b = new QPushButton(text);
  links_.push_back(b);
  return b;
}

QWidget* HostEditorDialog::labeled(const QString& text, QWidget* control) {
  auto* w = stack(4);
  layoutOf(w)->addWidget(caption(text));
  auto* frame = new corvanthel::shell::FieldFrame(control);
  frames_.push_back(frame);
  layoutOf(w)->addWidget(frame);
  return w;
}

void HostEditorDialog::buildHeader(QVBoxLayout* top, QVBoxLayout* column) {
  title_ = corvanthel::shell::styledLabel(q(model_.title()), corvanthel::shell::TextStyle::title3);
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
  for (const auto& v : model_.inputs().vaults) vault_->addItem(q(v.name), q(v.id));
  type_ = new QComboBox;
  for (const auto& k : kKinds) type_->addItem(k.text, static_cast<int>(k.kind));
  auto* vaultField = labeled("Vault", vault_);
  auto* typeField = labeled("Type", type_);
  column->addWidget(row({vaultField, typeField}));
}

void HostEditorDialog::buildAddressRows(QVBoxLayout* column) {
  address_ = plainField("192.0.2.10");
  port_ = plainField("22");
  auto* portField = labeled("Port", port_);
  portField->setFixedWidth(70 + 20);
  auto* addressField = labeled("Address", address_);
  portProblem_ = corvanthel::shell::styledLabel("", corvanthel::shell::TextStyle::footnote);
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
    connect(b, &QToolButton::clicked, this,
            [this, method = m.method] { model_.setMethod(method); });
    segments->addWidget(b);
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
  connect(generateKey_, &QPushButton::clicked, this, &HostEditorDialog::openKeyGenerator);
  connect(importKey_, &QPushButton::clicked, this, &HostEditorDialog::openKeyForm);
  layoutOf(keyBlock_)->addWidget(row({caption("Key"), nullptr, generateKey_, importKey_}));
  key_ = new QComboBox;
  auto* keyFrame = new corvanthel::shell::FieldFrame(key_);
  frames_.push_back(keyFrame);
  layoutOf(keyBlock_)->addWidget(keyFrame);
  noKeys_ = hint("No keys yet \u2014 generate or import one above.");
  layoutOf(keyBlock_)->addWidget(noKeys_);
  layoutOf(inlineLogin_)->addWidget(keyBlock_);
  promptHint_ = hint("You'll be asked for a username and credentials each time you connect.");
  layoutOf(inlineLogin_)->addWidget(promptHint_);
  buildS3Credentials(layoutOf(inlineLogin_));
  reuseLink_ = link("Reuse a saved login instead");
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

void HostEditorDialog::buildS3Credentials(QVBoxLayout* login) {
  s3Fields_ = stack(8);
  credKind_ = new QComboBox;
  credKind_->addItem("Access keys", static_cast<int>(vault_core::S3CredentialKind::staticKeys));
  credKind_->addItem("Access keys + session token",
                     static_cast<int>(vault_core::S3CredentialKind::sessionToken));
  credKind_->addItem("AWS profile (~/.aws)", static_cast<int>(vault_core::S3CredentialKind::profile));
  layoutOf(s3Fields_)->addWidget(labeled("Credentials", credKind_));
  accessKey_ = plainField("AKIA\u2026");
  accessKeyRow_ = labeled("Access Key", accessKey_);
  secret_ = new corvanthel::shell::RevealableSecureField("secret key", theme_);
  secretRow_ = labeled("Secret Key", secret_);
  token_ = new corvanthel::shell::RevealableSecureField("session token", theme_);
  tokenRow_ = labeled("Session Token", token_);
  folderPath_ = new QLabel;
  folderPath_->setTextFormat(Qt::PlainText);
  auto* choose = new QPushButton("Choose ~/.aws folder\u2026");
  connect(choose, &QPushButton::clicked, this, [this] {
    QFileDialog::Options options = QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog;
    auto* dialog = new QFileDialog(this, QString(), QDir::homePath());
    dialog->setOptions(options);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setFilter(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot);
    dialog->setLabelText(QFileDialog::Accept, "Grant Access");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
      if (path.isEmpty()) return;
      model_.edit([&](HostEditorState& st) { chooseAwsFolder(st, s(path)); });
    });
    dialog->open();
  });
  folderRow_ = labeled("AWS folder", row({folderPath_, nullptr, choose}, 6));
  profile_ = plainField("default");
  profileRow_ = labeled("Profile", profile_);
  for (auto* w : {accessKeyRow_, secretRow_, tokenRow_, folderRow_, profileRow_})
    layoutOf(s3Fields_)->addWidget(w);
  login->addWidget(s3Fields_);
}

void HostEditorDialog::buildSSHRows(QVBoxLayout* column) {
  sshRows_ = stack(16);
  auto* jumpSection = stack(4);
  layoutOf(jumpSection)->addWidget(caption("Jump host (ProxyJump)"));
  jump_ = new QComboBox;
  auto* jumpFrame = new corvanthel::shell::FieldFrame(jump_);
  frames_.push_back(jumpFrame);
  layoutOf(jumpSection)->addWidget(jumpFrame);
  noJump_ = hint("Add another SSH host first to use it as a jump host.");
  layoutOf(jumpSection)->addWidget(noJump_);
  layoutOf(sshRows_)->addWidget(jumpSection);

  auto* rulesSection = stack(4);
  addRule_ = link("Add rule\u2026");
  connect(addRule_, &QPushButton::clicked, this,
          [this] { openRuleEditor(newRule(model_.state())); });
  layoutOf(rulesSection)->addWidget(row({caption("Port forwarding"), nullptr, addRule_}));
  rulesList_ = stack(4);
  layoutOf(rulesSection)->addWidget(rulesList_);
  noRules_ = hint("No tunnels. Add -L / -R / -D rules to open on connect.");
  layoutOf(rulesSection)->addWidget(noRules_);
  layoutOf(sshRows_)->addWidget(rulesSection);

  commands_ = new QPlainTextEdit;
  commands_->setFixedHeight(56);
  commands_->setFrameStyle(QFrame::NoFrame);
  commands_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  commands_->viewport()->setAutoFillBackground(false);
  layoutOf(sshRows_)->addWidget(labeled("Run after login", commands_));

  buildTestRow(layoutOf(sshRows_));
  column->addWidget(sshRows_);
}

// The test button, which shows a small busy indicator in place of its text while a test
// runs, and the outcome with its symbol.
void HostEditorDialog::buildTestRow(QVBoxLayout* rows) {
  test_ = new QPushButton("Test Connection");
  // The busy indicator takes the text's place without the button changing size.
  test_->setMinimumWidth(test_->sizeHint().width());
  testBusy_ = new QWidget;
  auto* busy = new QHBoxLayout(testBusy_);
  busy->setContentsMargins(8, 0, 8, 0);
  busy->setSpacing(6);
  testSpinner_ = new BusySpinner(12);
  testBusyText_ =
      corvanthel::shell::styledLabel("Testing\u2026", corvanthel::shell::TextStyle::caption);
  busy->addWidget(testSpinner_);
  busy->addWidget(testBusyText_);
  auto* inButton = new QHBoxLayout(test_);
  inButton->setContentsMargins(0, 0, 0, 0);
  inButton->addWidget(testBusy_, 0, Qt::AlignCenter);
  testBusy_->hide();
  connect(test_, &QPushButton::clicked, this, [this] { model_.runTest(); });

  testSymbol_ = new QLabel;
  testSymbol_->setFixedSize(12, 12);
  testOutcome_ = new QLabel;
  testOutcome_->setTextFormat(Qt::PlainText);  // server texts are never markup
  testOutcome_->setWordWrap(true);
  testOutcome_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* outcome = row({testSymbol_, testOutcome_}, 4);
  outcome->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  rows->addWidget(row({test_, outcome}, 10));
}

void HostEditorDialog::buildFooter(QVBoxLayout* column) {
  saveMessage_ = new QLabel;
  saveMessage_->setTextFormat(Qt::PlainText);
  saveMessage_->setWordWrap(true);
  column->addWidget(saveMessage_);
  auto* cancel = new QPushButton("Cancel");
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  save_ = new QPushButton(q(model_.saveButtonText()));
  save_->setDefault(true);
  connect(save_, &QPushButton::clicked, this, [this] { model_.save(); });
  column->addWidget(row({nullptr, cancel, save_}, 8));
}

void HostEditorDialog::connectEdits() {
  auto bindLine = [this](QLineEdit* e, std::string HostEditorState::*field) {
    connect(e, &QLineEdit::textEdited, this, [this, field](const QString& t) {
      model_.edit([&](HostEditorState& st) { st.*field = s(t); });
    });
  };
  bindLine(label_, &HostEditorState::label);
  bindLine(address_, &HostEditorState::address);
  bindLine(port_, &HostEditorState::port);
  bindLine(endpoint_, &HostEditorState::s3Endpoint);
  bindLine(region_, &HostEditorState::s3Region);
  bindLine(bucket_, &HostEditorState::s3Bucket);
  bindLine(username_, &HostEditorState::username);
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
      st.identityID = id.isEmpty() ? std::nullopt : std::optional<std::string>(s(id));
    });
  });
  connect(jump_, &QComboBox::activated, this, [this](int i) {
    const QString id = jump_->itemData(i).toString();
    model_.edit([&](HostEditorState& st) {
      st.jumpHostID = id.isEmpty() ? std::nullopt : std::optional<std::string>(s(id));
    });
  });
}

void HostEditorDialog::refresh() {
  const auto& st = model_.state();
  setTextIfDifferent(label_, st.label);
  selectData(vault_, st.vaultID);
  {
    QSignalBlocker block(type_);
    type_->setCurrentIndex(type_->findData(static_cast<int>(st.connType)));
  }
  addressRow_->setVisible(showsAddress(st) || st.connType == vault_core::ConnType::gdrive);
  setTextIfDifferent(address_, st.address);
  setTextIfDifferent(port_, st.port);
  const auto problem = portProblem(st);
  portProblem_->setText(problem ? q(*problem) : QString());
  portProblem_->setVisible(problem.has_value());
  s3Storage_->setVisible(isS3(st));
  setTextIfDifferent(endpoint_, st.s3Endpoint);
  setTextIfDifferent(region_, st.s3Region);
  setTextIfDifferent(bucket_, st.s3Bucket);
  pathStyle_->setChecked(st.s3PathStyle);
  login_->setVisible(usesLogin(st));
  refreshLists();
  refreshLogin();
  sshRows_->setVisible(st.connType == vault_core::ConnType::ssh);
  if (commands_->toPlainText() != q(st.initialCommands))
    commands_->setPlainText(q(st.initialCommands));
  refreshTest();
  saveMessage_->setText(model_.saveError() ? q(*model_.saveError()) : QString());
  saveMessage_->setVisible(model_.saveError().has_value());
  save_->setEnabled(model_.saveEnabled());
}

void HostEditorDialog::refreshLists() {
  const auto& st = model_.state();
  {
    QSignalBlocker block(key_);
    key_->clear();
    for (const auto& k : st.keys) key_->addItem(q(k.name), q(k.id));
  }
  selectData(key_, st.authKeyID);
  {
    QSignalBlocker block(identity_);
    identity_->clear();
    identity_->addItem("Choose\u2026", QString());
    for (const auto& i : st.identities)
      identity_->addItem(q(i.label + " \u00B7 " + i.username), q(i.id));
  }
  selectData(identity_, st.identityID ? st.identityID : std::optional<std::string>(""));
  {
    QSignalBlocker block(jump_);
    jump_->clear();
    jump_->addItem("None (connect directly)", QString());
    for (const auto& h : model_.inputs().hosts) {
      if (isJumpCandidate(st, h)) jump_->addItem(q(h.label + " \u00B7 " + h.address), q(h.id));
    }
  }
  selectData(jump_, st.jumpHostID ? st.jumpHostID : std::optional<std::string>(""));
  noJump_->setVisible(jump_->count() == 1);

  while (auto* item = layoutOf(rulesList_)->takeAt(0)) {
    if (auto* w = item->widget()) {
      w->hide();
      w->deleteLater();  // the clicked button may be the one going
    }
    delete item;
  }
  const auto& p = theme_.palette();
  for (const auto& rule : st.rules) {
    auto* badge = new QLabel(q(std::string(text(rule.type))).toUpper());
    badge->setStyleSheet(
        QString("color:%1;background:%2;border-radius:6px;padding:2px 6px;font-weight:600;")
            .arg(p.accentLight.name(), p.fieldBackground.name()));
    auto* summary = new QLabel(q(ruleSummary(rule)));
    summary->setTextFormat(Qt::PlainText);
    summary->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* editButton = new QToolButton;
    editButton->setAutoRaise(true);
    editButton->setIcon(corvanthel::widgets::tintedIcon(u"pencil", p.textFaint, 14));
    editButton->setAccessibleName("Edit rule");
    connect(editButton, &QToolButton::clicked, this, [this, rule] { openRuleEditor(rule); });
    auto* remove = new QToolButton;
    remove->setAutoRaise(true);
    remove->setIcon(corvanthel::widgets::tintedIcon(u"trash", p.textFaint, 14));
    remove->setAccessibleName("Delete rule");
    connect(remove, &QToolButton::clicked, this, [this, id = rule.id] {
      model_.edit([&](HostEditorState& s2) { deleteRule(s2, id); });
    });
    QWidget* bolt = nullptr;
    if (rule.enabled) {
      auto* mark = new QLabel;
      mark->setPixmap(corvanthel::widgets::tintedSymbol(u"bolt.fill", p.connected, 12));
      bolt = mark;
    }
    auto* line = bolt ? row({badge, summary, nullptr, bolt, editButton, remove}, 8)
                      : row({badge, summary, nullptr, editButton, remove}, 8);
    layoutOf(rulesList_)->addWidget(line);
  }
  noRules_->setVisible(st.rules.empty());
}

// The rule sheet stays bound to this host (no host picker); what it saves waits in the
// form and reaches the vault with the host.
void HostEditorDialog::openRuleEditor(const vault_store::ForwardingRuleRecord& rule) {
  auto* editor = new corvanthel::forwarding::ForwardingRuleEditor(
      rule, model_.state().recordID, {},
      [this](const vault_store::ForwardingRuleRecord& saved,
             const corvanthel::forwarding::RuleSaveDone& done) {
        model_.edit([&](HostEditorState& st) { upsertRule(st, saved); });
        done(std::nullopt);
      });
  auto* sheet = new corvanthel::forwarding::ForwardingRuleEditorDialog(editor, theme_, this);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->open();
}

// The key sheets store the key at once; the key they made becomes this login's key.
void HostEditorDialog::openKeyGenerator() {
  auto* sheet = new corvanthel::key_manager::GenerateKeySheet(
      new corvanthel::key_manager::GenerateKeyModel(model_.database(),
                                                    corvanthel::key_manager::defaultKeyComment()),
      theme_, this);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  connect(sheet, &corvanthel::key_manager::GenerateKeySheet::keySaved, this,
          [this](const vault_store::KeyRecord& key) { model_.adoptKey(key); });
  keySheet_ = sheet;
  sheet->open();
}

void HostEditorDialog::openKeyForm() {
  auto* sheet = new corvanthel::key_manager::KeyFormSheet(
      new corvanthel::key_manager::KeyFormModel(model_.database(), std::nullopt, "", ""), theme_,
      this);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  connect(sheet, &corvanthel::key_manager::KeyFormSheet::keySaved, this,
          [this](const vault_store::KeyRecord& key) { model_.adoptKey(key); });
  keySheet_ = sheet;
  sheet->open();
}

void HostEditorDialog::refreshLogin() {
  const auto& st = model_.state();
  const bool inlineMode = st.authMode == AuthMode::inline_;
  inlineLogin_->setVisible(inlineMode);
  savedLogin_->setVisible(!inlineMode);
  ftpHint_->setVisible(isFTP(st));
  s3Hint_->setVisible(isS3(st));
  methodRow_->setVisible(st.connType == vault_core::ConnType::ssh);
  for (std::size_t i = 0; i < methods_.size(); ++i)
    methods_[i]->setChecked(kMethods[i].method == st.method);
  usernameRow_->setVisible(st.method != vault_core::AuthMethod::prompt && !isS3(st));
  setTextIfDifferent(username_, st.username);
  passwordRow_->setVisible(st.method == vault_core::AuthMethod::password);
  if (password_->text() != q(st.password)) password_->setText(q(st.password));
  keyBlock_->setVisible(st.method == vault_core::AuthMethod::key);
  key_->parentWidget()->setVisible(!st.keys.empty());
  noKeys_->setVisible(st.keys.empty());
  promptHint_->setVisible(st.method == vault_core::AuthMethod::prompt);
  s3Fields_->setVisible(st.method == vault_core::AuthMethod::s3Key);
  {
    QSignalBlocker block(credKind_);
    credKind_->setCurrentIndex(credKind_->findData(static_cast<int>(st.s3CredKind)));
  }
  const bool profile = st.s3CredKind == vault_core::S3CredentialKind::profile;
  accessKeyRow_->setVisible(!profile);
  secretRow_->setVisible(!profile);
  tokenRow_->setVisible(st.s3CredKind == vault_core::S3CredentialKind::sessionToken);
  folderRow_->setVisible(profile);
  profileRow_->setVisible(profile);
  setTextIfDifferent(accessKey_, st.username);
  if (secret_->text() != q(st.s3Secret)) secret_->setText(q(st.s3Secret));
  if (token_->text() != q(st.s3SessionToken)) token_->setText(q(st.s3SessionToken));
  folderPath_->setText(st.s3AwsPath.empty() ? QString("Not chosen") : q(st.s3AwsPath));
  setTextIfDifferent(profile_, st.s3ProfileName);
  // The whole row goes, so that no empty row keeps its spacing under the fields.
  reuseRow_->setVisible(!st.identities.empty());
}

void HostEditorDialog::refreshTest() {
  const auto& p = theme_.palette();
  const bool testable = makeTestInput(model_.state()).has_value();
  const bool testing = model_.testing();
  test_->setText(testing ? QString() : QString("Test Connection"));
  testBusy_->setVisible(testing);
  test_->setEnabled(!testing && testable);
  corvanthel::shell::setTextColor(testBusyText_, p.textMuted);
  if (const auto& result = model_.testResult()) {
    const bool ok = result->kind == HostTestResult::Kind::ok;
    const QColor color = ok ? p.connected : p.dangerText;
    testSymbol_->setPixmap(corvanthel::widgets::tintedSymbol(
        ok ? u"checkmark.circle.fill" : u"xmark.circle.fill", color, 12, devicePixelRatioF()));
    testSymbol_->show();
    testOutcome_->setText(q(result->message));
    corvanthel::shell::setTextColor(testOutcome_, color);
    corvanthel::shell::setTextStyle(testOutcome_, corvanthel::shell::TextStyle::caption);
  } else if (!testable) {
    testSymbol_->hide();
    testOutcome_->setText(QString::fromUtf8(kTestHint.data(), kTestHint.size()));
    corvanthel::shell::setTextColor(testOutcome_, p.textFaint);
    corvanthel::shell::setTextStyle(testOutcome_, corvanthel::shell::TextStyle::caption);
  } else {
    testSymbol_->hide();
    testOutcome_->clear();
  }
}

void HostEditorDialog::applyTheme() {
  const auto& p = theme_.palette();
  QPalette pal = palette();
  pal.setColor(QPalette::Window, p.raisedSurface);
  pal.setColor(QPalette::WindowText, p.textPrimary);
  pal.setColor(QPalette::Text, p.textPrimary);
  pal.setColor(QPalette::Base, p.fieldBackground);
  pal.setColor(QPalette::Button, p.fieldBackground);
  pal.setColor(QPalette::ButtonText, p.textPrimary);
  pal.setColor(QPalette::PlaceholderText, p.textFaint);
  // A disabled button (the test button without a testable login) must look it.
  for (auto role : {QPalette::ButtonText, QPalette::Text, QPalette::WindowText})
    pal.setColor(QPalette::Disabled, role, p.textFaint);
  setPalette(pal);
  setAutoFillBackground(true);
  corvanthel::shell::setTextColor(title_, p.textPrimary);
  close_->setIcon(corvanthel::widgets::tintedIcon(u"xmark", p.textMuted, 14));
  for (auto* f : frames_) f->setColors(p.fieldBackground, p.borderSubtle);
  for (auto* c : captions_) corvanthel::shell::setTextColor(c, p.textMuted);
  for (auto* h : hints_) corvanthel::shell::setTextColor(h, p.textMuted);
  for (auto* h : {noJump_, noRules_}) corvanthel::shell::setTextColor(h, p.textFaint);
  for (auto* l : links_) corvanthel::shell::styleLinkButton(l, p.accent);
  corvanthel::shell::setTextColor(portProblem_, p.dangerText);
  corvanthel::shell::setTextColor(saveMessage_, p.dangerText);
  corvanthel::shell::setTextColor(folderPath_, p.textMuted);
  corvanthel::shell::setTextColor(pathStyle_, p.textMuted);
  // The box's outline is drawn a shade darker than the palette's window colour, which on
  // a dark sheet leaves it unseen: a window colour above the faint text shows it.
  QPalette box = pathStyle_->palette();
  box.setColor(QPalette::Window, p.textFaint.lighter(140));
  box.setColor(QPalette::Base, p.fieldBackground);
  box.setColor(QPalette::Text, p.textPrimary);
  pathStyle_->setPalette(box);
  corvanthel::shell::styleButton(save_, p, true);
  const QString segment =
      QString(
          "QToolButton{color:%1;background:%2;border:1px solid %3;padding:3px 8px;}"
          "QToolButton:checked{color:%4;background:%5;border-color:%5;}")
          .arg(p.textPrimary.name(), p.fieldBackground.name(), p.borderSubtle.name(),
               p.selectionText.name(), p.accent.name());
  for (auto* b : methods_) b->setStyleSheet(segment);
  testSpinner_->setColor(p.accentLight);
  refresh();
}

}  // namespace corvanthel::host_editor
