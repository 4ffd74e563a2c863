// The connection test row, and what it shows of a test under way or done.
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "corvanthel/widgets/BusySpinner.h"
#include "corvanthel/host-editor/HostEditorDialog.h"
#include "corvanthel/host-editor/HostEditorDialogCommon.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/FormParts.h"
#include "corvanthel/widgets/IconTable.h"

namespace corvanthel::host_editor {

using corvanthel::widgets::row;

// The test button, which shows a small busy indicator in place of its text while a test
// runs, and the outcome with its symbol.
void HostEditorDialog::buildTestRow(QVBoxLayout* rows) {
  // The widest text the button shows is set first, so the minimum width on the next line is
  // measured with it and still holds once refreshTest empties the text.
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
  // A layout set on the button itself puts the spinner and its text inside the button's face,
  // centred over the place the emptied text leaves.
  auto* inButton = new QHBoxLayout(test_);
  inButton->setContentsMargins(0, 0, 0, 0);
  inButton->addWidget(testBusy_, 0, Qt::AlignCenter);
  testBusy_->hide();
  // The click only asks the model to run. The row itself changes in refreshTest, which reads the
  // model again.
  connect(test_, &QPushButton::clicked, this, [this] { model_.runTest(); });

  testSymbol_ = new QLabel;
  testSymbol_->setFixedSize(12, 12);
  testOutcome_ = new QLabel;
  testOutcome_->setTextFormat(Qt::PlainText);  // server texts are never markup
  testOutcome_->setWordWrap(true);
  testOutcome_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* outcome = row({testSymbol_, testOutcome_}, 4);
  outcome->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  testRow_ = row({test_, outcome}, 10);
  rows->addWidget(testRow_);
}

// Redraws the whole row from the model, so it can be called after any change. The outcome shows
// one of three things: a result, the hint when the form cannot be tested, or nothing.
void HostEditorDialog::refreshTest() {
  const auto& p = theme_.palette();
  // The request is built only to see whether there is one, so the button follows the same rule as
  // the test itself: an empty address or a refused port disables it.
  const bool testable = makeTestInput(model_.state()).has_value();
  const bool testing = model_.testing();
  test_->setText(testing ? QString() : QString("Test Connection"));
  testBusy_->setVisible(testing);
  test_->setEnabled(!testing && testable);
  corvanthel::shell::setTextColor(testBusyText_, p.textMuted);
  // A result is looked at before the hint, so it stays on show for as long as the model holds it,
  // even if the form can no longer be tested.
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
    // A hidden symbol takes no room in the row, so the hint starts at the left edge.
    testSymbol_->hide();
    testOutcome_->setText(QString::fromUtf8(kTestHint.data(), kTestHint.size()));
    corvanthel::shell::setTextColor(testOutcome_, p.textFaint);
    corvanthel::shell::setTextStyle(testOutcome_, corvanthel::shell::TextStyle::caption);
  } else {
    testSymbol_->hide();
    testOutcome_->clear();
  }
}

}  // namespace corvanthel::host_editor
