#include "corvanthel/key-manager/KeyManagerPane.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "corvanthel/key-manager/GenerateKeySheet.h"
#include "corvanthel/key-manager/KeyFormSheet.h"
#include "corvanthel/key-manager/KeyTexts.h"
#include "corvanthel/key-manager/PaneParts.h"
#include "corvanthel/shell/Contrast.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/EditableRow.h"
#include "corvanthel/widgets/IconTable.h"
#include "corvanthel/widgets/ListRebuild.h"

namespace corvanthel::key_manager {

using vault_store::KeyRecord;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

KeyManagerPane::KeyManagerPane(KeyManagerModel* model, corvanthel::shell::ThemeManager& theme,
                               QWidget* parent)
    : QWidget(parent), model_(model), theme_(theme) {
  model_->setParent(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* tools = new QWidget;
  auto* toolRow = new QHBoxLayout(tools);
  toolRow->setContentsMargins(16, 16, 16, 16);
  toolRow->addStretch(1);
  generate_ = new QPushButton(QString::fromUtf8("Generate\u2026"));
  chooseFile_ = new QPushButton(QString::fromUtf8("Choose File\u2026"));
  chooseFile_->setToolTip("Pick a private-key file (defaults to ~/.ssh)");
  newKey_ = new QPushButton(QString::fromUtf8("New Key\u2026"));
  newKey_->setToolTip("Create a key by pasting label, private/public key, certificate");
  for (auto* b : {generate_, chooseFile_, newKey_}) toolRow->addWidget(b);
  connect(generate_, &QPushButton::clicked, model_, &KeyManagerModel::generateKey);
  connect(chooseFile_, &QPushButton::clicked, this, &KeyManagerPane::chooseFile);
  connect(newKey_, &QPushButton::clicked, model_, &KeyManagerModel::newKey);
  column->addWidget(tools);

  error_ = corvanthel::shell::styledLabel("", corvanthel::shell::TextStyle::footnote);
  error_->setWordWrap(true);
  error_->setContentsMargins(16, 0, 16, 8);
  error_->hide();
  column->addWidget(error_);

  body_ = new QStackedWidget;
  const auto empty = emptyState("No keys yet. Import an OpenSSH private key to authenticate with.");
  empty_ = empty.widget;
  emptySymbol_ = empty.symbol;
  emptyText_ = empty.text;
  scroll_ = new QScrollArea;
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  list_ = new QWidget;
  rows_ = new QVBoxLayout(list_);
  rows_->setContentsMargins(16, 0, 16, 16);
  rows_->setSpacing(6);
  scroll_->setWidget(list_);
  body_->addWidget(empty_);
  body_->addWidget(scroll_);
  column->addWidget(body_, 1);
  folderHolder_ = new QWidget;
  folderRows_ = new QVBoxLayout(folderHolder_);
  folderRows_->setContentsMargins(16, 8, 16, 16);
  folderRows_->setSpacing(4);
  column->addWidget(folderHolder_);

  // A reply that arrives while a key row's menu is open rebuilds the rows after it closes.
  rebuildRows_ = new corvanthel::widgets::ListRebuild(this, [this] { rebuild(); });
  connect(model_, &KeyManagerModel::changed, rebuildRows_,
          &corvanthel::widgets::ListRebuild::request);
  connect(model_, &KeyManagerModel::formRequested, this, &KeyManagerPane::openForm);
  connect(model_, &KeyManagerModel::generateRequested, this, &KeyManagerPane::openGenerator);
  connect(model_, &KeyManagerModel::deleteQuestionAsked, this, &KeyManagerPane::askDelete);
  connect(&theme_, &corvanthel::shell::ThemeManager::currentChanged, this,
          &KeyManagerPane::applyTheme);
  applyTheme();
}

void KeyManagerPane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  model_->reload();
}

void KeyManagerPane::chooseFile() {
  auto* dialog =
      new QFileDialog(window(), "Choose a private-key file", q(model_->keyFolder().string()));
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFilter(dialog->filter() | QDir::Hidden);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QFileDialog::fileSelected, this,
          [this](const QString& file) { model_->importFile(file.toStdString()); });
  dialog->open();
}

// Over the whole window, outside the panes' style sheets, and gone with the pane.
void KeyManagerPane::openForm(const KeyFormRequest& request) {
  auto* sheet = new KeyFormSheet(
      new KeyFormModel(model_->database(), request.existing, request.name, request.pem), theme_,
      window());
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  connect(sheet, &KeyFormSheet::keySaved, model_, &KeyManagerModel::reload);
  connect(this, &QObject::destroyed, sheet, [sheet] { delete sheet; });
  sheet_ = sheet;
  sheet->open();
}

void KeyManagerPane::openGenerator() {
  auto* sheet = new GenerateKeySheet(new GenerateKeyModel(model_->database(), defaultKeyComment()),
                                     theme_, window());
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  connect(&sheet->model(), &GenerateKeyModel::saved, model_, &KeyManagerModel::reload);
  connect(this, &QObject::destroyed, sheet, [sheet] { delete sheet; });
  sheet_ = sheet;
  sheet->open();
}

void KeyManagerPane::askDelete() {
  const auto& key = model_->pendingDelete();
  if (!key) return;
  auto* box = new QMessageBox(QMessageBox::Warning, "Delete this key?", "Delete this key?",
                              QMessageBox::NoButton, window());
  box->setInformativeText(q(model_->deleteImpact()));
  box->setWindowModality(Qt::WindowModal);
  box->setTextFormat(Qt::PlainText);
  auto* remove = box->addButton("Delete", QMessageBox::DestructiveRole);
  // Return keeps the key: the destructive answer is never the default.
  box->setDefaultButton(box->addButton(QMessageBox::Cancel));
  box->setAttribute(Qt::WA_DeleteOnClose);
  connect(box, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* button) {
    if (button == remove) {
      model_->confirmDelete();
    } else {
      model_->cancelDelete();
    }
  });
  connect(box, &QMessageBox::rejected, model_, &KeyManagerModel::cancelDelete);
  connect(this, &QObject::destroyed, box, [box] { delete box; });
  question_ = box;
  box->open();
}

void KeyManagerPane::rebuild() {
  const auto& p = theme_.palette();
  error_->setText(model_->error() ? q(*model_->error()) : QString());
  error_->setVisible(model_->error().has_value());
  clearLayout(rows_);
  for (const auto& row : model_->rows()) rows_->addWidget(keyRow(row));
  rows_->addStretch(1);
  body_->setCurrentWidget(model_->rows().empty() ? empty_ : static_cast<QWidget*>(scroll_));
  clearLayout(folderRows_);
  const auto& found = model_->folderKeys();
  folderHolder_->setVisible(!found.empty());
  if (found.empty()) return;
  auto* heading =
      corvanthel::shell::styledLabel(q("In " + model_->keyFolder().string() + ", not in the vault"),
                                     corvanthel::shell::TextStyle::caption);
  corvanthel::shell::setTextColor(heading, p.textMuted);
  folderRows_->addWidget(heading);
  for (const auto& key : found) {
    auto* name = corvanthel::shell::styledLabel(q(key.name), corvanthel::shell::TextStyle::callout);
    corvanthel::shell::setTextColor(name, p.textPrimary);
    const bool encrypted = key.status == ssh_engine::DiscoveredKey::Status::encrypted;
    auto* kind = badge(q(encrypted ? "encrypted" : key.algorithm.value_or("")), p);
    auto* import = new QPushButton(QString::fromUtf8("Import\u2026"));
    import->setAccessibleName(q("Import " + key.name));
    corvanthel::shell::styleButton(import, p, false);
    connect(import, &QPushButton::clicked, this,
            [this, path = key.url] { model_->importFile(path); });
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(12);
    layout->addWidget(name);
    layout->addStretch(1);
    layout->addWidget(kind);
    layout->addWidget(import);
    folderRows_->addWidget(line);
  }
}

QWidget* KeyManagerPane::keyRow(const KeyRow& entry) {
  const auto& p = theme_.palette();
  const KeyRecord key = entry.key;
  auto edit = [this, key] { model_->editKey(key); };
  auto remove = [this, key] { model_->requestDelete(key); };
  auto* row = new corvanthel::widgets::EditableRow(edit, remove);
  row->setAccessibleName(q(key.name));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(4, 4, 4, 4);
  line->setSpacing(12);
  auto* symbol = new QLabel;
  symbol->setPixmap(
      corvanthel::widgets::tintedSymbol(u"key.fill", p.teal, 16, devicePixelRatioF()));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* name = corvanthel::shell::styledLabel(q(key.name), corvanthel::shell::TextStyle::callout);
  corvanthel::shell::setTextColor(name, p.textPrimary);
  auto* fingerprint = new QLabel(q(fingerprintText(key.publicLine)));
  fingerprint->setTextFormat(Qt::PlainText);
  fingerprint->setObjectName("fingerprint");
  fingerprint->setFont(monospaceCaption(font()));
  corvanthel::shell::setTextColor(fingerprint, p.textMuted);
  auto* users = corvanthel::shell::styledLabel(q(usedByText(entry.hostLabels)),
                                               corvanthel::shell::TextStyle::caption);
  users->setObjectName("usedBy");
  corvanthel::shell::setTextColor(users, p.textFaint);
  texts->addWidget(name);
  texts->addWidget(fingerprint);
  texts->addWidget(users);
  auto* pencil = symbolButton(u"pencil", p.textFaint, "Edit key");
  connect(pencil, &QToolButton::clicked, this, edit);
  auto* trash = symbolButton(u"trash", p.textFaint, "Delete key");
  connect(trash, &QToolButton::clicked, this, remove);
  line->addWidget(symbol);
  line->addLayout(texts);
  line->addStretch(1);
  line->addWidget(badge(q(std::string(text(key.type))), p));
  line->addWidget(pencil);
  line->addWidget(trash);
  return row;
}

void KeyManagerPane::applyTheme() {
  const auto& p = theme_.palette();
  fillBackground(this, p.windowBackground);
  fillBackground(list_, p.windowBackground);
  scroll_->viewport()->setAutoFillBackground(false);
  for (auto* b : {generate_, chooseFile_}) corvanthel::shell::styleButton(b, p, false);
  corvanthel::shell::styleButton(newKey_, p, true);
  generate_->setIcon(corvanthel::widgets::tintedIcon(u"wand.and.stars", p.textPrimary, 14));
  chooseFile_->setIcon(corvanthel::widgets::tintedIcon(u"folder", p.textPrimary, 14));
  newKey_->setIcon(corvanthel::widgets::tintedIcon(u"plus", shell::textOnAccent(p), 14));
  corvanthel::shell::setTextColor(error_, p.dangerText);
  emptySymbol_->setPixmap(
      corvanthel::widgets::tintedSymbol(u"key", p.textFaint, 36, devicePixelRatioF()));
  corvanthel::shell::setTextColor(emptyText_, p.textMuted);
  rebuildRows_->request();
}

}  // namespace corvanthel::key_manager
