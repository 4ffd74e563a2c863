/*
 * Lays out the question held by a ConflictPrompt as a fixed-width dialog and turns clicks and keys
 * into one answer. The checkbox copies its state into the prompt on each toggle, so the prompt
 * already holds it when a button is pressed. Buttons and shortcuts end in choose(), which records
 * the answer before it closes the dialog. The prompt is kept by reference and must outlive the
 * sheet.
 */
#include "corvanthel/file-tab/ConflictPromptSheet.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "corvanthel/file-tab/ConflictPrompt.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"

namespace corvanthel::file_tab {

using file_transfer::ConflictPolicy;

// CustomizeWindowHint drops the default title bar buttons and only the title is asked for again,
// so no close button is requested.
ConflictPromptSheet::ConflictPromptSheet(ConflictPrompt& prompt, shell::ThemeManager& theme,
                                         QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), prompt_(prompt) {
  setWindowModality(Qt::WindowModal);
  setWindowTitle(QStringLiteral("File exists"));
  setFixedWidth(kWidth);
  const shell::Palette& palette = theme.palette();
  QPalette colors = this->palette();
  colors.setColor(QPalette::Window, palette.raisedSurface);
  colors.setColor(QPalette::WindowText, palette.textPrimary);
  colors.setColor(QPalette::Text, palette.textPrimary);
  colors.setColor(QPalette::Base, palette.fieldBackground);
  setPalette(colors);
  setAutoFillBackground(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(14);
  auto* headline = shell::styledLabel(prompt_.headline(), shell::TextStyle::headline);
  headline->setWordWrap(true);
  shell::setTextColor(headline, palette.textPrimary);
  layout->addWidget(headline);
  auto* detail = shell::styledLabel(prompt_.detail(),
                                    shell::TextStyle::callout);
  shell::setTextColor(detail, palette.textMuted);
  layout->addWidget(detail);
  applyToAll_ = new QCheckBox(QStringLiteral("Apply to all remaining in this batch"));
  shell::setTextColor(applyToAll_, palette.textPrimary);
  connect(applyToAll_, &QCheckBox::toggled, this, [this](bool on) { prompt_.setApplyToAll(on); });
  layout->addWidget(applyToAll_);

  auto* buttons = new QHBoxLayout;
  skip_ = new QPushButton(QStringLiteral("Skip"));
  keepBoth_ = new QPushButton(QStringLiteral("Keep Both"));
  overwrite_ = new QPushButton(QStringLiteral("Overwrite"));
  // Return skips: replacing the file at the destination takes a deliberate choice.
  shell::styleButton(skip_, palette, true);
  shell::styleButton(keepBoth_, palette, false);
  shell::styleButton(overwrite_, palette, false);
  skip_->setDefault(true);
  // A focused auto-default button becomes the dialog's default, so this is switched off for the
  // other two to keep Skip the default wherever the focus moves.
  keepBoth_->setAutoDefault(false);
  overwrite_->setAutoDefault(false);
  buttons->addWidget(skip_);
  buttons->addWidget(keepBoth_);
  buttons->addStretch(1);
  buttons->addWidget(overwrite_);
  layout->addLayout(buttons);

  connect(skip_, &QPushButton::clicked, this, [this] { choose(ConflictPolicy::skip); });
  connect(keepBoth_, &QPushButton::clicked, this, [this] { choose(ConflictPolicy::keepBoth); });
  connect(overwrite_, &QPushButton::clicked, this, [this] { choose(ConflictPolicy::overwrite); });
  // Plain letters can serve as shortcuts because the sheet has no text field that needs them;
  // Overwrite has none.
  auto* skipKey = new QShortcut(QKeySequence(Qt::Key_S), this);
  connect(skipKey, &QShortcut::activated, this, [this] { choose(ConflictPolicy::skip); });
  auto* keepKey = new QShortcut(QKeySequence(Qt::Key_K), this);
  connect(keepKey, &QShortcut::activated, this, [this] { choose(ConflictPolicy::keepBoth); });
  // Space presses Skip too while it holds the focus.
  skip_->setFocus();
}

void ConflictPromptSheet::choose(ConflictPolicy policy) {
  prompt_.answer(policy);
  // accept() does not pass through reject(), so the empty override below cannot block it.
  accept();
}

void ConflictPromptSheet::reject() {}

void ConflictPromptSheet::closeEvent(QCloseEvent* event) {
  // Without an answer the event stops here and QDialog never handles it.
  if (prompt_.answered()) {
    QDialog::closeEvent(event);
    return;
  }
  event->ignore();
}

}  // namespace corvanthel::file_tab
