// The state drawn into the widgets: what each field shows, which rows the chosen kind
// and login hide, and the lists of keys, saved logins, jump hosts and rules.
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "corvanthel/host-editor/HostEditorDialog.h"
#include "corvanthel/host-editor/HostEditorDialogCommon.h"
#include "corvanthel/forwarding/ListenAddress.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/FormParts.h"
#include "corvanthel/widgets/IconTable.h"
#include "corvanthel/widgets/PlainToolTip.h"

namespace corvanthel::host_editor {

namespace {

using corvanthel::widgets::row;
using corvanthel::widgets::setTextIfDifferent;

// Selects the item standing for `id`, or none when no item does; writes nothing back.
void selectData(QComboBox* box, const std::optional<std::string>& id) {
  // Setting the index from code emits the same change signal as a click in the list; blocked, a
  // redraw does not pass for the user's choice.
  QSignalBlocker block(box);
  // findData() gives -1 for an id no item carries, so a key or host that is gone shows as blank
  // and not as the first row.
  box->setCurrentIndex(id ? box->findData(q(*id)) : -1);
}

}  // namespace

// Draws the whole state each time instead of tracking what changed, so it can run after any edit
// and in any state of the form. It uses the widgets without checking them, so every section must
// have been built before the first call.
void HostEditorDialog::refresh() {
  const auto& st = model_.state();
  setTextIfDifferent(label_, st.label);
  selectData(vault_, st.vaultID);
  {
    QSignalBlocker block(type_);
    // The type box has no Google Drive row, so for a stored host of that kind the lookup gives -1
    // and the box is blank.
    type_->setCurrentIndex(type_->findData(static_cast<int>(st.connType)));
  }
  addressRow_->setVisible(showsAddress(st) || st.connType == vault_core::ConnType::gdrive);
  setTextIfDifferent(address_, st.address);
  setTextIfDifferent(port_, st.port);
  const auto problem = portProblem(st);
  portProblem_->setText(problem ? q(*problem) : QString());
  // Hidden as well as emptied, so that a valid port leaves no blank line under the address.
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
  testRow_->setVisible(st.connType == vault_core::ConnType::ssh);
  // setPlainText() puts the cursor back at the start and drops the undo history, so it runs only
  // when the texts differ.
  if (commands_->toPlainText() != q(st.initialCommands))
    commands_->setPlainText(q(st.initialCommands));
  refreshTest();
  saveMessage_->setText(model_.saveError() ? q(*model_.saveError()) : QString());
  saveMessage_->setVisible(model_.saveError().has_value());
  // saveEnabled() covers the form, the first read of the rules and a save under way, so the button
  // needs no other switch.
  save_->setEnabled(model_.saveEnabled());
}

// Fills the boxes and the rule rows from nothing. The selection is then taken from the state,
// never from what a box showed before.
void HostEditorDialog::refreshLists() {
  const auto& st = model_.state();
  {
    // clear() moves the index, and the first item added to an empty box is selected by itself;
    // neither may look like a choice.
    QSignalBlocker block(key_);
    key_->clear();
    for (const auto& k : st.keys) key_->addItem(q(k.name), q(k.id));
  }
  // This box has no item for "none", so without a chosen key nothing is selected.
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
      // A stored jump host that is no longer SSH gets no row here, so the box shows blank while
      // the state keeps its id.
      if (isJumpCandidate(st, h)) jump_->addItem(q(h.label + " \u00B7 " + h.address), q(h.id));
    }
  }
  selectData(jump_, st.jumpHostID ? st.jumpHostID : std::optional<std::string>(""));
  // A count of 1 means that only the "None" item went in.
  noJump_->setVisible(jump_->count() == 1);

  // takeAt() hands over the layout item but not its widget, which still belongs to rulesList_.
  // Both have to be disposed of, or the old rows would stay behind the new ones.
  while (auto* item = layoutOf(rulesList_)->takeAt(0)) {
    if (auto* w = item->widget()) {
      // deleteLater() waits for the event loop; hidden now, the old row is not drawn beside its
      // replacement until then.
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
    // A QLabel otherwise guesses whether its text is markup; the rule's own text must appear as it
    // was entered.
    summary->setTextFormat(Qt::PlainText);
    summary->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    if (const auto exposure = corvanthel::forwarding::networkExposureText(rule.type, rule.bindAddr)) {
      // Open to other machines: marked beside the address, said in full on it.
      summary->setText(summary->text() + QStringLiteral("  \u26A0\uFE0E Network"));
      summary->setToolTip(corvanthel::widgets::plainToolTip(q(*exposure)));
      summary->setAccessibleDescription(q(*exposure));
    }
    auto* editButton = new QToolButton;
    editButton->setAutoRaise(true);
    editButton->setIcon(corvanthel::widgets::tintedIcon(u"pencil", p.textFaint, 14));
    editButton->setAccessibleName("Edit rule");
    // The lambda holds a copy of the rule, since a reference into the state's list would dangle
    // after the next edit of it.
    connect(editButton, &QToolButton::clicked, this, [this, rule] { openRuleEditor(rule); });
    auto* remove = new QToolButton;
    remove->setAutoRaise(true);
    remove->setIcon(corvanthel::widgets::tintedIcon(u"trash", p.textFaint, 14));
    remove->setAccessibleName("Delete rule");
    // The id is enough, as deleteRule() matches by it, and it is copied because the rule itself
    // goes during the call.
    connect(remove, &QToolButton::clicked, this, [this, id = rule.id] {
      model_.edit([&](HostEditorState& s2) { deleteRule(s2, id); });
    });
    QWidget* bolt = nullptr;
    if (rule.enabled) {
      auto* mark = new QLabel;
      mark->setPixmap(corvanthel::widgets::tintedSymbol(u"bolt.fill", p.connected, 12));
      bolt = mark;
    }
    // A null entry already has a use in these rows, so a missing bolt cannot be passed as null and
    // needs its own call.
    auto* line = bolt ? row({badge, summary, nullptr, bolt, editButton, remove}, 8)
                      : row({badge, summary, nullptr, editButton, remove}, 8);
    layoutOf(rulesList_)->addWidget(line);
  }
  noRules_->setVisible(st.rules.empty());
}

void HostEditorDialog::refreshLogin() {
  const auto& st = model_.state();
  // The two views exclude each other. The fields of the hidden one are still filled below, so that
  // switching back shows the same values.
  const bool inlineMode = st.authMode == AuthMode::inline_;
  inlineLogin_->setVisible(inlineMode);
  savedLogin_->setVisible(!inlineMode);
  ftpHint_->setVisible(isFTP(st));
  s3Hint_->setVisible(isS3(st));
  methodRow_->setVisible(st.connType == vault_core::ConnType::ssh);
  // methods_ was filled from kMethods in order, so index i means the same method in both.
  for (std::size_t i = 0; i < methods_.size(); ++i)
    methods_[i]->setChecked(kMethods[i].method == st.method);
  // S3 keeps its access key in username too, but shows it in accessKey_ below, so this row goes.
  usernameRow_->setVisible(st.method != vault_core::AuthMethod::prompt && !isS3(st));
  setTextIfDifferent(username_, st.username);
  passwordRow_->setVisible(st.method == vault_core::AuthMethod::password);
  if (password_->text() != q(st.password)) password_->setText(q(st.password));
  keyBlock_->setVisible(st.method == vault_core::AuthMethod::key);
  // The parent is the frame put around the box in buildLogin(); hiding the box alone would leave
  // an empty frame.
  key_->parentWidget()->setVisible(!st.keys.empty());
  noKeys_->setVisible(st.keys.empty());
  promptHint_->setVisible(st.method == vault_core::AuthMethod::prompt);
  s3Fields_->setVisible(st.method == vault_core::AuthMethod::s3Key);
  {
    QSignalBlocker block(credKind_);
    credKind_->setCurrentIndex(credKind_->findData(static_cast<int>(st.s3CredKind)));
  }
  // Static keys show the access key and the secret, a session token adds the token row, and a
  // profile shows only the folder and the profile name.
  const bool profile = st.s3CredKind == vault_core::S3CredentialKind::profile;
  accessKeyRow_->setVisible(!profile);
  secretRow_->setVisible(!profile);
  tokenRow_->setVisible(st.s3CredKind == vault_core::S3CredentialKind::sessionToken);
  folderRow_->setVisible(profile);
  profileRow_->setVisible(profile);
  setTextIfDifferent(accessKey_, st.username);
  if (secret_->text() != q(st.s3Secret)) secret_->setText(q(st.s3Secret));
  if (token_->text() != q(st.s3SessionToken)) token_->setText(q(st.s3SessionToken));
  // The path is also empty when the stored folder no longer exists, so "Not chosen" covers that
  // case too.
  folderPath_->setText(st.s3AwsPath.empty() ? QString("Not chosen") : q(st.s3AwsPath));
  setTextIfDifferent(profile_, st.s3ProfileName);
  // The whole row goes, so that no empty row keeps its spacing under the fields.
  reuseRow_->setVisible(!st.identities.empty());
}

}  // namespace corvanthel::host_editor
