/*
 * Draws the model as one section per host with a row per rule, and passes clicks back to it. Two
 * update paths exist. The model's changed signal requests a full rebuild, which throws the
 * sections away and makes new ones; countersChanged only rewrites texts in the labels already
 * there. The three label maps link the paths: a rebuild fills them by rule or host id, and the
 * live refresh looks labels up in them. Showing and hiding the widget starts and stops the model's
 * polling.
 */
#include "corvanthel/forwarding/ForwardingViewWidget.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "corvanthel/forwarding/ForwardingRuleEditorDialog.h"
#include "corvanthel/forwarding/ForwardingRuleText.h"
#include "corvanthel/forwarding/ListenAddress.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/EditableRow.h"
#include "corvanthel/widgets/IconTable.h"
#include "corvanthel/widgets/ListRebuild.h"
#include "corvanthel/widgets/PlainToolTip.h"

namespace corvanthel::forwarding {

using vault_store::ForwardingRuleRecord;
using vault_store::HostRecord;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// A plain child widget does not paint its palette's window colour by itself, so auto fill is
// switched on together with the colour.
void fillBackground(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

// The small on/off switch of a rule row.
class MiniSwitch : public QAbstractButton {
 public:
  // Being checkable, the button flips its own state on a click before clicked is emitted; ruleRow
  // has to allow for that.
  MiniSwitch(const QColor& tint, const QColor& track, QWidget* parent = nullptr)
      : QAbstractButton(parent), tint_(tint), track_(track) {
    setCheckable(true);
    setFixedSize(26, 15);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.5);
    // Half a pixel is taken off each side to leave room for smooth edges. The 26 by 15 widget
    // gives a 25 by 14 track, whose end radius is 7.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? tint_ : track_);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    // The knob is 14 - 3 = 11 wide, which leaves 1.5 above and below. Off, it starts at 0.5 + 1.5
    // = 2; on, at 25.5 - 11 - 1.5 = 13, so the side gap is 1.5 as well.
    const qreal knob = r.height() - 3;
    const qreal x = isChecked() ? r.right() - knob - 1.5 : r.left() + 1.5;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, r.top() + 1.5, knob, knob));
  }

 private:
  QColor tint_, track_;
};

QPixmap dot(const QColor& color, qreal ratio) {
  // Sized in device pixels but drawn in logical ones: at ratio 2 the pixmap is 14 by 14, and the 7
  // by 7 circle below fills it sharply.
  QPixmap pixmap(QSize(7, 7) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  // A new pixmap's contents are undefined, so it is cleared before the circle is drawn.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawEllipse(QRectF(0, 0, 7, 7));
  return pixmap;
}

// The switch has no default, so a compiler can warn when a new look is added. Idle leaves the
// switch and takes the colour at the end.
QColor dotColor(HostStatus::Look look, const corvanthel::shell::Palette& p) {
  switch (look) {
    case HostStatus::Look::connected:
      return p.connected;
    case HostStatus::Look::busy:
      return p.reconnecting;
    case HostStatus::Look::down:
      return p.dangerText;
    case HostStatus::Look::idle:
      break;
  }
  return p.idleDot;
}

// Made without a parent: the layout it is added to gives it one. The button shows only an icon, so
// the help text also serves as its accessible name.
QToolButton* symbolButton(QStringView symbol, const QColor& color, const QString& help) {
  auto* b = new QToolButton;
  b->setAutoRaise(true);
  b->setIcon(corvanthel::widgets::tintedIcon(symbol, color, 14));
  b->setToolTip(help);
  b->setAccessibleName(help);
  return b;
}

}  // namespace

ForwardingViewWidget::ForwardingViewWidget(ForwardingView& model,
                                           corvanthel::shell::ThemeManager& theme, QWidget* parent)
    : QWidget(parent), model_(model), theme_(theme) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* tools = new QWidget;
  auto* toolRow = new QHBoxLayout(tools);
  toolRow->setContentsMargins(16, 16, 16, 16);
  toolRow->addStretch(1);
  add_ = new QPushButton("Add rule");
  // The click goes straight to the model, which prepares the rule and answers with
  // editorRequested; that signal opens the sheet.
  connect(add_, &QPushButton::clicked, &model_, &ForwardingView::addRule);
  toolRow->addWidget(add_);
  column->addWidget(tools);

  error_ = corvanthel::shell::styledLabel("", corvanthel::shell::TextStyle::footnote);
  error_->setWordWrap(true);
  error_->setContentsMargins(16, 0, 16, 8);
  error_->hide();
  column->addWidget(error_);

  body_ = new QStackedWidget;
  empty_ = new QWidget;
  auto* emptyColumn = new QVBoxLayout(empty_);
  emptyColumn->setSpacing(10);
  emptyColumn->addStretch(1);
  emptySymbol_ = new QLabel;
  emptySymbol_->setAlignment(Qt::AlignCenter);
  emptyText_ = corvanthel::shell::styledLabel("", corvanthel::shell::TextStyle::callout);
  emptyText_->setAlignment(Qt::AlignCenter);
  emptyText_->setWordWrap(true);
  emptyColumn->addWidget(emptySymbol_);
  emptyColumn->addWidget(emptyText_);
  emptyColumn->addStretch(1);
  scroll_ = new QScrollArea;
  // Lets the list follow the viewport's width, so wrapped status lines break at the visible edge.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  list_ = new QWidget;
  sections_ = new QVBoxLayout(list_);
  sections_->setContentsMargins(16, 0, 16, 16);
  sections_->setSpacing(14);
  scroll_->setWidget(list_);
  body_->addWidget(empty_);
  body_->addWidget(scroll_);
  column->addWidget(body_, 1);

  // Every status change of a host rebuilds the rows: never under a row's open menu.
  rebuildRows_ = new corvanthel::widgets::ListRebuild(this, [this] { rebuild(); });
  // changed goes through the rebuild request and not straight to rebuild(), so the helper decides
  // when the rows may be replaced.
  connect(&model_, &ForwardingView::changed, rebuildRows_,
          &corvanthel::widgets::ListRebuild::request);
  connect(&model_, &ForwardingView::countersChanged, this, &ForwardingViewWidget::refreshLive);
  connect(&model_, &ForwardingView::editorRequested, this, &ForwardingViewWidget::openSheet);
  connect(&theme_, &corvanthel::shell::ThemeManager::currentChanged, this,
          &ForwardingViewWidget::applyTheme);
  // Comes last because it colours widgets made above and uses rebuildRows_. Its rebuild request
  // also gives the list its first content.
  applyTheme();
}

void ForwardingViewWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  model_.appear();
}

void ForwardingViewWidget::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  model_.disappear();
}

// Searches from the window because openSheet makes the window the sheet's parent. The visibility
// test passes over a closed sheet that still awaits deletion.
ForwardingRuleEditorDialog* ForwardingViewWidget::ruleSheet() const {
  for (auto* sheet : window()->findChildren<ForwardingRuleEditorDialog*>()) {
    if (sheet->isVisible()) return sheet;
  }
  return nullptr;
}

// Empty both for a rule without a row and for a hidden label. isHidden tells whether the label
// itself was hidden, so the result does not depend on the window being on screen.
QString ForwardingViewWidget::trafficShown(const std::string& ruleID) const {
  const auto it = traffic_.find(ruleID);
  return it == traffic_.end() || it->second->isHidden() ? QString() : it->second->text();
}

QString ForwardingViewWidget::failureShown(const std::string& ruleID) const {
  const auto it = failures_.find(ruleID);
  return it == failures_.end() || it->second->isHidden() ? QString() : it->second->text();
}

QString ForwardingViewWidget::statusShown(const std::string& hostID) const {
  const auto it = statusLines_.find(hostID);
  return it == statusLines_.end() || it->second->isHidden() ? QString() : it->second->text();
}

void ForwardingViewWidget::openSheet() {
  // A reference into the model, which closeEditor empties, so the save action below captures its
  // own copy of the rule. That copy is the baseline saveRule compares the edited rule with.
  const auto& rule = model_.editorRule();
  if (!rule) return;
  auto* editor = new ForwardingRuleEditor(
      *rule, rule->hostId, model_.sshHosts(),
      [this, opened = *rule](const ForwardingRuleRecord& saved, RuleSaveDone done) {
        model_.saveRule(opened, saved, std::move(done));
      });
  // Over the whole window, outside the style sheets of the panes' containers (they would
  // draw the sheet's fields in the style's colours), and gone with the pane.
  auto* sheet = new ForwardingRuleEditorDialog(editor, theme_, window());
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  // finished comes on accept and on reject, so either way of closing clears the model's editor
  // rule.
  connect(sheet, &QDialog::finished, &model_, &ForwardingView::closeEditor);
  // The sheet belongs to the window and would outlive this widget while calling into it. With the
  // sheet as the connection's context, the link disappears if the sheet is deleted first.
  connect(this, &QObject::destroyed, sheet, [sheet] { delete sheet; });
  sheet->open();
}

// Builds everything again from the model's present state and keeps nothing of the old rows, so it
// can run at any time and any number of times.
void ForwardingViewWidget::rebuild() {
  const bool hasSSH = !model_.sshHosts().empty();
  add_->setEnabled(hasSSH);
  const auto& p = theme_.palette();
  add_->setIcon(corvanthel::widgets::tintedIcon(u"plus", hasSSH ? p.textPrimary : p.textFaint, 14));
  add_->setToolTip(q(addRuleHelp(hasSSH)));
  error_->setText(model_.error() ? q(*model_.error()) : QString());
  error_->setVisible(model_.error().has_value());
  emptyText_->setText(q(emptyStateText(hasSSH)));

  // The maps point at labels inside the sections removed below. They are emptied first so that no
  // later lookup reaches a deleted label.
  traffic_.clear();
  failures_.clear();
  statusLines_.clear();
  // Taking an item out of the layout leaves its widget alive, so widget and item are disposed of
  // separately. The closing stretch is an item without a widget.
  while (auto* item = sections_->takeAt(0)) {
    if (auto* w = item->widget()) {
      // Deletion waits for the event loop, so the old section is hidden now to keep it from
      // showing among the new ones.
      w->hide();
      w->deleteLater();  // the clicked button may be the one going
    }
    delete item;
  }
  for (const auto& host : model_.hostsWithRules()) sections_->addWidget(hostSection(host));
  // Keeps the sections at the top when they are shorter than the pane. It is added each time
  // because the loop above removed the previous one.
  sections_->addStretch(1);
  // Rules of a host that is gone show nowhere, yet they keep the empty state away.
  body_->setCurrentWidget(model_.rules().empty() ? empty_ : static_cast<QWidget*>(scroll_));
  // New rows start with their traffic, failure and status labels blank; this fills them from the
  // values the model already holds, without waiting for the next fetch.
  refreshLive();
}

// The dot and the status line's colour are fixed when the section is built, so a change of look
// needs a rebuild. The line's text is left empty here and set by refreshLive.
QWidget* ForwardingViewWidget::hostSection(const HostRecord& host) {
  const auto& p = theme_.palette();
  auto* section = new QWidget;
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* header = new QWidget;
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(4, 0, 0, 0);
  headerRow->setSpacing(6);
  auto* status = new QLabel;
  const auto shown = model_.hostStatus(host);
  status->setPixmap(dot(dotColor(shown.look, p), devicePixelRatioF()));
  // The dot tells states apart by colour alone, so it is also named in words. Busy, down and idle
  // are all read out as not connected.
  status->setAccessibleName(shown.look == HostStatus::Look::connected ? "connected"
                                                                      : "not connected");
  auto* label =
      corvanthel::shell::styledLabel(q(host.label), corvanthel::shell::TextStyle::callout);
  QFont f = label->font();
  f.setWeight(QFont::DemiBold);
  label->setFont(f);
  corvanthel::shell::setTextColor(label, p.textSecondary);
  headerRow->addWidget(status);
  headerRow->addWidget(label);
  headerRow->addStretch(1);
  column->addWidget(header);
  // A server's own words may be part of it: plain text.
  auto* line = corvanthel::shell::styledLabel("", corvanthel::shell::TextStyle::caption);
  line->setTextFormat(Qt::PlainText);
  line->setWordWrap(true);
  // The 17 is the header's left margin of 4, the dot's 7 and the spacing of 6.
  line->setContentsMargins(17, 0, 0, 0);  // under the label, past the dot
  corvanthel::shell::setTextColor(
      line, shown.look == HostStatus::Look::down ? p.dangerText : p.textMuted);
  statusLines_[host.id] = line;
  column->addWidget(line);

  auto* inner = new QWidget;
  auto* rowColumn = new QVBoxLayout(inner);
  // The frame wraps inner, so it is the frame that goes into the column while the rows are added
  // to inner's layout.
  auto* rows = new corvanthel::shell::FieldFrame(inner);
  rows->setColors(p.raisedSurface, p.borderSubtle);
  rowColumn->setContentsMargins(0, 0, 0, 0);
  rowColumn->setSpacing(4);
  for (const auto& rule : model_.rulesForHost(host.id)) rowColumn->addWidget(ruleRow(rule));
  column->addWidget(rows);
  return section;
}

// The actions hold a copy of the rule, since a reload replaces the model's list while the row
// still exists. The row and its two buttons share the same edit and remove actions.
QWidget* ForwardingViewWidget::ruleRow(const ForwardingRuleRecord& rule) {
  const auto& p = theme_.palette();
  auto edit = [this, rule] { model_.editRule(rule); };
  auto remove = [this, rule] { model_.deleteRule(rule); };
  auto* row = new corvanthel::widgets::EditableRow(edit, remove);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 2, 0, 2);
  line->setSpacing(10);

  auto* badge = new QLabel(q(typeBadge(rule.type)));
  badge->setStyleSheet(
      QString("color:%1;background:%2;border-radius:7px;padding:2px 6px;font-weight:600;")
          .arg(p.accentLight.name(), p.fieldBackground.name()));
  QFont small = badge->font();
  // Sizes are relative to the current font with a floor of 6 points: 13 gives 10, and 8 gives 6
  // rather than 5. The floor also covers a font set in pixels, whose point size reads as -1.
  small.setPointSizeF(std::max(6.0, small.pointSizeF() - 3));
  badge->setFont(small);
  auto* summary = new QLabel(q(ruleSummary(rule)));
  summary->setTextFormat(Qt::PlainText);  // addresses are the user's text, never markup
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(std::max(6.0, font().pointSizeF() - 2));
  summary->setFont(mono);
  corvanthel::shell::setTextColor(summary, p.textSecondary);
  auto* traffic = new QLabel;
  traffic->setTextFormat(Qt::PlainText);
  QFont monoSmall = mono;
  monoSmall.setPointSizeF(std::max(6.0, mono.pointSizeF() - 1));
  traffic->setFont(monoSmall);
  corvanthel::shell::setTextColor(traffic, p.teal);
  // Hidden explicitly, so showing the row does not reveal it; it appears once refreshLive finds
  // counters for this rule.
  traffic->hide();
  traffic_[rule.id] = traffic;
  auto* failure = new QLabel;
  failure->setTextFormat(Qt::PlainText);
  failure->setFont(monoSmall);
  corvanthel::shell::setTextColor(failure, p.dangerText);
  failure->hide();
  failures_[rule.id] = failure;

  auto* toggle = new MiniSwitch(p.accent, p.borderStrong);
  toggle->setChecked(rule.enabled);
  // Each rebuild creates the switch anew, so the lock during a write comes from the model and not
  // from the old button.
  toggle->setEnabled(!model_.isSwitching(rule.id));
  toggle->setAccessibleName("Open automatically on connect");
  // The switch shows the stored state until the write is done and the rules read again.
  connect(toggle, &QAbstractButton::clicked, this, [this, rule, toggle](bool on) {
    // The click has already flipped the button, so this puts it back. setChecked does not emit
    // clicked, so the handler is not entered again. It comes before the model call, which emits
    // changed and may lead to this row being replaced.
    toggle->setChecked(rule.enabled);
    model_.setRuleEnabled(rule, on);
  });
  auto* pencil = symbolButton(u"pencil", p.textFaint, "Edit rule");
  connect(pencil, &QToolButton::clicked, this, edit);
  auto* trash = symbolButton(u"trash", p.textFaint, "Delete rule");
  connect(trash, &QToolButton::clicked, this, remove);

  line->addWidget(badge);
  line->addWidget(summary);
  // No value means there is nothing to warn about, and the row gets no mark.
  if (const auto exposure = networkExposureText(rule.type, rule.bindAddr)) {
    // Open to other machines: said beside the address, and in full on the mark.
    auto* mark = new QLabel(QStringLiteral("\u26A0\uFE0E Network"));
    mark->setTextFormat(Qt::PlainText);
    mark->setToolTip(corvanthel::widgets::plainToolTip(q(*exposure)));
    mark->setAccessibleName(q(*exposure));
    corvanthel::shell::setTextColor(mark, p.reconnecting);
    line->addWidget(mark);
  }
  // Pushes what follows to the right edge, so the switches and buttons line up from row to row
  // whatever the length of the address.
  line->addStretch(1);
  line->addWidget(traffic);
  line->addWidget(failure);
  line->addWidget(toggle);
  line->addWidget(pencil);
  line->addWidget(trash);
  return row;
}

// Changes texts and visibility only, so it can run on every poll without disturbing a row being
// clicked or its open menu. A rule without counters has its traffic label hidden rather than
// showing an old figure.
void ForwardingViewWidget::refreshLive() {
  const auto& counters = model_.counters();
  for (const auto& [id, label] : traffic_) {
    const auto it = counters.find(id);
    label->setVisible(it != counters.end());
    if (it != counters.end()) label->setText(q(trafficText(it->second)));
  }
  // Handled apart from traffic: a rule can have a failure without counters, and the label goes
  // away once the model no longer reports one.
  for (const auto& [id, label] : failures_) {
    const auto why = model_.ruleFailure(id);
    label->setVisible(why.has_value());
    if (why) label->setText(q(*why));
  }
  for (const auto& host : model_.hostsWithRules()) {
    const auto it = statusLines_.find(host.id);
    // The model's hosts may be newer than the rows, because a requested rebuild need not have run
    // yet. A host without a line is skipped until it has.
    if (it == statusLines_.end()) continue;
    // Worked out again on each refresh, which is how the seconds of a wait count down without a
    // rebuild. An empty text hides the line so that it takes up no space.
    const auto text = q(model_.hostStatus(host).text);
    it->second->setText(text);
    it->second->setVisible(!text.isEmpty());
  }
}

void ForwardingViewWidget::applyTheme() {
  const auto& p = theme_.palette();
  fillBackground(this, p.windowBackground);
  fillBackground(list_, p.windowBackground);
  // The viewport paints no background of its own, so the colour set on this widget and on the list
  // is what shows.
  scroll_->viewport()->setAutoFillBackground(false);
  corvanthel::shell::styleButton(add_, p, false);
  corvanthel::shell::setTextColor(error_, p.dangerText);
  emptySymbol_->setPixmap(corvanthel::widgets::tintedSymbol(u"arrow.left.arrow.right", p.textFaint,
                                                            36, devicePixelRatioF()));
  corvanthel::shell::setTextColor(emptyText_, p.textMuted);
  // Rows take their colours when they are built, so a new theme reaches them through a rebuild.
  // The widgets that stay are recoloured in place above.
  rebuildRows_->request();
}

}  // namespace corvanthel::forwarding
