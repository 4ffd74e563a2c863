/*
 * Turns transfer jobs into what a queue list shows: rows, status texts, bars, symbols, colors,
 * menus and the question before clearing. buildQueueRows arranges the jobs into single and group
 * rows that refer to them by index, so rows fit only the job list they were built from. For a
 * group, summarizeGroup condenses the members first, and the group's text, bar and menu are made
 * from that summary. The functions keep no state between calls.
 */
#include "corvanthel/file-tab/QueueRows.h"

#include <QStringList>
#include <cmath>
#include <map>
#include <utility>

#include "corvanthel/shell/ByteCounts.h"
#include "corvanthel/shell/Palette.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/ProviderPaths.h"
#include "file-transfer/TransferRun.h"

namespace corvanthel::file_tab {

using file_transfer::TransferState;

// An interrupted job does not count as unfinished here; isCancellable adds it.
bool isUnfinished(TransferState state) {
  return state == TransferState::queued || state == TransferState::running ||
         state == TransferState::paused;
}

bool isCancellable(TransferState state) {
  return isUnfinished(state) || state == TransferState::interrupted;
}

QString shownName(std::string_view bytes) {
  QString text = QString::fromStdString(file_transfer::decodeUTF8Text(bytes));
  for (QChar& c : text) {
    const auto category = c.category();
    if (category == QChar::Other_Control || category == QChar::Separator_Line ||
        category == QChar::Separator_Paragraph)
      c = QChar(0xFFFD);
  }
  return text;
}

QString shownLastComponent(std::string_view path) {
  return shownName(file_transfer::lastPathComponent(path));
}

// The first pass collects each group's job indices in queue order, the second emits the rows. Jobs
// A (group x), B (no group) and C (group x) give the row "g-x" with indices 0 and 2, then the row
// for B with index 1.
std::vector<QueueRow> buildQueueRows(const std::vector<TransferJob>& jobs) {
  std::map<std::string, std::vector<std::size_t>> buckets;
  for (std::size_t i = 0; i < jobs.size(); ++i)
    if (jobs[i].groupID) buckets[*jobs[i].groupID].push_back(i);

  std::vector<QueueRow> rows;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const TransferJob& job = jobs[i];
    if (!job.groupID) {
      // The "s-" and "g-" prefixes keep a job and a group with equal ids from sharing a row id.
      rows.push_back({QueueRow::Kind::single, "s-" + job.id, {}, {}, {i}});
      continue;
    }
    auto bucket = buckets.find(*job.groupID);
    if (bucket == buckets.end()) continue;  // the group's row stands at its first member
    rows.push_back({QueueRow::Kind::group, "g-" + *job.groupID, *job.groupID,
                    job.groupName ? shownName(*job.groupName) : QStringLiteral("folder"),
                    std::move(bucket->second)});
    // Removing the bucket marks the group as shown, so its later members add no second row.
    buckets.erase(bucket);
  }
  return rows;
}

// A recorded lost end decides which provider counts. Without one, a local destination points to
// the source, and anything else to the destination, also when both ends are remote. The result is
// empty when the chosen end has no provider.
std::string remoteOrigin(const TransferJob& job) {
  const bool destIsLocal =
      dynamic_cast<const file_transfer::LocalFileProvider*>(job.dest.get()) != nullptr;
  const bool sourceLost = job.lostEnd ? *job.lostEnd == file_transfer::StreamEnd::source
                                      : destIsLocal;
  const auto& remote = sourceLost ? job.source : job.dest;
  return remote ? remote->origin() : std::string();
}

GroupSummary summarizeGroup(const std::vector<TransferJob>& members) {
  GroupSummary group;
  group.progress = file_transfer::groupProgress(members);
  group.memberCount = static_cast<int>(members.size());
  for (const TransferJob& job : members) {
    // Finished means completed or skipped; failed and cancelled members are counted only in their
    // own fields.
    if (job.state == TransferState::completed || job.state == TransferState::skipped)
      ++group.finishedCount;
    if (job.state == TransferState::completed) ++group.doneCount;
    if (job.state == TransferState::skipped) ++group.skippedCount;
    if (job.state == TransferState::failed) ++group.failedCount;
    if (job.state == TransferState::cancelled) ++group.cancelledCount;
    // The first interrupted member decides the origin, even if later ones belong to another
    // server.
    if (job.state == TransferState::interrupted && !group.retryOrigin)
      group.retryOrigin = remoteOrigin(job);
  }
  const TransferState combined = group.progress.state;
  group.displayState = combined;
  // Between two members a group can be queued as a whole although part of it is through. With one
  // member completed and the combined state queued, the row shows running instead of falling back
  // to "queued".
  if (combined == TransferState::queued &&
      (group.progress.transferred > 0 || group.finishedCount > 0))
    group.displayState = TransferState::running;
  group.active = isCancellable(combined);
  return group;
}

QString statusText(std::uint64_t transferred, std::uint64_t size, double bytesPerSecond,
                   TransferState state) {
  // With a size of 0 there is no total to show, so only the transferred amount appears.
  const QString sizeText = size > 0 ? shell::byteCountText(transferred) + QStringLiteral(" / ") +
                                          shell::byteCountText(size)
                                    : shell::byteCountText(transferred);
  switch (state) {
    case TransferState::queued:
      return QStringLiteral("queued");
    case TransferState::running: {
      // A speed that is no count of bytes (not finite, or beyond 64 bits) is not shown.
      const bool shown = std::isfinite(bytesPerSecond) && bytesPerSecond > 0 &&
                         bytesPerSecond < 18446744073709551616.0;
      if (!shown) return sizeText;
      return shell::byteCountText(static_cast<std::uint64_t>(bytesPerSecond)) +
             QStringLiteral("/s \u00B7 ") + sizeText;
    }
    case TransferState::paused:
      return QStringLiteral("paused \u00B7 ") + sizeText;
    case TransferState::interrupted:
      return QStringLiteral("Interrupted");
    case TransferState::completed:
      return QStringLiteral("done");
    case TransferState::skipped:
      return QStringLiteral("skipped");
    case TransferState::failed:
      return QStringLiteral("failed");
    case TransferState::cancelled:
      return QStringLiteral("cancelled");
  }
  return {};
}

QString jobStatusText(const TransferJob& job) {
  QString text = statusText(job.transferred, job.size, job.bytesPerSecond, job.state);
  // The failure text goes through shownName because it may hold line breaks that would spoil the
  // row.
  if (job.state == TransferState::failed && !job.failure.empty())
    text += QStringLiteral(": ") + shownName(job.failure);
  return text;
}

// The counts are spelled out only once all members have ended with differing outcomes: 3
// completed, 1 skipped and 1 failed of 5 give "3 done · 1 skipped · 1 failed". An interrupted
// member is not counted as ended, so such a group keeps the text of its display state.
QString groupStatusText(const GroupSummary& group) {
  const int ended = group.doneCount + group.skippedCount + group.failedCount + group.cancelledCount;
  if (group.memberCount == 0 || ended < group.memberCount || group.doneCount == ended)
    return statusText(group.progress.transferred, group.progress.total,
                      group.progress.bytesPerSecond, group.displayState);
  const std::pair<int, TransferState> outcomes[] = {
      {group.doneCount, TransferState::completed},
      {group.skippedCount, TransferState::skipped},
      {group.failedCount, TransferState::failed},
      {group.cancelledCount, TransferState::cancelled}};
  QStringList parts;
  for (const auto& [count, state] : outcomes) {
    // `ended` is above 0 here, since an empty group has returned already, so a count of 0 cannot
    // match.
    if (count == ended) return statusText(0, 0, 0, state);  // one outcome: its word alone
    if (count > 0) parts << QString::number(count) + QLatin1Char(' ') + statusText(0, 0, 0, state);
  }
  return parts.join(QStringLiteral(" \u00B7 "));
}

namespace {

// `total` must not be 0; both callers return before that. More bytes than the total are cut to it,
// so 120 of 100 gives 1.0 and not 1.2.
ProgressBar barOf(std::uint64_t transferred, std::uint64_t total, bool paused) {
  const std::uint64_t done = std::min(transferred, total);
  return {static_cast<double>(done) / static_cast<double>(total), paused};
}

}  // namespace

// An interrupted job keeps its bar, showing how far it came, but without the paused mark.
std::optional<ProgressBar> jobProgressBar(const TransferJob& job) {
  const bool moving = job.state == TransferState::running || job.state == TransferState::paused ||
                      job.state == TransferState::interrupted;
  if (!moving || job.size == 0) return std::nullopt;
  return barOf(job.transferred, job.size, job.state == TransferState::paused);
}

// A queued group has a bar as soon as its total is known, unlike a queued single job, because
// `active` covers each cancellable state.
std::optional<ProgressBar> groupProgressBar(const GroupSummary& group) {
  if (!group.active || group.progress.total == 0) return std::nullopt;
  return barOf(group.progress.transferred, group.progress.total,
               group.displayState == TransferState::paused);
}

QString stateSymbol(TransferState state) {
  switch (state) {
    case TransferState::queued:
      return QStringLiteral("clock");
    case TransferState::running:
      return QStringLiteral("arrow.left.arrow.right");
    case TransferState::paused:
      return QStringLiteral("pause.circle");
    case TransferState::interrupted:
      return QStringLiteral("bolt.horizontal.circle");
    case TransferState::completed:
      return QStringLiteral("checkmark.circle");
    case TransferState::skipped:
      return QStringLiteral("forward");
    case TransferState::failed:
      return QStringLiteral("xmark.circle");
    case TransferState::cancelled:
      return QStringLiteral("minus.circle");
  }
  return {};
}

QColor stateColor(TransferState state, const shell::Palette& palette) {
  switch (state) {
    case TransferState::running:
      return palette.accentLight;
    case TransferState::paused:
    case TransferState::interrupted:
      return palette.reconnecting;
    case TransferState::completed:
      return palette.connected;
    case TransferState::failed:
      return palette.dangerText;
    case TransferState::queued:
    case TransferState::skipped:
    case TransferState::cancelled:
      return palette.textFaint;
  }
  // Reached only by a value outside the enumeration; the switch names each state without a
  // default.
  return palette.textFaint;
}

std::vector<MenuItem> jobMenu(const TransferJob& job) {
  std::vector<MenuItem> items;
  if (job.state == TransferState::running)
    items.push_back({QueueAction::pause, QStringLiteral("Pause")});
  if (job.state == TransferState::paused)
    items.push_back({QueueAction::resume, QStringLiteral("Resume")});
  if (job.state == TransferState::interrupted)
    items.push_back({QueueAction::reconnect, QStringLiteral("Reconnect & retry")});
  if (isCancellable(job.state))
    items.push_back({QueueAction::cancel, QStringLiteral("Cancel"), true});
  items.push_back({QueueAction::separator, {}});
  // The flag follows isUnfinished and not isCancellable, so an interrupted job has it on Cancel
  // but not on Clear.
  items.push_back({QueueAction::clear, QStringLiteral("Clear"), isUnfinished(job.state)});
  return items;
}

// The entries follow the combined state, not the displayed one: a group that is queued but shown
// as running gets no "Pause folder".
std::vector<MenuItem> groupMenu(const GroupSummary& group, bool anyMemberUnfinished,
                                bool expanded) {
  const TransferState state = group.progress.state;
  std::vector<MenuItem> items;
  if (state == TransferState::running)
    items.push_back({QueueAction::pauseGroup, QStringLiteral("Pause folder")});
  if (state == TransferState::paused)
    items.push_back({QueueAction::resumeGroup, QStringLiteral("Resume folder")});
  // Without an origin there is no connection to ask for, so the entry is left out.
  if (state == TransferState::interrupted && group.retryOrigin)
    items.push_back({QueueAction::reconnect, QStringLiteral("Reconnect & retry")});
  if (isCancellable(state))
    items.push_back({QueueAction::cancelGroup, QStringLiteral("Cancel folder"), true});
  // The caller supplies this flag because the summary holds no count of unfinished members.
  items.push_back({QueueAction::clearGroup, QStringLiteral("Clear"), anyMemberUnfinished});
  items.push_back({QueueAction::separator, {}});
  items.push_back(
      {QueueAction::toggleGroup, expanded ? QStringLiteral("Collapse") : QStringLiteral("Expand")});
  return items;
}

QString clearQuestionTitle(const PendingClear& clear) {
  return QStringLiteral("Cancel and clear \u201C") + clear.name + QStringLiteral("\u201D?");
}

// Only a count of 1 takes the singular: "1 transfer still in progress", but "3 transfers still in
// progress".
QString clearQuestionMessage(const PendingClear& clear) {
  return QString::number(clear.activeCount) + QStringLiteral(" transfer") +
         (clear.activeCount == 1 ? QString() : QStringLiteral("s")) +
         QStringLiteral(" still in progress will be cancelled and any partial file removed.");
}

}  // namespace corvanthel::file_tab
