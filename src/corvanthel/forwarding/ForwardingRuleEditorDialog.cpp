/*
 * Shows the rule editor's form as a window-modal sheet and sends each user edit back to it. Data
 * goes round in one direction: a widget signal calls edit on the model, the model emits changed,
 * and refresh writes the whole form back to the widgets. For that reason the connections use
 * signals that fire on user action only, or refresh blocks them. The builders run first, then the
 * connections, and applyTheme last, since it colours the widgets the builders made and ends with
 * the first refresh.
 */
#include "corvanthel/forwarding/ForwardingRuleEditorDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "corvanthel/shell/Contrast.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/FormParts.h"
#include "corvanthel/widgets/IconTable.h"
#include "corvanthel/widgets/SheetFrame.h"

namespace corvanthel::forwarding {

namespace {

using corvanthel::widgets::plainField;
using corvanthel::widgets::row;
using corvanthel::widgets::setTextIfDifferent;
using corvanthel::widgets::stack;

constexpr int kSheetWidth = 440;
constexpr int kPortFieldWidth = 80;

struct TypeItem {
  const char* text;
  vault_core::ForwardingType type;
};
// The order matters: buildTypeBlock makes one button per entry, so types_[i] always belongs to
// kTypes[i] in typeButton, connectEdits and refresh.
constexpr TypeItem kTypes[] = {{"Local (-L)", vault_core::ForwardingType::local},
                               {"Remote (-R)", vault_core::ForwardingType::remote},
                               {"Dynamic (-D)", vault_core::ForwardingType::dynamic}};

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }

QLabel* problemLine() {
  auto* l = corvanthel::shell::styledLabel("", corvanthel::shell::TextStyle::footnote);
  l->setWordWrap(true);
  l->hide();
  return l;
}

void showProblem(QLabel* line, const std::optional<std::string>& problem) {
  line->setText(problem ? q(*problem) : QString());
  line->setVisible(problem.has_value());
}

}  // namespace

ForwardingRuleEditorDialog::ForwardingRuleEditorDialog(ForwardingRuleEditor* model,
                                                       corvanthel::shell::ThemeManager& theme,
                                                       QWidget* parent)
    : QDialog(parent), model_(model), theme_(theme) {
  // The dialog becomes the model's parent, so the model is deleted along with it and the caller
  // must not delete it separately.
  model_->setParent(this);
  setWindowModality(Qt::WindowModal);
  setWindowTitle("Port forwarding rule");
  // The title and the buttons stay in view; the rows between them scroll in a short window.
  auto* frame = new corvanthel::widgets::SheetFrame(this, kSheetWidth, {20, 14});
  auto* column = frame->rows();
  frame->header()->addWidget(buildHeader());
  // Without hosts to pick from, host_ is never built, which is why connectEdits and refresh test
  // it for null.
  if (model_->showsHostPicker()) column->addWidget(buildHostBlock());
  column->addWidget(buildTypeBlock());
  buildPortRows(column);
  enabled_ = new QCheckBox("Open automatically on connect");
  column->addWidget(enabled_);
  saveMessage_ = problemLine();
  frame->footer()->addWidget(saveMessage_);
  frame->footer()->addWidget(buildButtons());
  // Has to follow the builders, because it connects the widgets they create.
  connectEdits();
  connect(model_, &ForwardingRuleEditor::changed, this, &ForwardingRuleEditorDialog::refresh);
  // The sheet is accepted only on the model's saved signal, not on the Save click, so a failed
  // write leaves it open with the message in the footer.
  connect(model_, &ForwardingRuleEditor::saved, this, &QDialog::accept);
  connect(&theme_, &corvanthel::shell::ThemeManager::currentChanged, this,
          &ForwardingRuleEditorDialog::applyTheme);
  applyTheme();
}

QToolButton* ForwardingRuleEditorDialog::typeButton(vault_core::ForwardingType type) const {
  for (std::size_t i = 0; i < types_.size(); ++i) {
    if (kTypes[i].type == type) return types_[i];
  }
  return nullptr;
}

QLabel* ForwardingRuleEditorDialog::caption(const QString& text) {
  auto* l = corvanthel::shell::styledLabel(text, corvanthel::shell::TextStyle::caption);
  // Captions are gathered here, and field frames in labeled, so that applyTheme can recolour them
  // all without naming each one.
  captions_.push_back(l);
  return l;
}

QWidget* ForwardingRuleEditorDialog::labeled(QLabel* captionLabel, QWidget* control) {
  auto* w = stack(4);
  w->layout()->addWidget(captionLabel);
  auto* frame = new corvanthel::shell::FieldFrame(control);
  frames_.push_back(frame);
  w->layout()->addWidget(frame);
  return w;
}

QWidget* ForwardingRuleEditorDialog::buildHeader() {
  title_ =
      corvanthel::shell::styledLabel("Port forwarding rule", corvanthel::shell::TextStyle::title3);
  QFont f = title_->font();
  f.setWeight(QFont::DemiBold);
  title_->setFont(f);
  close_ = new QToolButton;
  close_->setAutoRaise(true);
  close_->setAccessibleName("Close");
  connect(close_, &QToolButton::clicked, this, &QDialog::reject);
  return row({title_, nullptr, close_}, 6);
}

QWidget* ForwardingRuleEditorDialog::buildHostBlock() {
  host_ = new QComboBox;
  for (const auto& h : model_->hosts())
    host_->addItem(q(h.label + " \u00B7 " + h.address), q(h.id));
  return labeled(caption("Host"), host_);
}

QWidget* ForwardingRuleEditorDialog::buildTypeBlock() {
  auto* segments = new QWidget;
  auto* h = new QHBoxLayout(segments);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(0);
  for (const auto& item : kTypes) {
    auto* b = new QToolButton;
    b->setText(item.text);
    b->setCheckable(true);
    // Auto-exclusive buttons exclude each other within one parent widget, so all of them must sit
    // in segments.
    b->setAutoExclusive(true);
    h->addWidget(b);
    types_.push_back(b);
  }
  h->addStretch(1);
  auto* block = stack(4);
  block->layout()->addWidget(caption("Type"));
  block->layout()->addWidget(segments);
  return block;
}

void ForwardingRuleEditorDialog::buildPortRows(QVBoxLayout* column) {
  bindAddr_ = plainField("127.0.0.1");
  bindPort_ = plainField("0 = auto");
  listenCaption_ = caption("");
  auto* portField = labeled(caption("Port"), bindPort_);
  portField->setFixedWidth(kPortFieldWidth + 20);
  auto* listen = stack(4);
  listen->layout()->addWidget(row({labeled(listenCaption_, bindAddr_), portField}, 12));
  bindProblem_ = problemLine();
  listen->layout()->addWidget(bindProblem_);
  // Separate from the port problem above it, so a bad port and a network warning can show at the
  // same time.
  exposure_ = problemLine();
  listen->layout()->addWidget(exposure_);
  column->addWidget(listen);

  destAddr_ = plainField("localhost");
  destPort_ = plainField("5432");
  auto* destPortField = labeled(caption("Port"), destPort_);
  destPortField->setFixedWidth(kPortFieldWidth + 20);
  // The destination fields and their problem line share one container, so refresh can hide them
  // together for a dynamic rule.
  destRow_ = stack(4);
  destRow_->layout()->addWidget(
      row({labeled(caption("Destination host"), destAddr_), destPortField}, 12));
  destProblem_ = problemLine();
  destRow_->layout()->addWidget(destProblem_);
  column->addWidget(destRow_);

  explanation_ = corvanthel::shell::styledLabel("", corvanthel::shell::TextStyle::footnote);
  explanation_->setWordWrap(true);
  column->addWidget(explanation_);
}

QWidget* ForwardingRuleEditorDialog::buildButtons() {
  cancel_ = new QPushButton("Cancel");
  auto* cancel = cancel_;
  // An auto-default button in a dialog becomes the default when it has focus. Turning that off
  // keeps Return from pressing Cancel in place of Save.
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  save_ = new QPushButton("Save");
  save_->setDefault(true);
  connect(save_, &QPushButton::clicked, model_, &ForwardingRuleEditor::save);
  return row({nullptr, cancel, save_}, 8);
}

void ForwardingRuleEditorDialog::connectEdits() {
  // textEdited fires for typing but not for setText, so the writes in refresh do not come back as
  // edits. The member pointer lets one handler serve all four text fields.
  auto bindLine = [this](QLineEdit* e, std::string RuleForm::*field) {
    connect(e, &QLineEdit::textEdited, this, [this, field](const QString& t) {
      model_->edit([&](RuleForm& f) { f.*field = s(t); });
    });
  };
  bindLine(bindAddr_, &RuleForm::bindAddr);
  bindLine(bindPort_, &RuleForm::bindPort);
  bindLine(destAddr_, &RuleForm::destAddr);
  bindLine(destPort_, &RuleForm::destPort);
  for (std::size_t i = 0; i < types_.size(); ++i) {
    connect(types_[i], &QToolButton::clicked, this,
            [this, type = kTypes[i].type] { model_->edit([&](RuleForm& f) { f.type = type; }); });
  }
  // clicked, unlike toggled, is not emitted by setChecked, so refresh can set the box without
  // starting another edit; the type buttons above rely on the same.
  connect(enabled_, &QCheckBox::clicked, this,
          [this](bool on) { model_->edit([&](RuleForm& f) { f.enabled = on; }); });
  // `activated` comes from the user only, so a picker showing no selection writes nothing.
  if (host_ != nullptr) {
    connect(host_, &QComboBox::activated, this, [this](int i) {
      model_->edit([&](RuleForm& f) { f.hostID = s(host_->itemData(i).toString()); });
    });
  }
}

void ForwardingRuleEditorDialog::refresh() {
  const auto& f = model_->form();
  if (host_ != nullptr) {
    QSignalBlocker block(host_);
    // findData gives -1 for a host id that is not in the list, and the picker then shows no
    // selection while the form keeps its id.
    host_->setCurrentIndex(host_->findData(q(f.hostID)));
  }
  for (std::size_t i = 0; i < types_.size(); ++i) types_[i]->setChecked(kTypes[i].type == f.type);
  listenCaption_->setText(q(listenCaption(f.type)));
  // This runs after every keystroke, and setText on a line edit moves the cursor to the end, so a
  // field that already holds the form's text should be left alone.
  setTextIfDifferent(bindAddr_, f.bindAddr);
  setTextIfDifferent(bindPort_, f.bindPort);
  showProblem(bindProblem_, bindPortProblem(f));
  showProblem(exposure_, listenWarning(f));
  // Hiding the destination keeps what was typed there for a change back.
  destRow_->setVisible(f.type != vault_core::ForwardingType::dynamic);
  setTextIfDifferent(destAddr_, f.destAddr);
  setTextIfDifferent(destPort_, f.destPort);
  // Gives nothing for a dynamic rule, so an out-of-range port left in the hidden row raises no
  // message.
  showProblem(destProblem_, destPortProblem(f));
  explanation_->setText(q(explanation(f.type)));
  enabled_->setChecked(f.enabled);
  showProblem(saveMessage_, model_->saveError());
  // Off both while the form makes no record and while a save runs; the changed signal at the start
  // and end of a save brings it up to date.
  save_->setEnabled(model_->saveEnabled());
}

void ForwardingRuleEditorDialog::applyTheme() {
  const auto& p = theme_.palette();
  QPalette pal = palette();
  pal.setColor(QPalette::Window, p.raisedSurface);
  pal.setColor(QPalette::WindowText, p.textPrimary);
  pal.setColor(QPalette::Text, p.textPrimary);
  pal.setColor(QPalette::Base, p.fieldBackground);
  pal.setColor(QPalette::Button, p.fieldBackground);
  pal.setColor(QPalette::ButtonText, p.textPrimary);
  pal.setColor(QPalette::PlaceholderText, p.textFaint);
  setPalette(pal);
  setAutoFillBackground(true);
  corvanthel::shell::setTextColor(title_, p.textPrimary);
  close_->setIcon(corvanthel::widgets::tintedIcon(u"xmark", p.textMuted, 14));
  for (auto* frame : frames_) frame->setColors(p.fieldBackground, p.borderStrong);
  for (auto* c : captions_) corvanthel::shell::setTextColor(c, p.textMuted);
  corvanthel::shell::setTextColor(explanation_, p.textFaint);
  corvanthel::shell::setTextColor(enabled_, p.textSecondary);
  // The copy is taken after the text colour is set, and only Highlight is replaced in it.
  QPalette box = enabled_->palette();
  box.setColor(QPalette::Highlight, p.accent);
  enabled_->setPalette(box);
  for (auto* line : {bindProblem_, destProblem_, saveMessage_})
    corvanthel::shell::setTextColor(line, p.dangerText);
  // The exposure line gets a different colour from the three problem lines because it is a
  // warning: listening beyond loopback does not stop the rule from being saved.
  corvanthel::shell::setTextColor(exposure_, p.reconnecting);
  corvanthel::shell::styleButton(save_, p, true);
  corvanthel::shell::styleButton(cancel_, p, false);
  // %1 to %3 are the text, fill and border of an unchecked segment, and %4 and %5 the text and
  // accent of the checked one. %5 appears twice, so its border matches its fill.
  const QString segment =
      QString(
          "QToolButton{color:%1;background:%2;border:1px solid %3;padding:3px 8px;}"
          "QToolButton:checked{color:%4;background:%5;border-color:%5;}")
          .arg(p.textPrimary.name(), p.fieldBackground.name(), p.borderSubtle.name(),
               shell::textOnAccent(p).name(), p.accent.name());
  for (auto* b : types_) b->setStyleSheet(segment);
  // Ends with a full refresh, which also gives the widgets their first values when the constructor
  // calls this.
  refresh();
}

}  // namespace corvanthel::forwarding
