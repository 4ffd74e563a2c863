#include "corvanthel/terminal/ConnectSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/terminal/SheetPieces.h"
#include "corvanthel/widgets/SheetFrame.h"

namespace corvanthel::terminal {

namespace {

constexpr int kWidth = 380;

QLayout* labeledField(const QString& label, QWidget* field, const corvanthel::shell::Palette& p) {
  auto* stack = new QVBoxLayout;
  stack->setSpacing(4);
  auto* caption = corvanthel::shell::styledLabel(label, corvanthel::shell::TextStyle::caption);
  corvanthel::shell::setTextColor(caption, p.textMuted);
  stack->addWidget(caption);
  auto* box = new RoundedBox(field, 8);
  box->setColors(p.fieldBackground, p.borderStrong);
  stack->addWidget(box);
  return stack;
}

}  // namespace

ConnectSheet::ConnectSheet(const vault_store::HostRecord& host, OnConnect onConnect,
                           corvanthel::shell::ThemeManager& theme, QWidget* parent)
    : QDialog(parent), onConnect_(std::move(onConnect)) {
  const corvanthel::shell::Palette& p = theme.palette();
  outline_ = p.borderStrong;
  setWindowModality(Qt::WindowModal);
  setWindowTitle(tr("Connect to %1").arg(QString::fromStdString(host.label)));
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, p.raisedSurface);
  setPalette(colours);
  auto* frame = new corvanthel::widgets::SheetFrame(this, kWidth, {20, 14});
  auto* column = frame->rows();

  auto* title =
      corvanthel::shell::styledLabel(tr("Connect to %1").arg(QString::fromStdString(host.label)),
                                     corvanthel::shell::TextStyle::title3);
  corvanthel::shell::setTextColor(title, p.textPrimary);
  column->addWidget(title);
  auto* address = corvanthel::shell::styledLabel(
      tr("%1:%2").arg(QString::fromStdString(host.address)).arg(static_cast<qlonglong>(host.port)),
      corvanthel::shell::TextStyle::callout);
  corvanthel::shell::setTextColor(address, p.textMuted);
  column->addWidget(address);

  username_ = new QLineEdit;
  username_->setPlaceholderText(QStringLiteral("user"));
  username_->setFrame(false);
  username_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }")
                               .arg(p.textPrimary.name()));
  column->addLayout(labeledField(QStringLiteral("Username"), username_, p));
  password_ = new corvanthel::shell::RevealableSecureField(QStringLiteral("password"), theme);
  column->addLayout(labeledField(QStringLiteral("Password"), password_, p));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new QPushButton(tr("Cancel"));
  connect_ = new QPushButton(tr("Connect"));
  cancel_->setAutoDefault(false);
  connect_->setAutoDefault(false);
  connect_->setDefault(true);
  connect_->setEnabled(false);
  corvanthel::shell::styleButton(cancel_, p, false);
  corvanthel::shell::styleButton(connect_, p, true);
  buttons->addWidget(cancel_);
  buttons->addWidget(connect_);
  frame->footer()->addLayout(buttons);

  connect(username_, &QLineEdit::textChanged, this,
          [this](const QString& text) { connect_->setEnabled(!text.isEmpty()); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(connect_, &QPushButton::clicked, this, &ConnectSheet::submit);
  // Return in either field counts as the default button, when it is enabled.
  const auto submitIfReady = [this] {
    if (connect_->isEnabled()) submit();
  };
  connect(username_, &QLineEdit::returnPressed, this, submitIfReady);
  connect(password_->lineEdit(), &QLineEdit::returnPressed, this, submitIfReady);
  username_->setFocus();
}

void ConnectSheet::paintEvent(QPaintEvent*) { paintSheetOutline(*this, outline_); }

void ConnectSheet::submit() {
  const std::string username = username_->text().toStdString();
  std::string password = password_->text().toStdString();
  // The typed password lives on only in the login it is handed to.
  password_->clear();
  if (onConnect_) onConnect_(username, password);
  accept();
}

}  // namespace corvanthel::terminal
