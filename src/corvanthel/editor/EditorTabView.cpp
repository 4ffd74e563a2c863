/*
 * Lays out an editor tab as header, body and command bar, and redraws them from the tab's state.
 * The tab's changed signal leads to refresh, which picks the body page, the badge, the status line
 * and the state of each command; typing goes the other way, from the editor into the tab. Buttons
 * and shortcuts meet in run, which checks the command again before acting. Showing the view starts
 * the read and hiding it drops one under way, so the tab must not be read from after it is gone.
 */
#include "corvanthel/editor/EditorTabView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "corvanthel/editor/EditorAlerts.h"
#include "corvanthel/editor/EditorFindBar.h"
#include "corvanthel/editor/EditorTab.h"
#include "corvanthel/editor/ElidedLabel.h"
#include "corvanthel/editor/PlainTextEditor.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/shell/WindowChrome.h"
#include "corvanthel/widgets/IconTable.h"
#include "corvanthel/widgets/PlainToolTip.h"

namespace corvanthel::editor {

namespace {

using corvanthel::shell::TextStyle;

// The palette colour shows only on a widget that fills its own background, so both are set
// together.
void fill(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

// The line has no colour of its own yet; applyTheme fills it through dividers_, so a new divider
// must be added there.
QWidget* divider(QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setFixedHeight(1);
  return line;
}

// The style is applied to a throwaway label just to read back its font. The size never goes below
// 6 points: a 9-point style less 1 gives 8, a 6.5-point one gives 6 and not 5.5.
QFont smallerFont(TextStyle style, qreal less) {
  QLabel probe;
  corvanthel::shell::setTextStyle(&probe, style);
  QFont font = probe.font();
  font.setPointSizeF(std::max(6.0, font.pointSizeF() - less));
  return font;
}

QFont caption2Font() { return smallerFont(TextStyle::caption, 1); }
QFont captionFont() { return smallerFont(TextStyle::caption, 0); }

}  // namespace

EditorCommandButton::EditorCommandButton(corvanthel::shell::ThemeManager& theme, QWidget* parent)
    : QAbstractButton(parent), theme_(theme) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
}

void EditorCommandButton::setCommand(const EditorCommandState& state) {
  symbol_ = state.symbol;
  hint_ = state.hint();
  setText(state.title);
  setToolTip(corvanthel::widgets::plainToolTip(state.toolTip()));
  setVisible(state.shown);
  setEnabled(state.enabled);
  // The key hint is part of the width but unknown to QAbstractButton, so the layout is told here
  // that the size may have changed.
  updateGeometry();
  update();
}

// Uses the same margins, gaps and fonts as paintEvent, and the two must change together. With a
// symbol of 12, a title of 30 and a hint of 20 the width is 8 + 12 + 5 + 30 + 5 + 20 + 8 = 88.
QSize EditorCommandButton::sizeHint() const {
  const QFontMetrics title(captionFont());
  const QFontMetrics hint(caption2Font());
  const int symbol = hint.height();
  const int width =
      8 + symbol + 5 + title.horizontalAdvance(text()) + 5 + hint.horizontalAdvance(hint_) + 8;
  return {width, std::max(title.height(), symbol) + 8};
}

void EditorCommandButton::paintEvent(QPaintEvent*) {
  const corvanthel::shell::Palette& p = theme_.palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath plate;
  // Half a pixel in on each side keeps the smoothed edge of the plate inside the widget.
  plate.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  painter.fillPath(plate, isDown() ? p.borderSubtle : p.terminalBackground);
  const QColor ink = isEnabled() ? p.textSecondary : p.textFaint;
  const QFont titleFont = captionFont();
  const QFont hintFont = caption2Font();
  const int symbolSize = QFontMetrics(hintFont).height();
  // x walks from left to right. With the sizes used as the example at sizeHint, the symbol starts
  // at 8, the title at 25 and the hint at 60, which leaves 28 for the hint: its own 20 and the
  // right margin of 8.
  int x = 8;
  const QPixmap symbol =
      corvanthel::widgets::tintedSymbol(symbol_, ink, symbolSize, devicePixelRatioF());
  painter.drawPixmap(x, (height() - symbolSize) / 2, symbol);
  x += symbolSize + 5;
  painter.setFont(titleFont);
  painter.setPen(ink);
  const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(text());
  painter.drawText(QRect(x, 0, titleWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  x += titleWidth + 5;
  painter.setFont(hintFont);
  painter.setPen(p.textFaint);
  painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, hint_);
}

// The three build calls create the child widgets that the connections and the first showTabText,
// applyTheme and refresh rely on, so they come first. The tab is held by reference; alive_ turns
// null when it is destroyed, and the show and hide handlers ask it before touching the tab.
EditorTabView::EditorTabView(EditorTab& tab, corvanthel::shell::ThemeManager& theme,
                             QWidget* parent)
    : QWidget(parent), tab_(tab), alive_(&tab), theme_(theme) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildHeader());
  dividers_.push_back(divider(this));
  column->addWidget(dividers_.back());
  column->addWidget(buildBody(), 1);
  dividers_.push_back(divider(this));
  column->addWidget(dividers_.back());
  column->addWidget(buildBar());

  connect(&tab_, &EditorTab::changed, this, &EditorTabView::refresh);
  connect(&tab_, &EditorTab::textLoaded, this, &EditorTabView::showTabText);
  connect(editor_, &PlainTextEditor::edited, this, [this] {
    tab_.setText(editor_->text());
    shownText_ = tab_.text();
  });
  connect(&theme_, &corvanthel::shell::ThemeManager::currentChanged, this,
          &EditorTabView::applyTheme);
  showTabText();
  applyTheme();
  refresh();
}

void EditorTabView::showTabText() {
  // The copy shares the tab's string buffer, which is what lets refresh compare the two by
  // address.
  shownText_ = tab_.text();
  editor_->setText(shownText_);
}

QWidget* EditorTabView::buildHeader() {
  header_ = new QWidget(this);
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(10);
  symbol_ = new QLabel(header_);
  row->addWidget(symbol_, 0, Qt::AlignVCenter);
  auto* names = new QVBoxLayout;
  names->setSpacing(1);
  name_ = new ElidedLabel(tab_.fileName(), header_);
  corvanthel::shell::setTextStyle(name_, TextStyle::callout);
  source_ = new ElidedLabel(tab_.sourceLabel(), header_);
  source_->setFont(caption2Font());
  names->addWidget(name_);
  names->addWidget(source_);
  // The names take all the spare width, which keeps the badge at the right edge.
  row->addLayout(names, 1);
  badge_ = new QLabel(header_);
  badge_->setFont(captionFont());
  row->addWidget(badge_, 0, Qt::AlignVCenter);
  return header_;
}

QWidget* EditorTabView::buildBody() {
  body_ = new QStackedWidget(this);

  auto* busyPage = new QWidget(body_);
  auto* busyColumn = new QVBoxLayout(busyPage);
  busy_ = new QProgressBar(busyPage);
  // An empty range makes the bar show activity without a percentage, as the length of the read is
  // not known here.
  busy_->setRange(0, 0);
  busy_->setTextVisible(false);
  busy_->setFixedWidth(160);
  busyColumn->addStretch(1);
  // refresh finds this page as the bar's parent, so the bar must stay a direct child of it.
  busyColumn->addWidget(busy_, 0, Qt::AlignHCenter);
  busyColumn->addStretch(1);
  body_->addWidget(busyPage);

  failure_ = new QWidget(body_);
  auto* failureColumn = new QVBoxLayout(failure_);
  failureColumn->setSpacing(8);
  failureSymbol_ = new QLabel(failure_);
  failureSymbol_->setAlignment(Qt::AlignCenter);
  failureText_ = new QLabel(failure_);
  failureText_->setTextFormat(Qt::PlainText);  // server messages
  failureText_->setAlignment(Qt::AlignCenter);
  failureText_->setWordWrap(true);
  failureColumn->addStretch(1);
  failureColumn->addWidget(failureSymbol_);
  failureColumn->addWidget(failureText_);
  failureColumn->addStretch(1);
  body_->addWidget(failure_);

  editorColumn_ = new QWidget(body_);
  auto* editorLayout = new QVBoxLayout(editorColumn_);
  editorLayout->setContentsMargins(0, 0, 0, 0);
  editorLayout->setSpacing(0);
  editor_ = new PlainTextEditor(editorColumn_);
  editorLayout->addWidget(editor_, 1);
  // The find bar keeps a reference to the editor, so the editor is made first.
  findBar_ = new EditorFindBar(*editor_, theme_, editorColumn_);
  editorLayout->addWidget(findBar_);
  status_ = new QLabel(editorColumn_);
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);
  status_->setFont(captionFont());
  status_->setContentsMargins(12, 4, 12, 4);
  status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  editorLayout->addWidget(status_);
  body_->addWidget(editorColumn_);
  return body_;
}

QWidget* EditorTabView::buildBar() {
  bar_ = new QWidget(this);
  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(10, 6, 10, 6);
  row->setSpacing(4);
  // Every command gets a button, including those hidden at the moment, because refresh looks each
  // one up with at(), which throws for a command without a button. The set of commands returned
  // must therefore not grow later.
  for (const EditorCommandState& state : editorCommands(tab_, canBackToDir_)) {
    auto* button = new EditorCommandButton(theme_, bar_);
    // The state lives only as long as this loop, so the handlers capture the command by value.
    const EditorCommand command = state.command;
    connect(button, &QAbstractButton::clicked, this, [this, command] { run(command); });
    buttons_[command] = button;
    row->addWidget(button);
    std::vector<QKeySequence> keys;
    if (state.ownShortcut) keys.push_back(state.keys);
    if (const auto standard = editorStandardKeys(command)) keys.push_back(*standard);
    // A command may have two shortcuts, its own and the platform's standard one, or none; the
    // multimap keeps them together so that refresh can switch them as a group.
    for (const QKeySequence& key : keys) {
      auto* shortcut = new QShortcut(key, this);
      shortcut->setContext(Qt::WindowShortcut);
      connect(shortcut, &QShortcut::activated, this, [this, command] { run(command); });
      shortcuts_.emplace(command, shortcut);
    }
  }
  auto* find = new QShortcut(editorFindKeys(), this);
  find->setContext(Qt::WindowShortcut);
  connect(find, &QShortcut::activated, this, [this] {
    // The find bar sits on the editor's page, so the keys do nothing while the busy bar or the
    // failure is shown. refresh does not switch this shortcut, hence the check at the key press.
    if (body_->currentWidget() == editorColumn_) findBar_->open();
  });
  row->addStretch(1);
  return bar_;
}

void EditorTabView::setCanBackToDir(bool can) {
  if (can == canBackToDir_) return;
  canBackToDir_ = can;
  refresh();
}

void EditorTabView::run(EditorCommand command) {
  // The state is worked out afresh, so a direct call obeys the same conditions as a click or a
  // shortcut.
  for (const EditorCommandState& state : editorCommands(tab_, canBackToDir_)) {
    if (state.command != command) continue;
    if (!state.shown || !state.enabled) return;
  }
  switch (command) {
    case EditorCommand::edit:
      // The change makes refresh turn the editor editable before the keyboard is given to it.
      tab_.setReadOnly(false);
      editor_->setFocus(Qt::ShortcutFocusReason);
      return;
    case EditorCommand::save:
      // What is saved is the text the editor holds at this moment; if the tab has the same text
      // already, this does nothing.
      tab_.setText(editor_->text());
      tab_.save();
      return;
    case EditorCommand::discard:
      // One question at a time. The pointer turns null once the box is deleted, and the command
      // can then ask again.
      if (discardAlert_) return;
      discardAlert_ = openDiscardChangesAlert(this, tab_.fileName(), [this] { tab_.revert(); });
      discardAlert_->setPalette(corvanthel::shell::controlPalette(theme_.palette()));
      return;
    case EditorCommand::backToDir:
      emit backToDirRequested();
      return;
    case EditorCommand::close:
      emit closeRequested();
      return;
  }
}

QWidget* EditorTabView::shownBody() const { return body_->currentWidget(); }

void EditorTabView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Costs nothing for a file read already, since load returns at once. After a failed read,
  // showing the view again tries once more.
  if (alive_) tab_.load();
}

void EditorTabView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Children may be hidden while their window goes, after the tab.
  if (alive_) tab_.cancelLoad();
}

void EditorTabView::refresh() {
  const corvanthel::shell::Palette& p = theme_.palette();
  // The first state that holds wins: a save under way hides the other two, and a read-only tab is
  // not marked as unsaved.
  if (tab_.isSaving()) {
    badge_->setText(tr("Saving\u2026"));
    corvanthel::shell::setTextColor(badge_, p.textMuted);
  } else if (tab_.readOnly()) {
    badge_->setText(tr("Read-only"));
    corvanthel::shell::setTextColor(badge_, p.textFaint);
  } else if (tab_.isDirty()) {
    badge_->setText(tr("Unsaved"));
    corvanthel::shell::setTextColor(badge_, p.reconnecting);
  } else {
    badge_->clear();
  }
  if (tab_.isLoading()) {
    body_->setCurrentWidget(busy_->parentWidget());
  } else if (tab_.didFail()) {
    failureText_->setText(tab_.status().value_or(tr("Couldn't open this file.")));
    body_->setCurrentWidget(failure_);
  } else {
    body_->setCurrentWidget(editorColumn_);
  }
  // Text the tab got from elsewhere than this view; what the user typed is shown already
  // (the same string, so no comparison of the whole text is needed).
  if (tab_.text().constData() != shownText_.constData()) showTabText();
  editor_->setEditable(!tab_.readOnly());
  // A message from the last load or save comes before the standing reason why the file is locked;
  // with neither, the line is hidden.
  const std::optional<QString> line = tab_.status() ? tab_.status() : tab_.lockedReason();
  status_->setVisible(line.has_value());
  if (line) status_->setText(*line);
  for (const EditorCommandState& state : editorCommands(tab_, canBackToDir_)) {
    buttons_.at(state.command)->setCommand(state);
    const auto [from, to] = shortcuts_.equal_range(state.command);
    // A disabled shortcut leaves its keys free, so shortcuts follow the same condition as their
    // button.
    for (auto s = from; s != to; ++s) s->second->setEnabled(state.shown && state.enabled);
  }
}

void EditorTabView::applyTheme() {
  const corvanthel::shell::Palette& p = theme_.palette();
  const qreal ratio = devicePixelRatioF();
  fill(this, p.terminalBackground);
  fill(header_, p.raisedSurface);
  fill(bar_, p.raisedSurface);
  fill(status_, p.raisedSurface);
  for (QWidget* line : dividers_) fill(line, p.borderSubtle);
  symbol_->setPixmap(corvanthel::widgets::tintedSymbol(u"doc.text", p.accentLight, 18, ratio));
  corvanthel::shell::setTextColor(name_, p.textPrimary);
  corvanthel::shell::setTextColor(source_, p.textFaint);
  corvanthel::shell::setTextColor(status_, p.dangerText);
  failureSymbol_->setPixmap(
      corvanthel::widgets::tintedSymbol(u"exclamationmark.triangle", p.dangerText, 28, ratio));
  corvanthel::shell::setTextColor(failureText_, p.textMuted);
  // Starts from the editor's present palette, so roles not set here keep their colours.
  QPalette text = editor_->palette();
  text.setColor(QPalette::Text, p.textPrimary);
  text.setColor(QPalette::Base, p.terminalBackground);
  text.setColor(QPalette::Highlight, p.selectionBackground);
  text.setColor(QPalette::HighlightedText, p.selectionText);
  editor_->setPalette(text);
  // A question already open takes the new colours too, not just the next one.
  if (discardAlert_) discardAlert_->setPalette(corvanthel::shell::controlPalette(p));
  // The badge's colour is chosen in refresh, and the buttons read the theme as they paint; this
  // call brings both up to date.
  refresh();
}

}  // namespace corvanthel::editor
