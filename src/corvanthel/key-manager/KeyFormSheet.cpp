#include "corvanthel/key-manager/KeyFormSheet.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "corvanthel/key-manager/KeyClipboard.h"
#include "corvanthel/key-manager/KeyManagerModel.h"
#include "corvanthel/key-manager/KeySheetParts.h"
#include "corvanthel/key-manager/KeyTextArea.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/shell/WindowChrome.h"
#include "corvanthel/widgets/FormParts.h"
#include "corvanthel/widgets/IconTable.h"
#include "corvanthel/widgets/SheetFrame.h"

namespace corvanthel::key_manager {

namespace {

constexpr int kSheetWidth = 460;

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }

}  // namespace

KeyFormSheet::KeyFormSheet(KeyFormModel* model, corvanthel::shell::ThemeManager& theme,
                           QWidget* parent)
    : QDialog(parent), model_(model), theme_(theme) {
  model_->setParent(this);
  const SheetTop top = makeSheetTop(this, q(model_->title()), kSheetWidth);
  title_ = top.title;
  close_ = top.close;
  auto* rows = top.frame->rows();

  label_ = corvanthel::widgets::plainField("e.g. work-laptop");
  const auto labelBlock = labeledControl("Label", label_);
  rows->addWidget(labelBlock.block);
  passphrase_ =
      new corvanthel::shell::RevealableSecureField("Required only if the key is encrypted", theme_);
  const auto passphraseBlock = labeledControl("Passphrase", passphrase_);
  rows->addWidget(passphraseBlock.block);
  for (const auto& block : {labelBlock, passphraseBlock}) {
    captions_.push_back(block.caption);
    frames_.push_back(block.frame);
  }

  pem_ = new KeyTextArea("Private key (PEM)",
                         QString::fromUtf8("-----BEGIN OPENSSH PRIVATE KEY-----\u2026"), 140, true);
  chooseFile_ = pem_->addLink(QString::fromUtf8("Choose File\u2026"));
  copyPrivate_ = pem_->addLink(QString::fromUtf8("Copy\u2026"));
  copyPrivate_->setToolTip("Copy the private key (cleared from the clipboard after 30 seconds)");
  rows->addWidget(pem_);
  public_ = new KeyTextArea("Public key (derived from the private key if blank)",
                            QString::fromUtf8("ssh-ed25519 AAAA\u2026"), 48, false);
  copyPublic_ = public_->addLink("Copy");
  rows->addWidget(public_);
  certificate_ =
      new KeyTextArea(QString::fromUtf8("Certificate (optional \u2014 for CA-signed cert auth)"),
                      QString::fromUtf8("ssh-ed25519-cert-v01@openssh.com AAAA\u2026"), 56, false);
  rows->addWidget(certificate_);

  message_ = key_manager::messageLine();
  busy_ = key_manager::messageLine();
  busy_->setText(QString::fromUtf8("Checking the key\u2026"));
  top.frame->footer()->addWidget(message_);
  top.frame->footer()->addWidget(busy_);
  cancel_ = new QPushButton("Cancel");
  cancel_->setAutoDefault(false);
  save_ = new QPushButton("Save");
  save_->setDefault(true);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, model_, &KeyFormModel::save);
  top.frame->footer()->addWidget(corvanthel::widgets::row({nullptr, cancel_, save_}, 8));

  const auto& input = model_->input();
  label_->setText(q(input.name));
  passphrase_->setText(q(input.passphrase));
  pem_->setText(q(input.pem));
  public_->setText(q(input.publicKey));
  certificate_->setText(q(input.certificate));

  connect(label_, &QLineEdit::textEdited, this,
          [this](const QString& t) { model_->setName(s(t)); });
  connect(passphrase_, &corvanthel::shell::RevealableSecureField::textChanged, this,
          [this](const QString& t) { model_->setPassphrase(s(t)); });
  connect(pem_, &KeyTextArea::edited, this, [this](const QString& t) { model_->setPem(s(t)); });
  connect(public_, &KeyTextArea::edited, this,
          [this](const QString& t) { model_->setPublicKey(s(t)); });
  connect(certificate_, &KeyTextArea::edited, this,
          [this](const QString& t) { model_->setCertificate(s(t)); });
  connect(chooseFile_, &QPushButton::clicked, this, &KeyFormSheet::chooseFile);
  connect(copyPrivate_, &QPushButton::clicked, this, &KeyFormSheet::confirmCopyPrivate);
  connect(copyPublic_, &QPushButton::clicked, this, [this] { copyPlainText(public_->text()); });
  connect(model_, &KeyFormModel::changed, this, &KeyFormSheet::refresh);
  connect(model_, &KeyFormModel::saved, this, [this](const vault_store::KeyRecord& key) {
    emit keySaved(key);
    accept();
  });
  connect(&theme_, &corvanthel::shell::ThemeManager::currentChanged, this,
          &KeyFormSheet::applyTheme);
  applyTheme();
}

void KeyFormSheet::chooseFile() {
  auto* dialog = new QFileDialog(this, "Choose an OpenSSH private key",
                                 q(KeyManagerModel::userKeyFolder().string()));
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFilter(dialog->filter() | QDir::Hidden);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QFileDialog::fileSelected, this,
          [this](const QString& file) { model_->loadFile(file.toStdString()); });
  dialog->open();
}

void KeyFormSheet::confirmCopyPrivate() {
  auto* box = new QMessageBox(QMessageBox::Warning, "Copy the private key?",
                              "Anyone who gets this text can log in as you. It is cleared from "
                              "the clipboard after 30 seconds.",
                              QMessageBox::NoButton, this);
  box->setTextFormat(Qt::PlainText);
  auto* copy = box->addButton("Copy private key", QMessageBox::AcceptRole);
  box->setDefaultButton(box->addButton(QMessageBox::Cancel));
  box->setAttribute(Qt::WA_DeleteOnClose);
  connect(box, &QMessageBox::buttonClicked, this, [this, copy](QAbstractButton* button) {
    if (button == copy) copySecretText(pem_->text());
  });
  box->open();
}

void KeyFormSheet::refresh() {
  const auto& input = model_->input();
  corvanthel::widgets::setTextIfDifferent(label_, input.name);
  if (passphrase_->text() != q(input.passphrase)) passphrase_->setText(q(input.passphrase));
  pem_->setText(q(input.pem));
  public_->setText(q(input.publicKey));
  certificate_->setText(q(input.certificate));
  copyPrivate_->setVisible(!input.pem.empty());
  copyPublic_->setVisible(!input.publicKey.empty());
  const auto& error = model_->errorText();
  message_->setText(error ? q(*error) : QString());
  message_->setVisible(error.has_value());
  busy_->setVisible(model_->busy());
  save_->setEnabled(model_->canSave());
  const bool editable = !model_->busy();
  for (QWidget* field :
       std::initializer_list<QWidget*>{label_, passphrase_, pem_, public_, certificate_})
    field->setEnabled(editable);
}

void KeyFormSheet::applyTheme() {
  const auto& p = theme_.palette();
  QPalette colors = corvanthel::shell::controlPalette(p);
  colors.setColor(QPalette::Window, p.raisedSurface);
  setPalette(colors);
  setAutoFillBackground(true);
  corvanthel::shell::setTextColor(title_, p.textPrimary);
  close_->setIcon(corvanthel::widgets::tintedIcon(u"xmark", p.textMuted, 14, devicePixelRatioF()));
  for (auto* caption : captions_) corvanthel::shell::setTextColor(caption, p.textMuted);
  for (auto* frame : frames_) frame->setColors(p.fieldBackground, p.borderStrong);
  QPalette field = label_->palette();
  field.setColor(QPalette::Text, p.textPrimary);
  field.setColor(QPalette::PlaceholderText, p.textFaint);
  label_->setPalette(field);
  for (auto* area : {pem_, public_, certificate_}) area->applyTheme(p);
  corvanthel::shell::setTextColor(message_, p.dangerText);
  corvanthel::shell::setTextColor(busy_, p.textMuted);
  corvanthel::shell::styleButton(cancel_, p, false);
  corvanthel::shell::styleButton(save_, p, true);
  refresh();
}

}  // namespace corvanthel::key_manager
