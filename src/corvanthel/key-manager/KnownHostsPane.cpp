/*
 * Draws the model's list of trusted host keys and passes the user's clicks back to it. Showing the
 * pane starts a read, the model's changed signal leads to rebuild, and rebuild makes the rows anew
 * from the model's current list. A click on a row's trash button calls forget, whose result comes
 * back by the same signal. A theme change also ends in rebuild, because the rows take their
 * colours when they are made.
 */
#include "corvanthel/key-manager/KnownHostsPane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "corvanthel/key-manager/KeyTexts.h"
#include "corvanthel/key-manager/PaneParts.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/IconTable.h"

namespace corvanthel::key_manager {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

KnownHostsPane::KnownHostsPane(KnownHostsModel* model, corvanthel::shell::ThemeManager& theme,
                               QWidget* parent)
    : QWidget(parent), model_(model), theme_(theme) {
  // The pane deletes the model with its other children, so nothing else may own it.
  model_->setParent(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 16, 0, 0);
  column->setSpacing(0);
  error_ = corvanthel::shell::styledLabel("", corvanthel::shell::TextStyle::footnote);
  error_->setWordWrap(true);
  error_->setContentsMargins(16, 0, 16, 8);
  error_->hide();
  column->addWidget(error_);
  body_ = new QStackedWidget;
  const auto empty =
      emptyState("No trusted host keys yet. They're recorded the first time you connect.");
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
  connect(model_, &KnownHostsModel::changed, this, &KnownHostsPane::rebuild);
  connect(&theme_, &corvanthel::shell::ThemeManager::currentChanged, this,
          &KnownHostsPane::applyTheme);
  // Also builds the first content. The model's list is empty until a read has succeeded, so the
  // empty state stands here until then.
  applyTheme();
}

bool KnownHostsPane::showsList() const { return body_->currentWidget() == scroll_; }

void KnownHostsPane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The reply comes later, so the rows of the last read stay on screen until changed arrives.
  model_->reload();
}

// Safe to repeat, as it takes everything from the model and keeps nothing of the previous rows.
// After a failed read the model's list is empty, so the error line stands above the empty state.
void KnownHostsPane::rebuild() {
  error_->setText(model_->error() ? q(*model_->error()) : QString());
  error_->setVisible(model_->error().has_value());
  clearLayout(rows_);
  for (const auto& record : model_->hosts()) rows_->addWidget(hostRow(record));
  // Takes up the spare height, so a short list stays at the top instead of spreading over the
  // pane.
  rows_->addStretch(1);
  body_->setCurrentWidget(model_->hosts().empty() ? empty_ : static_cast<QWidget*>(scroll_));
}

// Returns a row without a parent; rebuild adds it to the layout of list_, which makes list_ its
// owner.
QWidget* KnownHostsPane::hostRow(const vault_store::KnownHostRecord& record) {
  const auto& p = theme_.palette();
  auto* row = new QWidget;
  row->setAccessibleName(q(hostAndPort(record)));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(4, 4, 4, 4);
  line->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* host =
      corvanthel::shell::styledLabel(q(hostAndPort(record)), corvanthel::shell::TextStyle::callout);
  corvanthel::shell::setTextColor(host, p.textPrimary);
  auto* fingerprint = new QLabel(q(record.fingerprint));
  // A QLabel otherwise guesses whether its text is rich text; the stored fingerprint has to appear
  // character for character.
  fingerprint->setTextFormat(Qt::PlainText);
  fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
  fingerprint->setFont(monospaceCaption(font()));
  corvanthel::shell::setTextColor(fingerprint, p.textMuted);
  auto* seen = corvanthel::shell::styledLabel(q("First seen " + firstSeenDate(record.firstSeen)),
                                              corvanthel::shell::TextStyle::caption);
  corvanthel::shell::setTextColor(seen, p.textFaint);
  texts->addWidget(host);
  texts->addWidget(fingerprint);
  texts->addWidget(seen);
  auto* forget = symbolButton(u"trash", p.textFaint, "Forget this host key");
  // The lambda holds its own copy of the record, because each reload replaces the model's list and
  // a reference into it would dangle.
  connect(forget, &QToolButton::clicked, this, [this, record] { model_->forget(record); });
  line->addLayout(texts);
  line->addStretch(1);
  line->addWidget(badge(q(record.keyType), p));
  line->addWidget(forget);
  return row;
}

void KnownHostsPane::applyTheme() {
  const auto& p = theme_.palette();
  fillBackground(this, p.windowBackground);
  fillBackground(list_, p.windowBackground);
  scroll_->viewport()->setAutoFillBackground(false);
  corvanthel::shell::setTextColor(error_, p.dangerText);
  // The tint is part of the pixmap, so a new theme needs a new one, drawn for the pixel ratio of
  // the screen.
  emptySymbol_->setPixmap(
      corvanthel::widgets::tintedSymbol(u"checkmark.shield", p.textFaint, 36, devicePixelRatioF()));
  corvanthel::shell::setTextColor(emptyText_, p.textMuted);
  // Existing rows still carry the old palette's colours; making them again is what recolours them,
  // without another read of the vault.
  rebuild();
}

}  // namespace corvanthel::key_manager
