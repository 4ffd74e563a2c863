/*
 * Draws the key generation dialog as two stacked pages, the form and the result, over one model.
 * Edits go from the widgets to the model's setters, each setter emits changed(), and refresh()
 * then copies the model's state back into the widgets. A theme change runs applyTheme(), which
 * recolours the widgets and ends in the same refresh(). Both methods touch widgets of both pages,
 * so the constructor builds the two pages before it connects or calls either.
 */
#include "corvanthel/key-manager/GenerateKeySheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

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

constexpr int kSheetWidth = 480;

// The model keeps UTF-8 std::string and the widgets QString; these two convert at the border.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }

}  // namespace

GenerateKeySheet::GenerateKeySheet(GenerateKeyModel* model, corvanthel::shell::ThemeManager& theme,
                                   QWidget* parent)
    : QDialog(parent), model_(model), theme_(theme) {
  // Ownership goes to the sheet here, so an idle model is deleted with it; the destructor lets a
  // busy one leave first.
  model_->setParent(this);
  const SheetTop top = makeSheetTop(this, "Generate key", kSheetWidth);
  title_ = top.title;
  close_ = top.close;
  phases_ = new QStackedWidget;
  // The order fixes the page numbers that refresh() uses: 0 is the form, 1 the result.
  phases_->addWidget(buildForm());
  phases_->addWidget(buildResult());
  top.frame->rows()->addWidget(phases_);
  connect(model_, &GenerateKeyModel::changed, this, &GenerateKeySheet::refresh);
  connect(&theme_, &corvanthel::shell::ThemeManager::currentChanged, this,
          &GenerateKeySheet::applyTheme);
  // Also fills the widgets for the first time, since it ends in refresh().
  applyTheme();
}

// Closed while the key is made: the model stays until the key is stored and announced.
GenerateKeySheet::~GenerateKeySheet() { model_->outliveSheet(); }

// Builds page 0. Captions and field frames are gathered in captions_ and frames_ on the way, so
// that applyTheme() can colour them in a loop; a field left out of these lists keeps its old
// colours when the theme changes.
QWidget* GenerateKeySheet::buildForm() {
  auto* form = corvanthel::widgets::stack(14);
  auto* column = form->layout();
  auto* typeBlock = corvanthel::widgets::stack(4);
  typeCaption_ = corvanthel::shell::styledLabel("Type", corvanthel::shell::TextStyle::caption);
  captions_.push_back(typeCaption_);
  typeBlock->layout()->addWidget(typeCaption_);
  auto* segments = new QWidget;
  auto* segmentRow = new QHBoxLayout(segments);
  segmentRow->setContentsMargins(0, 0, 0, 0);
  segmentRow->setSpacing(0);
  // Each tuple carries the address of a member pointer, so the loop itself fills ed25519_ and
  // p256_. Auto-exclusion works among buttons with the same parent, which is why both go into the
  // one segments widget.
  for (auto [button, text, kind] :
       {std::tuple{&ed25519_, "ED25519", GenerateKeyModel::Kind::ed25519},
        std::tuple{&p256_, "ECDSA P-256", GenerateKeyModel::Kind::ecdsaP256}}) {
    *button = new QToolButton;
    (*button)->setText(text);
    (*button)->setCheckable(true);
    (*button)->setAutoExclusive(true);
    (*button)->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // clicked comes from the user and not from setChecked(), so the check made in refresh() does
    // not call the model again.
    connect(*button, &QToolButton::clicked, this, [this, kind] { model_->setKind(kind); });
    segmentRow->addWidget(*button);
  }
  typeBlock->layout()->addWidget(segments);
  column->addWidget(typeBlock);

  name_ = corvanthel::widgets::plainField("id_ed25519");
  comment_ = corvanthel::widgets::plainField("user@host");
  for (auto [caption, field] : {std::pair{"Name", name_}, std::pair{"Comment", comment_}}) {
    const auto block = labeledControl(caption, field);
    captions_.push_back(block.caption);
    frames_.push_back(block.frame);
    column->addWidget(block.block);
  }
  passphrase_ =
      new corvanthel::shell::RevealableSecureField("Optional: protects the key file", theme_);
  const auto passphraseBlock = labeledControl("Passphrase", passphrase_);
  captions_.push_back(passphraseBlock.caption);
  frames_.push_back(passphraseBlock.frame);
  column->addWidget(passphraseBlock.block);
  // The passphrase goes one way, from the field to the model; refresh() does not write it back.
  connect(passphrase_, &corvanthel::shell::RevealableSecureField::textChanged, this,
          [this](const QString& t) { model_->setPassphrase(s(t)); });
  comment_->setText(q(model_->comment()));
  // textEdited reports typing only, so text set from code, here or in refresh(), does not come
  // back as an edit.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->setName(s(t)); });
  connect(comment_, &QLineEdit::textEdited, this,
          [this](const QString& t) { model_->setComment(s(t)); });

  message_ = key_manager::messageLine();
  busy_ = key_manager::messageLine();
  busy_->setText(QString::fromUtf8("Generating the key\u2026"));
  column->addWidget(message_);
  column->addWidget(busy_);
  cancel_ = new QPushButton("Cancel");
  // Push buttons in a dialog are auto-default, so a focused Cancel would take the Enter key; with
  // this off, Enter stays with Generate.
  cancel_->setAutoDefault(false);
  generate_ = new QPushButton("Generate");
  generate_->setDefault(true);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  // A click needs no check here: generate() returns at once when the model cannot start.
  connect(generate_, &QPushButton::clicked, model_, &GenerateKeyModel::generate);
  column->addWidget(corvanthel::widgets::row({nullptr, cancel_, generate_}, 8));
  return form;
}

// Builds page 1 before any key exists, so its texts start empty; refresh() fills them once the
// model holds a stored key.
QWidget* GenerateKeySheet::buildResult() {
  auto* result = corvanthel::widgets::stack(10);
  auto* column = result->layout();
  savedText_ = corvanthel::shell::styledLabel("", corvanthel::shell::TextStyle::footnote);
  savedText_->setWordWrap(true);
  column->addWidget(savedText_);
  // Selectable and wrapped anywhere: the base64 word is wider than the sheet.
  publicLine_ = new PlainKeyEditor;
  publicLine_->setReadOnly(true);
  publicLine_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  publicLine_->setFixedHeight(76);
  publicFrame_ = new corvanthel::shell::FieldFrame(publicLine_);
  publicFrame_->layout()->setContentsMargins(10, 10, 10, 10);
  column->addWidget(publicFrame_);
  // Has no label yet: refresh() sets text and icon, as both change after a copy.
  copy_ = new QPushButton;
  copy_->setAutoDefault(false);
  done_ = new QPushButton("Done");
  connect(copy_, &QPushButton::clicked, model_, &GenerateKeyModel::copyPublicKey);
  connect(done_, &QPushButton::clicked, this, &QDialog::accept);
  column->addWidget(corvanthel::widgets::row({copy_, nullptr, done_}, 8));
  return result;
}

// Any kind but ed25519 gives the P-256 button, so refresh() always has a button to check.
QToolButton* GenerateKeySheet::kindButton(GenerateKeyModel::Kind kind) const {
  return kind == GenerateKeyModel::Kind::ed25519 ? ed25519_ : p256_;
}

// Sets the widgets from the model's present state alone, so it may run after any change and any
// number of times.
void GenerateKeySheet::refresh() {
  const auto& p = theme_.palette();
  const auto& stored = model_->stored();
  title_->setText(stored ? "Key generated" : "Generate key");
  // The model sets its stored key on success and does not clear it, so the sheet moves from page 0
  // to page 1 once and stays there.
  phases_->setCurrentIndex(stored ? 1 : 0);
  kindButton(model_->kind())->setChecked(true);
  // Each keystroke comes back here through changed(). Setting a line edit's text moves its cursor
  // to the end, which would disturb typing in the middle of a word, so equal text is left alone.
  corvanthel::widgets::setTextIfDifferent(name_, model_->name());
  corvanthel::widgets::setTextIfDifferent(comment_, model_->comment());
  const auto& error = model_->errorText();
  message_->setText(error ? q(*error) : QString());
  message_->setVisible(error.has_value());
  busy_->setVisible(model_->busy());
  // Off while the name is empty, while a key is being made and after one is stored. A failed
  // attempt clears only the busy state, so the user can try again with the same input.
  generate_->setEnabled(model_->canGenerate());
  // The job already has its copies of the input, so an edit made now would not reach the key.
  // Cancel is not in the list and stays usable.
  for (QWidget* w : std::initializer_list<QWidget*>{ed25519_, p256_, name_, comment_, passphrase_})
    w->setEnabled(!model_->busy());
  if (stored) {
    savedText_->setText(
        QString::fromUtf8("Saved to your vault as \u201C%1\u201D. The private key never leaves "
                          "the vault \u2014 share the public key below with the server admin "
                          "(add it to the host's authorized_keys).")
            .arg(q(stored->name)));
    publicLine_->setTextIfDifferent(q(stored->publicLine));
    // Enter moves from Generate, now on the hidden page, to Done.
    generate_->setDefault(false);
    done_->setDefault(true);
  }
  // The model does not reset its copied flag, so the button keeps "Copied" until the sheet closes,
  // though it can be pressed again.
  copy_->setText(model_->copied() ? "Copied" : "Copy public key");
  copy_->setIcon(corvanthel::widgets::tintedIcon(model_->copied() ? u"checkmark" : u"doc.on.doc",
                                                 p.textPrimary, 14, devicePixelRatioF()));
}

// Runs once from the constructor and again at each theme change, so it must cover every widget
// whose colours come from the palette.
void GenerateKeySheet::applyTheme() {
  const auto& p = theme_.palette();
  QPalette colors = corvanthel::shell::controlPalette(p);
  colors.setColor(QPalette::Window, p.raisedSurface);
  setPalette(colors);
  setAutoFillBackground(true);
  corvanthel::shell::setTextColor(title_, p.textPrimary);
  close_->setIcon(corvanthel::widgets::tintedIcon(u"xmark", p.textMuted, 14, devicePixelRatioF()));
  for (auto* caption : captions_) corvanthel::shell::setTextColor(caption, p.textMuted);
  for (auto* frame : frames_) frame->setColors(p.fieldBackground, p.borderStrong);
  for (auto* field : {name_, comment_}) {
    // Starts from the field's own palette so that only the two text roles change.
    QPalette fieldColors = field->palette();
    fieldColors.setColor(QPalette::Text, p.textPrimary);
    fieldColors.setColor(QPalette::PlaceholderText, p.textFaint);
    field->setPalette(fieldColors);
  }
  corvanthel::shell::setTextColor(message_, p.dangerText);
  corvanthel::shell::setTextColor(busy_, p.textMuted);
  corvanthel::shell::setTextColor(savedText_, p.textMuted);
  // Fill and border get the same colour, so this frame shows no outline, unlike those of the
  // form's fields.
  publicFrame_->setColors(p.fieldBackground, p.fieldBackground);
  QPalette lineColors = publicLine_->palette();
  lineColors.setColor(QPalette::Text, p.teal);
  // A transparent base lets the frame's fill show through behind the key text.
  lineColors.setColor(QPalette::Base, Qt::transparent);
  publicLine_->setPalette(lineColors);
  for (auto* segment : {ed25519_, p256_}) corvanthel::shell::styleSegment(segment, p);
  corvanthel::shell::styleButton(cancel_, p, false);
  corvanthel::shell::styleButton(generate_, p, true);
  corvanthel::shell::styleButton(copy_, p, false);
  corvanthel::shell::styleButton(done_, p, true);
  // The copy icon is tinted in refresh(), so without this call it would keep the old theme's
  // colour.
  refresh();
}

}  // namespace corvanthel::key_manager
