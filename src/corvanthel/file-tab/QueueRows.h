#pragma once
// What the transfer queue shows, computed from a copy of the engine's job list without a
// window: the rows (single jobs, and folder transfers folded under one group row), the
// status texts, the state symbols and colours, the group figures, the row menus and the
// clear question. The queue model and its delegate draw and act on these.

#include <QColor>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file-transfer/TransferJob.h"
#include "file-transfer/TransferProgress.h"

namespace corvanthel::shell {
struct Palette;
}

namespace corvanthel::file_tab {

using file_transfer::TransferJob;
using file_transfer::TransferState;

// Queued, running or paused: work a clear would throw away.
bool isUnfinished(TransferState state);
// Queued, running, paused or interrupted: what "Cancel" acts on.
bool isCancellable(TransferState state);

// A name from a path or a listing as the queue shows it: invalid UTF-8 repaired and
// control characters replaced, so a hostile name cannot break the row's line.
QString shownName(std::string_view bytes);
// The shown last component of a path.
QString shownLastComponent(std::string_view path);

struct QueueRow {
  enum class Kind { single, group };
  Kind kind = Kind::single;
  std::string id;       // "s-" + job id, or "g-" + group id: stable while the list changes
  std::string groupID;  // empty for a single job
  QString name;         // the group's name ("folder" when its first member has none)
  std::vector<std::size_t> members;  // indices into the job list, in list order
};

// Single jobs at their own places; the jobs of one group as one row at the place of the
// group's first member, named after that member's group name.
std::vector<QueueRow> buildQueueRows(const std::vector<TransferJob>& jobs);

// The figures of a group row.
struct GroupSummary {
  file_transfer::GroupProgress progress;
  int finishedCount = 0;  // completed or skipped members
  int memberCount = 0;
  // How the members that ended, ended.
  int doneCount = 0;
  int skippedCount = 0;
  int failedCount = 0;
  int cancelledCount = 0;
  TransferState displayState = TransferState::completed;
  bool active = false;  // the combined state is queued, running, paused or interrupted
  std::optional<std::string> retryOrigin;  // of the first interrupted member
};
GroupSummary summarizeGroup(const std::vector<TransferJob>& members);

// The connection a job's "Reconnect & retry" names: the end whose connection was lost;
// for a job that does not know it, its destination's, unless the destination is the
// local disk, then its source's.
std::string remoteOrigin(const TransferJob& job);

// "queued", "1.5 MiB/s · 3.0 MiB / 10.0 MiB", "paused · …", "Interrupted", "done", …
QString statusText(std::uint64_t transferred, std::uint64_t size, double bytesPerSecond,
                   TransferState state);
// A failed job says why: "failed: “g” can't be copied onto itself."
QString jobStatusText(const TransferJob& job);
// A group still at work reads like a job. Once every member has ended it says how they
// ended: "done" when all were copied, else each outcome with its count ("2 done · 20
// skipped"), since a folder whose files were all skipped has not been copied.
QString groupStatusText(const GroupSummary& group);

// The progress bar of a row: none for rows without one, else the filled fraction.
struct ProgressBar {
  double fraction = 0;
  bool paused = false;  // drawn in the faint colour
};
std::optional<ProgressBar> jobProgressBar(const TransferJob& job);
std::optional<ProgressBar> groupProgressBar(const GroupSummary& group);

// The symbol name of a job's state and the palette colour of a state.
QString stateSymbol(TransferState state);
QColor stateColor(TransferState state, const shell::Palette& palette);

// The actions of the row menus and the row's own button.
enum class QueueAction {
  pause,
  resume,
  reconnect,
  cancel,
  clear,
  pauseGroup,
  resumeGroup,
  cancelGroup,
  clearGroup,
  toggleGroup,
  separator
};
struct MenuItem {
  QueueAction action;
  QString title;  // empty for a separator
  bool destructive = false;
};
std::vector<MenuItem> jobMenu(const TransferJob& job);
std::vector<MenuItem> groupMenu(const GroupSummary& group, bool anyMemberUnfinished, bool expanded);

// A clear of unfinished work, waiting for the user to confirm it.
struct PendingClear {
  std::string id;  // new for every request
  bool isGroup = false;
  std::string targetID;  // the job's id or the group's
  int activeCount = 0;   // unfinished jobs it would cancel
  QString name;          // the file's or the group's shown name
};
// The question's title and message.
QString clearQuestionTitle(const PendingClear& clear);
QString clearQuestionMessage(const PendingClear& clear);

}  // namespace corvanthel::file_tab
