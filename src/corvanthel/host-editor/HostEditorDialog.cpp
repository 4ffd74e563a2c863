// The sheet put together from its sections, the row makers they share, and its colours.
#include "corvanthel/host-editor/HostEditorDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "corvanthel/widgets/BusySpinner.h"
#include "corvanthel/host-editor/HostEditorDialogCommon.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/FormParts.h"
#include "corvanthel/widgets/IconTable.h"
#include "corvanthel/widgets/SheetFrame.h"

namespace corvanthel::host_editor {

namespace {

using corvanthel::widgets::stack;

constexpr int kSheetWidth = 440;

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
  // The test row closes the form, above the buttons; it stays in view with them, so a
  // test is one click away however far the rows are scrolled.
  buildTestRow(frame->footer());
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
  for (auto* f : frames_) f->setColors(p.fieldBackground, p.borderStrong);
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
  corvanthel::shell::styleButton(cancel_, p, false);
  corvanthel::shell::styleButton(test_, p, false);
  for (auto* b : methods_) corvanthel::shell::styleSegment(b, p);
  testSpinner_->setColor(p.accentLight);
  refresh();
}

}  // namespace corvanthel::host_editor
