/*
 * Connects two panes to one transfer queue. A copy or move is planned on a pool thread; the reply
 * on this thread logs the plan's lines, records folder moves, enqueues the jobs and starts the
 * queue. The queue's reports come back as console lines, delayed pane listings, conflict questions
 * and folder moves to finish. `isClosed_` is the shared gate: close() sets it before anything
 * else, and the methods that plan, start or refresh test it. Connections stay in `sessions_` until
 * they are released, left, replaced or handed to the shutdown.
 */
#include "corvanthel/file-tab/SFTPTab.h"

#include <QLoggingCategory>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>

#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-tab/DropCopy.h"
#include "corvanthel/file-tab/SFTPConsole.h"
#include "corvanthel/file-tab/TabTransfers.h"
#include "corvanthel/shell/BackgroundWork.h"
#include "file-transfer/FolderMove.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/ProviderPaths.h"

namespace corvanthel::file_tab {

using file_transfer::ConflictPolicy;
using file_transfer::FileProvider;

namespace {

// Off unless enabled (QT_LOGGING_RULES="corvanthel.queue.debug=true"): when a tab's queue
// has run dry, so that a copy through the window can be timed from outside the program.
Q_LOGGING_CATEGORY(queueLog, "corvanthel.queue", QtInfoMsg)

QString shown(std::string_view bytes) {
  return QString::fromStdString(file_transfer::decodeUTF8Text(bytes));
}

}  // namespace

// The host being reached is tested first, because a missing provider would otherwise fall into the
// "Local" case. A provider that is present wins over `reachingHost`.
QString tabLabel(const FileProvider* rightProvider, const std::optional<QString>& reachingHost) {
  if (!rightProvider && reachingHost) return *reachingHost;
  if (!rightProvider || file_pane::PaneModel::isLocalProvider(*rightProvider))
    return QObject::tr("Local");
  return shown(rightProvider->label());
}

SFTPTab::SFTPTab(std::unique_ptr<file_pane::PaneModel> left,
                 std::unique_ptr<file_pane::PaneModel> right, QUuid id, QObject* parent)
    : SFTPTab(std::move(left), std::move(right), std::move(id), Options{}, parent) {}

SFTPTab::SFTPTab(std::unique_ptr<file_pane::PaneModel> left,
                 std::unique_ptr<file_pane::PaneModel> right, QUuid id, Options options,
                 QObject* parent)
    : QObject(parent),
      id_(std::move(id)),
      options_(std::move(options)),
      replies_(std::make_shared<corvanthel::shell::ReplyChannel>(this)),
      left_(std::move(left)),
      right_(std::move(right)),
      console_(std::make_unique<SFTPConsole>()),
      label_(tr("Local")) {
  // These callbacks capture the bare `this` and use the console, the panes and the conflict state,
  // so they must not run once those members are gone.
  TransferReports reports;
  reports.log = [this](const std::string& line) { console_->logEngineLine(line); };
  reports.refresh = [this](const FileProvider* provider) { schedulePaneRefresh(provider); };
  reports.groupCompleted = [this](const std::string& groupID, bool) {
    handleGroupCompleted(groupID);
  };
  reports.conflict = [this](const file_transfer::TransferJob& job,
                            std::shared_ptr<ConflictReply> reply) {
    resolveConflict(job, std::move(reply));
  };
  reports.stopped = [this] {
    // An answer applied to all ends with the run it was given in.
    batchPolicy_.reset();
    qCDebug(queueLog, "the queue ran dry");
    emit queueStopped();
  };
  transfers_ = std::make_shared<TabTransfers>(replies_, std::move(reports), options_.runner);
  // Signals are not connected yet, so a right pane that arrives with a provider gets its label
  // here. Both panes must be non-null.
  updateLabel();
  watchPanes();
}

SFTPTab::~SFTPTab() {
  // close() goes first because its shutdown posts through the channel. The channel is then closed
  // while the members that replies would touch still exist.
  close();
  replies_->close();
}

void SFTPTab::watchPanes() {
  connect(right_.get(), &file_pane::PaneModel::providerChanged, this, &SFTPTab::updateLabel);
  connect(right_.get(), &file_pane::PaneModel::connectingLabelChanged, this, [this] {
    // An emptied label is not stored: after a failed attempt reachingHost() still needs the last
    // name.
    if (right_->connectingLabel()) lastConnectingLabel_ = right_->connectingLabel();
    // Whoever connects the pane names its host just after the label; read it then.
    QMetaObject::invokeMethod(this, &SFTPTab::updateLabel, Qt::QueuedConnection);
  });
  connect(right_.get(), &file_pane::PaneModel::failedMessageChanged, this, &SFTPTab::updateLabel);
  connect(left_.get(), &file_pane::PaneModel::pathChanged, this, &SFTPTab::mutated);
  connect(right_.get(), &file_pane::PaneModel::pathChanged, this, &SFTPTab::mutated);
  for (file_pane::PaneModel* pane : {left_.get(), right_.get()})
    connect(pane, &file_pane::PaneModel::connectionLost, this, [this, pane] { paneLost(*pane); });
}

// The pane turns into its failed card over the folder it showed; its "Try Again" connects
// the saved host again and lists that folder.
void SFTPTab::paneLost(file_pane::PaneModel& pane) {
  // A pane that has no provider, is connecting or already shows a failure keeps its state, so a
  // second report of the same loss neither replaces the message nor logs another line.
  if (!pane.provider() || pane.connectingLabel() || pane.failedMessage()) return;
  const QString label = shown(pane.provider()->label());
  pane.setFailedMessage(tr("The connection to %1 was lost.").arg(label));
  console_->log(tr("Connection to %1 lost.").arg(label), ConsoleLevel::error);
}

int SFTPTab::pendingTransfers() const {
  // Paused and interrupted jobs are left out: two queued, one running and one paused job give 3. A
  // closed tab has nothing left to ask about and gives 0.
  if (isClosed_) return 0;
  const auto jobs = transfers_->engine().jobs();
  return static_cast<int>(std::count_if(jobs.begin(), jobs.end(), [](const auto& job) {
    return job.state == file_transfer::TransferState::queued ||
           job.state == file_transfer::TransferState::running;
  }));
}

// A right pane without a provider that is connecting to a saved host, or failed to reach
// it, is that host's; a local folder being opened names no host.
std::optional<QString> SFTPTab::reachingHost() const {
  // The saved host's id separates a remote attempt from a local folder being opened. The second
  // test excludes a pane that is idle, neither connecting nor failed.
  if (right_->provider() || !right_->resumeHostId()) return std::nullopt;
  if (!right_->connectingLabel() && !right_->failedMessage()) return std::nullopt;
  return lastConnectingLabel_;
}

bool SFTPTab::connected() const {
  const auto unreached = [](const file_pane::PaneModel& pane) {
    return pane.connectingLabel() || pane.failedMessage();
  };
  // One provider is enough, but a pending or failed attempt in either pane makes the whole tab
  // count as not connected.
  return (left_->provider() || right_->provider()) && !unreached(*left_) && !unreached(*right_);
}

void SFTPTab::updateLabel() {
  QString label = tabLabel(right_->provider().get(), reachingHost());
  // Several pane signals lead here, often with the same result; the comparison keeps
  // labelChanged() to real changes.
  if (label == label_) return;
  label_ = std::move(label);
  emit labelChanged();
}

void SFTPTab::mutated() {
  if (onMutate_) onMutate_();
}

void SFTPTab::setCustomName(std::optional<QString> name) {
  // Compared before the move empties `name`. The mutation callback runs even for an unchanged
  // name, the signal does not.
  const bool changed = name != customName_;
  customName_ = std::move(name);
  if (changed) emit customNameChanged();
  mutated();
}

void SFTPTab::setActiveSide(Side side) {
  if (side == activeSide_) return;
  activeSide_ = side;
  emit activeSideChanged();
}

void SFTPTab::bumpFocus() {
  ++focusBump_;
  emit focusBumpChanged();
}

void SFTPTab::switchActivePane() {
  // The side changes first, since ensureActiveCursor() works on whichever pane is active by then.
  setActiveSide(activeSide_ == Side::left ? Side::right : Side::left);
  bumpFocus();
  ensureActiveCursor();
}

void SFTPTab::ensureActiveCursor() {
  file_pane::PaneModel& pane = activePane();
  // An existing cursor is left where it is, and an empty list gets none, so index 0 exists when it
  // is used.
  if (pane.cursorPath() || pane.visibleEntries().empty()) return;
  pane.moveCursorToIndex(0);
}

void SFTPTab::requestAction(PaneAction action) {
  actionRequest_ = ActionRequest{QUuid::createUuid(), action};
  emit actionRequestChanged();
}

void SFTPTab::clearActionRequest() {
  // Clearing twice, or with no request open, emits nothing.
  if (!actionRequest_) return;
  actionRequest_.reset();
  emit actionRequestChanged();
}

file_transfer::TransferEngine& SFTPTab::engine() const { return transfers_->engine(); }

void SFTPTab::startQueue() {
  if (!isClosed_) transfers_->start();
}

void SFTPTab::copyEntries(std::shared_ptr<FileProvider> source,
                          std::vector<file_transfer::FileEntry> entries,
                          std::shared_ptr<FileProvider> dest, std::string destFolder,
                          std::function<void(std::size_t)> done) {
  transferEntries(std::move(source), std::move(entries), std::move(dest), std::move(destFolder),
                  false, std::move(done));
}

void SFTPTab::moveEntries(std::shared_ptr<FileProvider> source,
                          std::vector<file_transfer::FileEntry> entries,
                          std::shared_ptr<FileProvider> dest, std::string destFolder,
                          std::function<void(std::size_t)> done) {
  transferEntries(std::move(source), std::move(entries), std::move(dest), std::move(destFolder),
                  true, std::move(done));
}

void SFTPTab::transferEntries(std::shared_ptr<FileProvider> source,
                              std::vector<file_transfer::FileEntry> entries,
                              std::shared_ptr<FileProvider> dest, std::string destFolder,
                              bool move, std::function<void(std::size_t)> done) {
  // With a missing end or no entries nothing is planned, and `done` is not called; a caller must
  // not wait for it in that case.
  if (!source || !dest || entries.empty()) return;
  // `source` and `dest` are copied into the plan because both are passed again below for the
  // reply; the entries and the folder are needed by the plan alone and are moved.
  queuePlanned(
      [source, entries = std::move(entries), dest, destFolder = std::move(destFolder), move] {
        return planCopy(source, entries, dest, destFolder, move);
      },
      source, dest, std::move(done));
}

void SFTPTab::copyLocalFiles(std::vector<std::string> paths, std::shared_ptr<FileProvider> dest,
                             std::string destFolder, std::function<void(std::size_t)> done) {
  if (!dest || paths.empty()) return;
  queuePlanned(
      [paths = std::move(paths), dest, destFolder = std::move(destFolder)] {
        // The disk provider is made on the worker and belongs to this plan. The reply gets a null
        // source instead, so no pane is refreshed for the source side.
        auto disk = std::make_shared<file_transfer::LocalFileProvider>("/", false);
        return planCopy(disk, localEntries(paths), dest, destFolder);
      },
      nullptr, dest, std::move(done));
}

// Runs `plan` on a pool thread and handles its result on the tab's thread. Plan and reply share no
// mutable state: the plan owns its inputs and hands everything back in the CopyPlan.
void SFTPTab::queuePlanned(std::function<CopyPlan()> plan, std::shared_ptr<FileProvider> source,
                           std::shared_ptr<FileProvider> dest,
                           std::function<void(std::size_t)> done) {
  if (isClosed_) return;
  QThreadPool& pool = options_.pool ? *options_.pool : *QThreadPool::globalInstance();
  corvanthel::shell::runInBackground(
      pool, replies_, std::move(plan),
      [this, source = std::move(source), dest = std::move(dest),
       done = std::move(done)](CopyPlan planned) {
        for (const auto& line : planned.lines)
          console_->log(line.text, line.error ? ConsoleLevel::error : ConsoleLevel::info);
        // Counted before the jobs are moved into the engine, because `done` reports the number at
        // the end. The closed test is repeated since the tab may close while the plan is being
        // made.
        const std::size_t queued = planned.jobs.size();
        if (queued > 0 && !isClosed_) {
          // The groups' moves are known before the first of their jobs can end.
          for (auto& [groupID, folderPlan] : planned.folderMoves)
            addPendingFolderMove(groupID, PendingFolderMove{source, std::move(folderPlan)});
          engine().enqueue(std::move(planned.jobs));
          startQueue();
        }
        // Refused jobs enter the list after the others; they are not part of `queued` and do not
        // start the queue.
        if (!planned.refused.empty() && !isClosed_) engine().enqueue(std::move(planned.refused));
        if (planned.sourceChanged) schedulePaneRefresh(source.get());
        // Folders made for the copy show at once, before their first file arrives.
        schedulePaneRefresh(dest.get());
        // Also called with 0 when the plan produced no jobs, unlike the early returns before
        // planning.
        if (done) done(queued);
      });
}

// Bursts of finished files list a folder once: the first request for a provider waits,
// the ones during the wait ride along.
void SFTPTab::schedulePaneRefresh(const FileProvider* provider) {
  // The pointer serves as a key and is compared, not dereferenced, so the provider may be gone
  // when the timer fires. With the default 500 ms delay, requests at 0, 100 and 400 ms make one
  // listing at 500; a request at 520 starts a new wait.
  if (isClosed_ || !provider || refreshScheduled_.contains(provider)) return;
  refreshScheduled_.insert(provider);
  QTimer::singleShot(options_.refreshDelay, this, [this, provider] {
    // Erased before the listing, so a change reported from then on schedules another one. Both
    // panes are tested because they may show the same provider.
    refreshScheduled_.erase(provider);
    if (left_->provider().get() == provider) left_->refreshInPlace();
    if (right_->provider().get() == provider) right_->refreshInPlace();
  });
}

// Every path either answers `reply` or stores it for answerConflict(), because the job waits for
// it. The order is closed tab, then an answer applied to all, then a question to the user.
void SFTPTab::resolveConflict(const file_transfer::TransferJob& job,
                              std::shared_ptr<ConflictReply> reply) {
  if (isClosed_) {
    reply->answer(ConflictPolicy::skip);
    return;
  }
  if (batchPolicy_) {
    reply->answer(*batchPolicy_);
    return;
  }
  // One queue thread asks one question at a time; an older one left open answers skip.
  if (conflictContinuation_) conflictContinuation_->answer(ConflictPolicy::skip);
  conflictContinuation_ = std::move(reply);
  // Remembers the side active when the question came up, which may change while it is open.
  conflictOriginSide_ = activeSide_;
  conflictRequest_ = ConflictRequest{
      QUuid::createUuid(),
      shown(file_transfer::lastPathComponent(job.resolvedDestPath.value_or(job.destPath))),
      job.destIsLink};
  emit conflictRequestChanged();
}

// Also used by close(), when no question may be open; then nothing is answered and no signal goes
// out.
void SFTPTab::answerConflict(ConflictPolicy policy, bool applyToAll) {
  if (applyToAll) batchPolicy_ = policy;
  const bool shown = conflictRequest_.has_value();
  // The request and the continuation are cleared before the answer is given, so a following
  // conflict finds no old question, and one reply is not answered twice from here.
  conflictRequest_.reset();
  if (auto continuation = std::exchange(conflictContinuation_, nullptr))
    continuation->answer(policy);
  if (shown) emit conflictRequestChanged();
}

void SFTPTab::addPendingFolderMove(const std::string& groupID, PendingFolderMove move) {
  pendingFolderMoves_[groupID] = std::move(move);
}

// The sources of the files that arrived go; the folder only when every file arrived. The
// removal runs on a worker.
void SFTPTab::handleGroupCompleted(const std::string& groupID) {
  // Groups without an entry are plain copies. The entry is taken out before any work, so a second
  // report for the same group does nothing.
  const auto found = pendingFolderMoves_.find(groupID);
  if (found == pendingFolderMoves_.end()) return;
  PendingFolderMove move = std::move(found->second);
  pendingFolderMoves_.erase(found);
  std::vector<file_transfer::TransferJob> jobs;
  for (auto& job : engine().jobs())
    if (job.groupID == groupID) jobs.push_back(std::move(job));
  if (jobs.empty() || !move.source) return;
  // A reconnect moved the jobs onto a new connection to the same server: the sources go
  // through that one, not the connection the move was planned over.
  for (const auto& job : jobs)
    if (job.source && job.source->origin() == move.source->origin()) move.source = job.source;
  // Skipped, failed and cancelled jobs do not count as arrived: of three jobs with one skipped,
  // `completed` is 2, the move is partial and the message says 2/3.
  const auto completed = std::count_if(jobs.begin(), jobs.end(), [](const auto& job) {
    return job.state == file_transfer::TransferState::completed;
  });
  // The plan's first source directory names the folder in the messages; a plan without directories
  // gives an empty name.
  const std::string dir =
      move.plan.sourceDirectories.empty() ? std::string() : move.plan.sourceDirectories.front();
  const QString name = shown(file_transfer::lastPathComponent(dir));
  // Nothing arrived, so no removal is started and the source stays as it is.
  if (completed == 0) {
    console_->log(tr("Folder move incomplete — source “%1” left in place").arg(name),
                  ConsoleLevel::info);
    return;
  }
  // These figures are taken now because `jobs` moves into the worker's lambda below.
  const bool partial = completed < static_cast<long>(jobs.size());
  const auto total = jobs.size();
  QThreadPool& pool = options_.pool ? *options_.pool : *QThreadPool::globalInstance();
  corvanthel::shell::runInBackground(
      pool, replies_,
      [source = move.source, plan = std::move(move.plan), jobs = std::move(jobs)] {
        return file_transfer::finishFolderMove(*source, plan, jobs);
      },
      [this, source = move.source, name, partial, completed,
       total](file_transfer::FolderMoveOutcome outcome) {
        // Refreshed for a partial move and a failed removal too, since some of the source files
        // may have gone.
        schedulePaneRefresh(source.get());
        if (partial) {
          // The count is of the files that arrived, not of the sources that went.
          console_->log(tr("Folder move partial — moved %1/%2 file(s); source kept for the rest")
                            .arg(completed)
                            .arg(total),
                        ConsoleLevel::info);
          return;
        }
        // Success is silent. What remains is a complete move whose folder is still there, which is
        // logged as an error, with an empty reason if the outcome carries none.
        if (outcome.sourceRemoved) return;
        const QString why =
            outcome.error ? shown(outcome.error->description()) : QString();
        console_->log(tr("Folder moved but source not removed (%1): %2").arg(name, why),
                      ConsoleLevel::error);
      });
}

void SFTPTab::registerSession(std::shared_ptr<file_transfer::RemoteSession> session) {
  if (!session) return;
  // An attempt that was under way when the tab closed can still deliver its connection here.
  // `sessions_` has already been handed to the shutdown, so a connection added now would not be
  // closed with the others.
  if (isClosed_) {
    QThreadPool::globalInstance()->start([session = std::move(session)] { session->disconnect(); });
    return;
  }
  sessions_.push_back(std::move(session));
}

void SFTPTab::releaseSession(const std::shared_ptr<file_transfer::RemoteSession>& session) {
  std::erase(sessions_, session);
}

void SFTPTab::leaveSession(const std::shared_ptr<file_transfer::RemoteSession>& session,
                           const std::string& origin) {
  // Each test below is a reason to keep the connection open; it is disconnected only when none
  // applies.
  if (!session || isClosed_) return;
  for (const file_pane::PaneModel* pane : {left_.get(), right_.get()}) {
    if (pane->remoteSession() == session) return;
    // Comparing origins also catches a pane that reaches the same server through another session
    // object. An empty origin would match nothing useful and is skipped.
    if (!origin.empty() && pane->provider() && pane->provider()->origin() == origin) return;
  }
  for (const auto& job : engine().jobs()) {
    if (file_transfer::isFinished(job.state)) continue;
    // One end is enough: a job that only writes to this origin needs the connection as much as one
    // that reads from it.
    if ((job.source && job.source->origin() == origin) || (job.dest && job.dest->origin() == origin))
      return;
  }
  const auto found = std::find(sessions_.begin(), sessions_.end(), session);
  // A session not in the list was released or has already left, so it is not this tab's to
  // disconnect.
  if (found == sessions_.end()) return;
  sessions_.erase(found);
  QThreadPool::globalInstance()->start([session] { session->disconnect(); });
}

void SFTPTab::moveTransfersTo(std::shared_ptr<FileProvider> provider,
                              std::optional<std::string> replacedOrigin, const QString& hostLabel,
                              bool requeue) {
  if (isClosed_ || !provider) return;
  // Runs before the rebind is started, so jobs of the old server are held back before requeued
  // work can begin. If the origin is unchanged, nothing is held and the same jobs simply go over
  // to the new provider.
  if (replacedOrigin && *replacedOrigin != provider->origin()) {
    if (const std::size_t waiting = engine().holdOrigin(*replacedOrigin); waiting > 0)
      console_->log(tr("%1 transfer(s) wait for the server they were queued for: “%2” now leads "
                       "to another server.")
                        .arg(waiting)
                        .arg(hostLabel),
                    ConsoleLevel::error);
  }
  QThreadPool& pool = options_.pool ? *options_.pool : *QThreadPool::globalInstance();
  // `owner` keeps the engine alive behind the raw pointer should the tab go first. The rebind
  // comes before the requeue so that interrupted jobs start again on the new connection and not on
  // the lost one.
  pool.start([owner = engineOwner(), engine = &engine(), provider = std::move(provider), requeue] {
    engine->rebindProvider(provider);
    if (requeue) engine->requeueInterrupted(provider->origin());
  });
}

// Unlike leaveSession(), this looks at the panes alone and not at the queue, whose jobs
// moveTransfersTo() takes to the new connection. A session the tab does not hold is left alone.
void SFTPTab::closeReplacedSession(const std::shared_ptr<file_transfer::RemoteSession>& session) {
  if (!session || isClosed_) return;
  if (left_->remoteSession() == session || right_->remoteSession() == session) return;
  const auto found = std::find(sessions_.begin(), sessions_.end(), session);
  if (found == sessions_.end()) return;
  sessions_.erase(found);
  QThreadPool::globalInstance()->start([session] { session->disconnect(); });
}

void SFTPTab::close() {
  if (isClosed_) return;
  // Set before closed() is emitted, so a slot that calls back into the tab finds it closed, and a
  // second close(), such as the destructor's, returns at once.
  isClosed_ = true;
  emit closed();
  // The waiting job hears "skip"; the prompt goes.
  answerConflict(ConflictPolicy::skip, false);
  // `sessions_` is emptied as it is handed over, so the tab keeps no share in connections being
  // closed. The callback holds its own reference to the channel and uses `this` only inside the
  // posted reply, which emits closeFinished().
  TabTransfers::shutDown(transfers_, std::exchange(sessions_, {}), [replies = replies_, this] {
    replies->post([this] { emit closeFinished(); });
  });
}

}  // namespace corvanthel::file_tab
