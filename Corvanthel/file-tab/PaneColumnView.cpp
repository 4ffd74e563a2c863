/*
 * Ties one PaneView and the card floating above it to the tab. Signals from the tab and the pane
 * models rerun showCard or showInputs, which read the current state afresh instead of keeping a
 * copy. Requests from the view go the other way, to the tab or to this side's pane model. Drops
 * from the other pane are first matched against that pane's listing, and the tab then gets the
 * entries to copy.
 */
#include "Corvanthel/file-tab/PaneColumnView.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Corvanthel/file-pane/PaneModel.h"
#include "Corvanthel/file-pane/PaneView.h"
#include "Corvanthel/shell/Palette.h"
#include "Corvanthel/shell/ScreenStyle.h"
#include "Corvanthel/shell/ThemeManager.h"

namespace corvanthel::file_tab {

namespace {

// The card's greatest width and its fixed height; resizeEvent narrows the width in a small pane.
constexpr int kCardWidth = 260;
constexpr int kCardHeight = 150;

Side other(Side side) { return side == Side::left ? Side::right : Side::left; }

}  // namespace

PaneColumnView::PaneColumnView(SFTPTab& tab, Side side, shell::ThemeManager& theme, QWidget* parent)
    : QWidget(parent), tab_(tab), side_(side), theme_(theme) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new file_pane::PaneView(tab_.pane(side_), theme_, this);
  layout->addWidget(view_);

  // The card floats over the pane, centred; it is not part of the layout.
  card_ = new QWidget(this);
  card_->setObjectName(QStringLiteral("paneCard"));
  // Lets the style sheet from applyTheme paint the card's background; its selector matches the
  // object name set above.
  card_->setAttribute(Qt::WA_StyledBackground);
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(10);
  cardText_ = shell::styledLabel(QString(), shell::TextStyle::callout, card_);
  cardText_->setAlignment(Qt::AlignCenter);
  cardText_->setWordWrap(true);
  busy_ = new QProgressBar(card_);
  // An empty range turns the bar into a moving busy indicator with no percentage.
  busy_->setRange(0, 0);
  busy_->setTextVisible(false);
  busy_->setFixedHeight(4);
  retry_ = new QPushButton(tr("Try Again"), card_);
  // This stretch and the equal one at the end keep the contents centred vertically, whichever of
  // the bar and the button are hidden.
  column->addStretch(1);
  column->addWidget(cardText_);
  column->addWidget(busy_);
  column->addWidget(retry_, 0, Qt::AlignHCenter);
  column->addStretch(1);
  // Only passes the side on; reconnecting is up to whoever listens.
  connect(retry_, &QPushButton::clicked, this, [this] { emit retryRequested(side_); });

  wireView();
  connect(&theme_, &shell::ThemeManager::currentChanged, this, &PaneColumnView::applyTheme);
  // The signals report later changes only, so the first colours, card and inputs are set by
  // calling the three methods directly. They use the card's widgets and view_, which must exist by
  // now.
  applyTheme();
  showCard();
  showInputs();
}

void PaneColumnView::wireView() {
  file_pane::PaneModel& pane = tab_.pane(side_);
  connect(&pane, &file_pane::PaneModel::connectingLabelChanged, this, &PaneColumnView::showCard);
  connect(&pane, &file_pane::PaneModel::failedMessageChanged, this, &PaneColumnView::showCard);
  connect(&pane, &file_pane::PaneModel::providerChanged, this, &PaneColumnView::showInputs);
  // The transfer direction depends on both panes, so a new provider on the other side refreshes
  // this column too.
  connect(&tab_.pane(other(side_)), &file_pane::PaneModel::providerChanged, this,
          &PaneColumnView::showInputs);
  connect(&tab_, &SFTPTab::activeSideChanged, this, &PaneColumnView::showInputs);
  connect(&tab_, &SFTPTab::focusBumpChanged, this, &PaneColumnView::showInputs);

  connect(view_, &file_pane::PaneView::activateRequested, this,
          [this] { tab_.setActiveSide(side_); });
  connect(view_, &file_pane::PaneView::switchPaneRequested, this,
          [this] { tab_.switchActivePane(); });
  connect(view_, &file_pane::PaneView::actionRequested, this, [this](file_pane::PaneAction action) {
    // The side becomes active before the request is made, because runActionRequest does nothing in
    // a column whose side is not active.
    tab_.setActiveSide(side_);
    tab_.requestAction(action);
  });
  connect(&tab_, &SFTPTab::actionRequestChanged, this, &PaneColumnView::runActionRequest);
  // The pane asks; the tab's column moves it.
  connect(view_, &file_pane::PaneView::upRequested, this, [this] { tab_.pane(side_).goUp(); });
  connect(view_, &file_pane::PaneView::backRequested, this, [this] { tab_.pane(side_).goBack(); });
  connect(view_, &file_pane::PaneView::forwardRequested, this,
          [this] { tab_.pane(side_).goForward(); });
  connect(view_, &file_pane::PaneView::navigatePathRequested, this,
          [this](const QString& typed) { tab_.pane(side_).navigate(typed.toStdString()); });
  connect(view_, &file_pane::PaneView::toggleHiddenRequested, this, [this] {
    file_pane::PaneModel& pane = tab_.pane(side_);
    pane.setShowHidden(!pane.showHidden());
  });
  // The target folder is read when the drop happens, so it is the one the pane shows at that
  // moment.
  connect(view_, &file_pane::PaneView::dropOnPaneRequested, this,
          [this](const std::vector<std::string>& paths, bool) {
            copyHere(paths, tab_.pane(side_).path());
          });
  connect(view_, &file_pane::PaneView::dropOnFolderRequested, this,
          [this](const filetransfer::FileEntry& folder, const std::vector<std::string>& paths) {
            copyHere(paths, folder.path);
          });
  connect(view_, &file_pane::PaneView::outsideFilesDropped, this,
          [this](const std::string& folder, const std::vector<std::string>& files) {
            copyOutsideFiles(files, folder);
          });
}

// Rows dragged from the other pane are copied into `folder`. Moves (Shift) and drops of
// this pane's own rows come with the pane operations; a copy is what a drop does here.
void PaneColumnView::copyHere(const std::vector<std::string>& paths, const std::string& folder) {
  file_pane::PaneModel& here = tab_.pane(side_);
  file_pane::PaneModel& there = tab_.pane(other(side_));
  // A copy needs a provider at both ends; without either the drop is ignored.
  if (!here.provider() || !there.provider()) return;
  std::vector<filetransfer::FileEntry> entries;
  for (const std::string& path : paths) {
    // Paths must equal an entry's path in the other pane's current listing. One that is not there
    // is skipped silently, so three dropped paths with one match copy one entry.
    const auto& listed = there.entries();
    const auto found = std::find_if(listed.begin(), listed.end(),
                                    [&](const auto& entry) { return entry.path == path; });
    if (found != listed.end()) entries.push_back(*found);
  }
  // Nothing matched, so the active side stays as it was.
  if (entries.empty()) return;
  tab_.setActiveSide(side_);
  tab_.copyEntries(there.provider(), std::move(entries), here.provider(), folder);
}

void PaneColumnView::copyOutsideFiles(const std::vector<std::string>& files,
                                      const std::string& folder) {
  file_pane::PaneModel& here = tab_.pane(side_);
  // Only the destination needs a provider here, as the files come from the local disk and not from
  // the other pane.
  if (!here.provider() || files.empty()) return;
  tab_.setActiveSide(side_);
  tab_.copyLocalFiles(files, here.provider(), folder);
}

bool PaneColumnView::isKeyboardActive() const {
  // While a conflict question is up neither column counts as having the keyboard, so action
  // requests are not run.
  return tab_.activeSide() == side_ && !tab_.conflictRequest();
}

// Run by the column with the keyboard; a request that finds none stays as it is.
void PaneColumnView::runActionRequest() {
  const auto& request = tab_.actionRequest();
  // Both columns get the signal; this check lets at most one of them act, the one on the active
  // side.
  if (!request || !isKeyboardActive()) return;
  switch (request->action) {
    case file_pane::PaneAction::view:
    case file_pane::PaneAction::edit: {
      // Worked out before the request is cleared, so nothing reads `request` afterwards. Clearing
      // comes before opening, so the same request is not left to run again.
      const bool readOnly = request->action == file_pane::PaneAction::view;
      tab_.clearActionRequest();
      openSelectionInEditor(tab_, side_, readOnly, openEditor_);
      break;
    }
    // Other actions are not handled here, and their request is left uncleared.
    default:
      break;
  }
}

void PaneColumnView::showInputs() {
  const file_pane::PaneModel& here = tab_.pane(side_);
  const file_pane::PaneModel& there = tab_.pane(other(side_));
  view_->setSideLabel(here.provider() ? QString::fromStdString(here.provider()->label())
                                      : tr("Choose a folder"));
  view_->setActive(tab_.activeSide() == side_);
  view_->setFocusBump(static_cast<int>(tab_.focusBump()));
  // A pane counts as remote only when it has a provider and is not local, so a pane with nothing
  // chosen passes false. This side goes first, the other second.
  view_->setTransferDirection(filetransfer::transferDirection(
      here.provider() && !here.isLocal(), there.provider() && !there.isLocal()));
}

// Connecting wins over a failure message when both are set. With neither, the card is hidden and
// the view enabled again.
void PaneColumnView::showCard() {
  const file_pane::PaneModel& pane = tab_.pane(side_);
  if (pane.connectingLabel()) {
    cardText_->setText(tr("Connecting to %1…").arg(*pane.connectingLabel()));
    busy_->show();
    retry_->hide();
    card_->show();
  } else if (pane.failedMessage()) {
    cardText_->setText(*pane.failedMessage());
    busy_->hide();
    // Trying again is offered only when the pane still has a host id to resume.
    retry_->setVisible(pane.resumeHostId().has_value());
    card_->show();
  } else {
    card_->hide();
    view_->setEnabled(true);
    return;
  }
  // A lost connection leaves the folder it showed under the card: not to be used.
  view_->setEnabled(false);
  card_->raise();
  // Called with null just to place the card, since the pane may have been resized before it was
  // shown.
  resizeEvent(nullptr);
}

void PaneColumnView::resizeEvent(QResizeEvent* event) {
  // The null call from showCard is not a real resize and must not reach the base class.
  if (event) QWidget::resizeEvent(event);
  // A pane 400 wide gives a card of 260, one 200 wide gives 176. The card never goes below 120, so
  // in a pane 100 wide it starts at -10 and is cut off on both sides.
  const int cardWidth = std::min(kCardWidth, std::max(width() - 24, 120));
  card_->setGeometry((width() - cardWidth) / 2, (height() - kCardHeight) / 2, cardWidth,
                     kCardHeight);
}

void PaneColumnView::applyTheme() {
  const shell::Palette& p = theme_.palette();
  // The selector names the card, so its border and background are not inherited by the label and
  // buttons inside.
  card_->setStyleSheet(QStringLiteral("#paneCard { background: %1; border: 1px solid %2; "
                                      "border-radius: 10px; }")
                           .arg(p.raisedSurface.name(), p.borderSubtle.name()));
  shell::setTextColor(cardText_, p.textSecondary);
  shell::styleButton(retry_, p, true);
}

}  // namespace corvanthel::file_tab
