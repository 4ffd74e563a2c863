/*
 * Shows one side of a tab as a file listing with layers above it: the connection chooser, the
 * card, the progress strip, a question and a sheet. User actions go from the widgets to the column
 * or the pane's model, and their signals come back to the show functions, which read the current
 * state again instead of carrying it along. The listing alone is in the layout; layOver places the
 * chooser, card and strip by hand after each resize and whenever the card or the strip changes.
 * Dialogs and questions are built when the column has one and dropped when it has not.
 */
#include "corvanthel/file-tab/PaneColumnView.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "corvanthel/file-ops/ChmodMode.h"
#include "corvanthel/file-ops/ChmodSheet.h"
#include "corvanthel/file-ops/ConnectionChooser.h"
#include "corvanthel/file-ops/LocalFolderAccess.h"
#include "corvanthel/file-ops/NameSheet.h"
#include "corvanthel/file-ops/SheetPlace.h"
#include "corvanthel/file-pane/NameCheck.h"
#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-pane/PaneView.h"
#include "corvanthel/file-tab/KeyboardConfirmation.h"
#include "corvanthel/file-tab/KeyboardConfirmationView.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"

namespace corvanthel::file_tab {

namespace {

// The row's margins of 6 above and below leave 32 for the text and the button.
constexpr int kProgressHeight = 44;

Side other(Side side) { return side == Side::left ? Side::right : Side::left; }

}  // namespace

PaneColumnView::PaneColumnView(SFTPTab& tab, Side side, shell::ThemeManager& theme, QWidget* parent)
    : QWidget(parent),
      tab_(tab),
      side_(side),
      theme_(theme),
      column_(new PaneColumn(tab, side, nullptr, this)),
      access_(std::make_unique<file_ops::DesktopFolderAccess>()) {
  column_->setLocalFolderAccess(access_.get());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new file_pane::PaneView(tab_.pane(side_), theme_, this);
  layout->addWidget(view_);

  chooser_ = new file_ops::ConnectionChooserView(theme_, this);
  chooser_->hide();

  // The card floats over the pane, centred; it is not part of the layout.
  card_ = new PaneCard(theme_, this);
  connect(card_, &PaneCard::retryRequested, this, [this] { emit retryRequested(side_); });
  connect(card_, &PaneCard::consoleRequested, this, &PaneColumnView::consoleRequested);
  // Clearing the message is enough: failedMessageChanged runs showCard, which then picks the
  // chooser for a pane without a provider, or the bare listing for one that has a provider.
  connect(card_, &PaneCard::chooseRequested, this,
          [this] { tab_.pane(side_).setFailedMessage(std::nullopt); });

  // A permission change of a folder's content: how far it got, and a way to stop it.
  progress_ = new QWidget(this);
  progress_->setObjectName(QStringLiteral("permissionProgress"));
  progress_->setAttribute(Qt::WA_StyledBackground);
  auto* progressRow = new QHBoxLayout(progress_);
  progressRow->setContentsMargins(12, 6, 12, 6);
  progressText_ = shell::styledLabel(QString(), shell::TextStyle::caption, progress_);
  progressCancel_ = new QPushButton(tr("Cancel"), progress_);
  progressRow->addWidget(progressText_, 1);
  progressRow->addWidget(progressCancel_);
  progress_->hide();
  connect(progressCancel_, &QPushButton::clicked, this,
          [this] { column_->operations().cancelPermissions(); });

  wireView();
  connect(&theme_, &shell::ThemeManager::currentChanged, this, &PaneColumnView::applyTheme);
  // No signal has come yet for the state the tab is already in, so the first look is set by hand,
  // after all the widgets exist.
  applyTheme();
  showCard();
  showInputs();
}

PaneColumnView::~PaneColumnView() {
  // The sheet goes while this object's members are still there. Left to Qt's cleanup of child
  // widgets, it would be deleted only after them.
  if (sheet_) delete sheet_.data();
}

KeyboardConfirmationView* PaneColumnView::questionView() const { return questionView_.data(); }
QWidget* PaneColumnView::sheet() const { return sheet_.data(); }

void PaneColumnView::setHostSource(std::function<std::vector<vault_store::HostRecord>()> hosts) {
  hosts_ = std::move(hosts);
  showCard();
}

// isHidden asks about the chooser itself, not about the window around it, so a chooser in a tab
// that is not on screen at the moment still gets the new hosts.
void PaneColumnView::reloadHosts() {
  // A hidden chooser reads the hosts when it shows again.
  if (hosts_ && !chooser_->isHidden()) chooser_->setHosts(hosts_());
}

void PaneColumnView::wireView() {
  file_pane::PaneModel& pane = tab_.pane(side_);
  connect(&pane, &file_pane::PaneModel::connectingLabelChanged, this, &PaneColumnView::showCard);
  connect(&pane, &file_pane::PaneModel::failedMessageChanged, this, &PaneColumnView::showCard);
  connect(&pane, &file_pane::PaneModel::providerChanged, this, &PaneColumnView::showCard);
  connect(&pane, &file_pane::PaneModel::providerChanged, this, &PaneColumnView::showInputs);
  // The transfer direction depends on both panes, so the other side's provider matters here too.
  connect(&tab_.pane(other(side_)), &file_pane::PaneModel::providerChanged, this,
          &PaneColumnView::showInputs);
  connect(&tab_, &SFTPTab::focusBumpChanged, this, &PaneColumnView::showInputs);
  connect(column_, &PaneColumn::stateChanged, this, &PaneColumnView::showInputs);
  connect(column_, &PaneColumn::stateChanged, this, &PaneColumnView::showQuestion);
  connect(column_, &PaneColumn::sheetChanged, this, &PaneColumnView::showSheet);
  connect(column_, &PaneColumn::renameAgainRequested, this,
          [this](const file_transfer::FileEntry& entry) { view_->startRename(entry); });
  connect(&column_->operations(), &file_ops::PaneOperations::permissionProgressChanged, this,
          &PaneColumnView::showProgress);

  connect(view_, &file_pane::PaneView::activateRequested, this, [this] { column_->activate(); });
  connect(view_, &file_pane::PaneView::switchPaneRequested, this,
          [this] { tab_.switchActivePane(); });
  connect(view_, &file_pane::PaneView::viewRequested, this,
          [this](const file_transfer::FileEntry& entry) { column_->viewEntry(entry); });
  // The action is published on the tab rather than run here, so the column checks first that it is
  // keyboard-active. Calling performAction directly would run it behind an open question.
  connect(view_, &file_pane::PaneView::actionRequested, this,
          [this](file_pane::PaneAction action) { column_->requestAction(action); });
  connect(view_, &file_pane::PaneView::mkdirRequested, this,
          [this] { column_->openSheet({PaneColumn::PaneSheet::Kind::mkdir, {}}); });
  connect(view_, &file_pane::PaneView::mkfileRequested, this,
          [this] { column_->openSheet({PaneColumn::PaneSheet::Kind::newfile, {}}); });
  connect(view_, &file_pane::PaneView::chmodRequested, this,
          [this](const file_transfer::FileEntry& entry) {
            column_->openSheet({PaneColumn::PaneSheet::Kind::chmod, entry});
          });
  connect(view_, &file_pane::PaneView::renameRequested, this,
          [this](const file_transfer::FileEntry& entry, const QString& name) {
            column_->renameEntry(entry, name);
          });
  // The pane asks; the tab's column moves it.
  connect(view_, &file_pane::PaneView::upRequested, this, [this] { tab_.pane(side_).goUp(); });
  connect(view_, &file_pane::PaneView::backRequested, this, [this] { tab_.pane(side_).goBack(); });
  connect(view_, &file_pane::PaneView::forwardRequested, this,
          [this] { tab_.pane(side_).goForward(); });
  connect(view_, &file_pane::PaneView::changeRequested, this, [this] { tab_.pane(side_).reset(); });
  // The typed path goes to the model as UTF-8, which is what toStdString gives.
  connect(view_, &file_pane::PaneView::navigatePathRequested, this,
          [this](const QString& typed) { tab_.pane(side_).navigate(typed.toStdString()); });
  connect(view_, &file_pane::PaneView::toggleHiddenRequested, this, [this] {
    file_pane::PaneModel& pane = tab_.pane(side_);
    pane.setShowHidden(!pane.showHidden());
  });
  connect(view_, &file_pane::PaneView::dropOnPaneRequested, this,
          [this](const std::vector<std::string>& paths, bool shiftHeld) {
            column_->acceptListDrop(paths, shiftHeld);
          });
  connect(view_, &file_pane::PaneView::dropOnFolderRequested, this,
          [this](const file_transfer::FileEntry& folder, const std::vector<std::string>& paths,
                 bool shiftHeld) { column_->requestDrop(folder, paths, shiftHeld); });
  connect(view_, &file_pane::PaneView::outsideFilesDropped, this,
          [this](const std::string& folder, const std::vector<std::string>& files) {
            copyOutsideFiles(files, folder);
          });

  connect(chooser_, &file_ops::ConnectionChooserView::activated, this,
          [this] { column_->activate(); });
  connect(chooser_, &file_ops::ConnectionChooserView::localRequested, this,
          [this] { column_->openLocal(); });
  connect(chooser_, &file_ops::ConnectionChooserView::hostRequested, this,
          [this](const vault_store::HostRecord& host) { column_->connectHost(host); });
  connect(chooser_, &file_ops::ConnectionChooserView::switchPaneRequested, this,
          [this] { tab_.switchActivePane(); });
}

void PaneColumnView::copyOutsideFiles(const std::vector<std::string>& files,
                                      const std::string& folder) {
  file_pane::PaneModel& here = tab_.pane(side_);
  // Checked before the side is made active, so a drop that copies nothing does not move the
  // keyboard either. The target is the folder named by the drop, which need not be the one the
  // pane shows.
  if (!here.provider() || files.empty()) return;
  tab_.setActiveSide(side_);
  tab_.copyLocalFiles(files, here.provider(), folder);
}

void PaneColumnView::setOpenEditor(OpenEditor open) { column_->setOpenEditor(std::move(open)); }

// Clicks that no child widget accepts end up here, so pressing on an empty part still makes this
// side the active one.
void PaneColumnView::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  column_->activate();
}

// Names the side in the texts of the sheets. It is empty without a provider, while showInputs
// shows a prompt as the label in that case.
QString PaneColumnView::sideName() const {
  const file_pane::PaneModel& here = tab_.pane(side_);
  if (!here.provider()) return QString();
  // The local disk's label carries its root folder, which the path already shows.
  if (here.isLocal()) return tr("this computer");
  return QString::fromStdString(here.provider()->label());
}

void PaneColumnView::showInputs() {
  const file_pane::PaneModel& here = tab_.pane(side_);
  const file_pane::PaneModel& there = tab_.pane(other(side_));
  view_->setSideLabel(here.provider() ? QString::fromStdString(here.provider()->label())
                                      : tr("Choose a folder"));
  const bool active = column_->keyboardActive();
  view_->setActive(active);
  view_->setFocusBump(static_cast<int>(tab_.focusBump()));
  // Each argument says whether that side is on a server. A pane without a provider counts as not
  // remote, just like a local one: a server here and an empty pane there give true and false.
  view_->setTransferDirection(file_transfer::transferDirection(
      here.provider() && !here.isLocal(), there.provider() && !there.isLocal()));
  // The listing and the chooser share one active state, but the chooser gets it only while it is
  // visible, so a hidden one does not take the keys.
  chooser_->setActive(active && chooser_->isVisible());
  chooser_->setFocusBump(static_cast<int>(tab_.focusBump()));
}

void PaneColumnView::showCard() {
  const file_pane::PaneModel& pane = tab_.pane(side_);
  // The dereferences below rely on this choice: the connecting face needs a connecting label and
  // the failed face a failed message.
  const PaneFace face =
      paneFace(pane.connectingLabel(), pane.failedMessage(), pane.provider() != nullptr);
  // The hosts are read when the chooser comes up, not on each pass, so a chooser on screen keeps
  // its list while other signals arrive. In a tab that is not on screen isVisible is false, and
  // the hosts are read again each time.
  if (face == PaneFace::chooser && !chooser_->isVisible()) {
    if (hosts_) chooser_->setHosts(hosts_());
    chooser_->show();
    chooser_->raise();
  } else if (face != PaneFace::chooser) {
    chooser_->hide();
  }
  if (face == PaneFace::connecting) {
    card_->showConnecting(*pane.connectingLabel());
  } else if (face == PaneFace::failed) {
    card_->showFailed(*pane.failedMessage(), pane.failedReason().value_or(QString()),
                      pane.resumeHostId().has_value());
  } else {
    card_->hide();
  }
  // A listing left under the card (a lost connection's) is not to be used.
  view_->setEnabled(card_->isHidden());
  if (!card_->isHidden()) card_->raise();
  // PaneCard has different sizes for its two faces, so the card is centred again after the face is
  // chosen.
  layOver();
  showInputs();
}

void PaneColumnView::showQuestion() {
  auto question = column_->question();
  // stateChanged also fires when nothing about the question changed, for example on a switch of
  // sides. Building the view anew each time would lose the choice the user had moved to.
  if (questionView_) {
    // The same question stays; another replaces it.
    if (question && question_ && question->title == question_->title() &&
        question->message == question_->message())
      return;
    questionView_->hide();
    // Deleted later, not at once: this often runs from inside a choice's own callback, which
    // question_ holds. The rename answer still uses its captured values after the question has
    // closed.
    questionView_->deleteLater();
    question_->deleteLater();
    questionView_ = nullptr;
    question_ = nullptr;
  }
  if (!question) return;
  // The view works on question_ by reference, so the two are built and dropped as a pair.
  question_ = new KeyboardConfirmation(question->title, question->message,
                                       std::move(question->choices), question->defaultIndex, this);
  questionView_ = new KeyboardConfirmationView(*question_, theme_, this);
  questionView_->show();
  questionView_->raise();
}

void PaneColumnView::showSheet() {
  const auto& wanted = column_->activeSheet();
  if (sheet_) {
    if (wanted && sheet_->property("identity").toString() == wanted->identity()) return;
    // Cut off first, so that a late finished signal of the old dialog cannot close the sheet that
    // takes its place.
    sheet_->disconnect(this);
    sheet_->deleteLater();
    sheet_ = nullptr;
  }
  if (!wanted) return;
  QDialog* dialog = nullptr;
  using Kind = PaneColumn::PaneSheet::Kind;
  if (wanted->kind == Kind::chmod) {
    // Copied for the callback below, because wanted refers to the column's own value, which is
    // gone once the sheet closes.
    const file_transfer::FileEntry entry = wanted->entry;
    auto* sheet = new file_ops::ChmodSheet(
        file_ops::startingMode(entry.posixPermissions, entry.isDirectory), entry.isDirectory,
        file_ops::actsOnText(entry.path, sideName()), theme_, this);
    connect(sheet, &file_ops::ChmodSheet::applied, this,
            [this, entry](std::uint16_t mode, bool recursive) {
              // The sheet closes first; the recursive change's question follows it.
              QTimer::singleShot(0, column_, [column = column_, entry, mode, recursive] {
                column->applyPermissions(entry, mode, recursive);
              });
            });
    dialog = sheet;
  } else {
    // New file and new folder share one dialog and differ in the title and in the call made on
    // commit. The byte limit for the name comes from the capabilities of the pane it is created
    // in.
    const bool file = wanted->kind == Kind::newfile;
    auto* sheet = new file_ops::NameSheet(
        file ? tr("New File") : tr("New Folder"),
        file_ops::createsInText(tab_.pane(side_).path(), sideName()), tr("Create"),
        file_pane::nameByteLimit(tab_.pane(side_).capabilities()), theme_, this);
    connect(sheet, &file_ops::NameSheet::committed, this, [this, file](const QString& name) {
      if (file)
        column_->createFile(name);
      else
        column_->createFolder(name);
    });
    dialog = sheet;
  }
  // The identity is stored on the dialog, so the next call can tell whether the open dialog is
  // still the wanted one.
  dialog->setProperty("identity", wanted->identity());
  connect(dialog, &QDialog::finished, this, [this] { column_->closeSheet(); });
  sheet_ = dialog;
  // open returns at once and does not wait for an answer; the result arrives through the signals
  // connected above.
  dialog->open();
}

void PaneColumnView::showProgress() {
  const auto& progress = column_->operations().permissionProgress();
  // The strip follows the stored progress: it shows while there is a value and hides when the
  // value is gone, however the change ended.
  progress_->setVisible(progress.has_value());
  if (progress) {
    progressText_->setText(tr("Setting permissions in %1… %2 items")
                               .arg(progress->folderName)
                               .arg(progress->handled));
    progress_->raise();
  }
  layOver();
}

void PaneColumnView::layOver() {
  // The card keeps its own size and is centred: in a pane 800 wide, a card of 240 starts at 280.
  // In a pane of 200 it starts at -20 and is cut equally on both sides. The chooser fills the
  // pane, and the strip takes the bottom 44, so at a height of 600 it starts at 556.
  card_->move((width() - card_->width()) / 2, (height() - card_->height()) / 2);
  chooser_->setGeometry(rect());
  progress_->setGeometry(0, height() - kProgressHeight, width(), kProgressHeight);
}

void PaneColumnView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOver();
}

void PaneColumnView::applyTheme() {
  const shell::Palette& p = theme_.palette();
  chooser_->setStyleSheet(QStringLiteral("#connectionChooser { background: %1; }")
                              .arg(p.windowBackground.name()));
  // Lets Qt paint the style sheet's background on a custom widget; without a filled background the
  // listing underneath could show through.
  chooser_->setAttribute(Qt::WA_StyledBackground);
  // The rule names the strip by its object name, so the label and the button inside it do not get
  // the border as well.
  progress_->setStyleSheet(QStringLiteral("#permissionProgress { background: %1; border-top: 1px "
                                          "solid %2; }")
                               .arg(p.raisedSurface.name(), p.borderSubtle.name()));
  shell::setTextColor(progressText_, p.textSecondary);
  shell::styleButton(progressCancel_, p, false);
}

}  // namespace corvanthel::file_tab
