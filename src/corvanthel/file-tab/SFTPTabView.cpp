/*
 * Builds the lasting widgets of a file-manager tab once, in the constructor, and afterwards only
 * restyles them or reacts to signals. User input flows from the child widgets to the tab or the
 * reconnect helpers, and the tab's signals flow back into showConflict() and the function row. The
 * bottom panel hangs on two fields, bottomTab_ and collapsed_: a setter stores its value and
 * showBottom() refreshes what depends on them. applyTheme() ends in showBottom() as well, so
 * buildBottomPanel() has to run before either of them.
 */
#include "corvanthel/file-tab/SFTPTabView.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "corvanthel/file-ops/FunctionRow.h"
#include "corvanthel/file-tab/ConflictPrompt.h"
#include "corvanthel/file-tab/ConflictPromptSheet.h"
#include "corvanthel/file-tab/ConsoleView.h"
#include "corvanthel/file-tab/PaneColumnView.h"
#include "corvanthel/file-tab/SFTPConsole.h"
#include "corvanthel/file-tab/TransferQueueModel.h"
#include "corvanthel/file-tab/TransferQueuePanel.h"
#include "corvanthel/shell/Contrast.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/IconTable.h"

namespace corvanthel::file_tab {

namespace {

// Shared by two segments of equal stretch with no spacing, so each gets 100 pixels whatever the
// length of its title.
constexpr int kSegmentWidth = 200;

// Fixes only the thickness at one pixel; the layout stretches the other dimension. The object name
// matters: applyTheme() finds the lines by it to colour them.
QFrame* divider(Qt::Orientation orientation, QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setObjectName(QStringLiteral("tabDivider"));
  if (orientation == Qt::Horizontal) {
    line->setFixedHeight(1);
  } else {
    line->setFixedWidth(1);
  }
  line->setAttribute(Qt::WA_StyledBackground);
  return line;
}

}  // namespace

// The order of the body counts: applyTheme() and showBottom() dereference the header, buttons and
// pages without a null check, so they come after buildBottomPanel(), which in turn needs queue_
// from the initialiser list.
SFTPTabView::SFTPTabView(SFTPTab& tab, shell::ThemeManager& theme,
                         std::function<std::vector<vault_store::HostRecord>()> hosts,
                         ConnectHost connectHost, QWidget* parent)
    : QWidget(parent),
      tab_(tab),
      theme_(theme),
      hosts_(std::move(hosts)),
      connect_(std::move(connectHost)),
      queue_(std::make_unique<TransferQueueModel>(tab.engine(), tab.engineOwner())) {
  setAttribute(Qt::WA_StyledBackground);
  setObjectName(QStringLiteral("sftpTabView"));
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);

  auto* panes = new QWidget(this);
  auto* row = new QHBoxLayout(panes);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  left_ = new PaneColumnView(tab_, Side::left, theme_, panes);
  right_ = new PaneColumnView(tab_, Side::right, theme_, panes);
  row->addWidget(left_, 1);
  row->addWidget(divider(Qt::Vertical, panes));
  row->addWidget(right_, 1);
  stack->addWidget(panes, 1);
  stack->addWidget(divider(Qt::Horizontal, this));
  functionRow_ = new file_ops::FunctionRowView(tab_.left(), tab_.right(), theme_, this);
  stack->addWidget(functionRow_);
  stack->addWidget(divider(Qt::Horizontal, this));
  stack->addWidget(buildBottomPanel());

  for (PaneColumnView* column : {left_, right_}) {
    connect(column, &PaneColumnView::retryRequested, this, &SFTPTabView::retryPane);
    // Unfolds the panel by writing the field directly, since setBottomTab() refreshes right after
    // and shows both changes in one pass. Choosing a tab alone would leave a folded panel folded.
    connect(column, &PaneColumnView::consoleRequested, this, [this] {
      collapsed_ = false;
      setBottomTab(BottomTab::console);
    });
    column->column().setConnectHost(connect_);
    // Asks for the hosts at each call instead of keeping a list, so a column gets the current
    // ones. Calling an empty std::function throws, hence the empty list when no source was given.
    column->setHostSource([this] { return hosts_ ? hosts_() : std::vector<vault_store::HostRecord>{}; });
  }
  // The signal below reports changes only, so the side that is active at construction has to be
  // set by hand.
  functionRow_->setLeftActive(tab_.activeSide() == Side::left);
  connect(&tab_, &SFTPTab::activeSideChanged, functionRow_,
          [this] { functionRow_->setLeftActive(tab_.activeSide() == Side::left); });
  connect(functionRow_, &file_ops::FunctionRowView::actionRequested, this,
          [this](file_pane::PaneAction action) { tab_.requestAction(action); });
  connect(queue_.get(), &TransferQueueModel::reconnectRequested, this,
          [this](const QString& origin) {
            reconnectAndRetry(tab_, hosts_ ? hosts_() : std::vector<vault_store::HostRecord>{},
                              connect_, origin.toStdString());
          });
  connect(&tab_, &SFTPTab::conflictRequestChanged, this, &SFTPTabView::showConflict);
  connect(&theme_, &shell::ThemeManager::currentChanged, this, &SFTPTabView::applyTheme);
  applyTheme();
  showBottom();
  // Picks up a question the tab was already holding before the signal was connected.
  showConflict();
}

void SFTPTabView::reloadHosts() {
  left_->reloadHosts();
  right_->reloadHosts();
}

SFTPTabView::~SFTPTabView() {
  // The QPointer turns null when the sheet is destroyed elsewhere, so this can't delete it twice.
  // Deleting it here takes the sheet down while this view's members still exist; as an ordinary
  // child it would go only in the QWidget destructor, after them.
  if (sheet_) delete sheet_.data();
}

void SFTPTabView::setOpenEditor(const OpenEditor& open) {
  left_->setOpenEditor(open);
  right_->setOpenEditor(open);
}

QWidget* SFTPTabView::buildBottomPanel() {
  auto* panel = new QWidget(this);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  header_ = new QWidget(panel);
  header_->setObjectName(QStringLiteral("bottomHeader"));
  header_->setAttribute(Qt::WA_StyledBackground);
  auto* bar = new QHBoxLayout(header_);
  bar->setContentsMargins(10, 6, 10, 6);
  bar->setSpacing(8);
  auto* segments = new QWidget(header_);
  segments->setFixedWidth(kSegmentWidth);
  auto* segmentRow = new QHBoxLayout(segments);
  segmentRow->setContentsMargins(0, 0, 0, 0);
  segmentRow->setSpacing(0);
  // A button group is exclusive by default, so checking one segment unchecks the other.
  auto* group = new QButtonGroup(segments);
  auto makeSegment = [&](const QString& title, BottomTab which) {
    auto* button = new QPushButton(title, segments);
    button->setCheckable(true);
    button->setObjectName(QStringLiteral("segment"));
    group->addButton(button);
    segmentRow->addWidget(button, 1);
    // Captures `which` by value because the slot runs long after this function has returned. It
    // listens to clicked, which setChecked() doesn't emit, so showBottom() can set the buttons
    // without calling itself again.
    connect(button, &QPushButton::clicked, this, [this, which] { setBottomTab(which); });
    return button;
  };
  transfersButton_ = makeSegment(tr("Transfers"), BottomTab::transfers);
  consoleButton_ = makeSegment(tr("Console"), BottomTab::console);
  bar->addWidget(segments);
  bar->addStretch(1);
  clear_ = new QPushButton(tr("Clear"), header_);
  clear_->setFlat(true);
  clear_->setCursor(Qt::PointingHandCursor);
  connect(clear_, &QPushButton::clicked, this, [this] { tab_.console().clear(); });
  bar->addWidget(clear_);
  collapse_ = new QToolButton(header_);
  collapse_->setAutoRaise(true);
  collapse_->setFixedSize(20, 20);
  connect(collapse_, &QToolButton::clicked, this, [this] { setBottomCollapsed(!collapsed_); });
  bar->addWidget(collapse_);
  column->addWidget(header_);

  pageDivider_ = divider(Qt::Horizontal, panel);
  column->addWidget(pageDivider_);
  pages_ = new QStackedWidget(panel);
  // With a fixed height here and the stretch on the panes, hiding the pages gives their 150 pixels
  // to the panes.
  pages_->setFixedHeight(kPageHeight);
  queuePanel_ = new TransferQueuePanel(*queue_, theme_, pages_);
  consoleView_ = new ConsoleView(tab_.console(), theme_, pages_);
  pages_->addWidget(queuePanel_);
  pages_->addWidget(consoleView_);
  column->addWidget(pages_);
  return panel;
}

QAbstractButton* SFTPTabView::bottomTabButton(BottomTab which) const {
  return which == BottomTab::transfers ? transfersButton_ : consoleButton_;
}

// Leaves collapsed_ alone: a tab picked while the panel is folded becomes the current page but
// stays hidden until the panel is expanded.
void SFTPTabView::setBottomTab(BottomTab which) {
  bottomTab_ = which;
  showBottom();
}

void SFTPTabView::setBottomCollapsed(bool collapsed) {
  collapsed_ = collapsed;
  showBottom();
}

void SFTPTabView::showBottom() {
  // An exclusive group refuses to uncheck its checked button. Going from transfers to console,
  // this line therefore has no effect and the next one, by checking the console button, clears
  // this one.
  transfersButton_->setChecked(bottomTab_ == BottomTab::transfers);
  consoleButton_->setChecked(bottomTab_ == BottomTab::console);
  // The cast gives both branches of the conditional a common type; the two view classes don't
  // convert to each other.
  pages_->setCurrentWidget(bottomTab_ == BottomTab::console ? static_cast<QWidget*>(consoleView_)
                                                            : queuePanel_);
  pages_->setVisible(!collapsed_);
  pageDivider_->setVisible(!collapsed_);
  // Clear acts on the console alone, so it shows for an expanded console and hides for the
  // transfers page or a folded panel.
  clear_->setVisible(bottomTab_ == BottomTab::console && !collapsed_);
  const shell::Palette& p = theme_.palette();
  collapse_->setIcon(widgets::tintedIcon(collapsed_ ? u"chevron.up" : u"chevron.down",
                                         p.textSecondary, 12, devicePixelRatioF()));
  collapse_->setToolTip(collapsed_ ? tr("Expand panel") : tr("Collapse panel"));
}

// The sheet shows while the tab has a question; it goes when the answer (or the tab's
// close) clears it, and the pane that asked takes the keyboard back.
void SFTPTabView::showConflict() {
  const auto& request = tab_.conflictRequest();
  // A sheet is opened only when none exists, so repeated calls during one question don't stack
  // sheets.
  if (request && !sheet_) {
    auto* prompt = new ConflictPrompt(request->fileName, request->isLink);
    auto* sheet = new ConflictPromptSheet(*prompt, theme_, this);
    // The sheet takes the prompt by reference, so the prompt has to be created first; parenting it
    // afterwards ties its lifetime to the sheet.
    prompt->setParent(sheet);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Passes the answer on without closing anything. The sheet goes through the branch below, once
    // the tab's request is empty and its change signal arrives.
    connect(prompt, &ConflictPrompt::answeredWith, this,
            [this](file_transfer::ConflictPolicy policy, bool applyToAll) {
              tab_.answerConflict(policy, applyToAll);
            });
    sheet_ = sheet;
    sheet->open();
    return;
  }
  if (!request && sheet_) {
    ConflictPromptSheet* sheet = sheet_;
    // Cleared before hiding, so a call that re-enters from here finds no sheet to dismiss.
    sheet_ = nullptr;
    sheet->hide();
    // Deletion is deferred because this may be running inside the prompt's own answeredWith
    // signal, and deleting the sheet at once would destroy the sender in mid-emission.
    sheet->deleteLater();
    // Waits for the next turn of the event loop so that the focus moves after the sheet is hidden.
    // With `this` as context, the call is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, [this] {
      tab_.setActiveSide(tab_.conflictOriginSide());
      tab_.bumpFocus();
      tab_.ensureActiveCursor();
    });
  }
}

void SFTPTabView::retryPane(Side side) {
  reconnectPane(tab_, side == Side::right,
                hosts_ ? hosts_() : std::vector<vault_store::HostRecord>{}, connect_);
}

// Style sheets stay on the few widgets they colour: one on this view would cascade into
// the panes, the queue and the console and undo their own palettes at the next theme.
void SFTPTabView::applyTheme() {
  const shell::Palette& p = theme_.palette();
  QPalette colors = palette();
  colors.setColor(QPalette::Window, p.terminalBackground);
  setPalette(colors);
  setAutoFillBackground(true);
  const QString line = QStringLiteral("background: %1; border: none;").arg(p.borderSubtle.name());
  // The search is recursive, so it also reaches the dividers inside the panes' container and the
  // bottom panel.
  for (auto* divider : findChildren<QFrame*>(QStringLiteral("tabDivider")))
    divider->setStyleSheet(line);
  // The id selector keeps the raised surface off the header's children. The :checked rule is more
  // specific and replaces only text colour and background; border and padding still come from the
  // rule before it.
  header_->setStyleSheet(
      QStringLiteral("#bottomHeader { background: %1; }"
                     "QPushButton#segment { color: %2; background: %3; border: 1px solid %4; "
                     "padding: 2px 8px; }"
                     "QPushButton#segment:checked { color: %5; background: %6; }")
          .arg(p.raisedSurface.name(), p.textSecondary.name(), p.fieldBackground.name(),
               p.borderSubtle.name(), shell::textOnAccent(p).name(), p.accent.name()));
  clear_->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; border: none; background: transparent; }")
          .arg(p.textMuted.name()));
  showBottom();
}

}  // namespace corvanthel::file_tab
