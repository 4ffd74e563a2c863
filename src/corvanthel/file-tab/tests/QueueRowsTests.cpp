// The queue's texts and figures computed from job lists: rows and groups, status texts,
// group figures and menus, the reconnect origin, the clear question, shown names.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "corvanthel/file-tab/QueueRows.h"
#include "corvanthel/shell/Palette.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/tests/ForwardingProvider.h"

namespace corvanthel::file_tab {
namespace {

using file_transfer::ConflictPolicy;
using file_transfer::TransferState;

// Feeds hand-made jobs and figures to the queue's helper functions and compares the exact texts,
// order and numbers that come back, without running a transfer. Most cases get their jobs from
// job(), which sets the state, sizes and group directly, so combinations that are hard to catch in
// a live queue can be written down in one line. kLocal stands at both ends of those jobs, and
// RemoteStandIn takes one or both ends where the origin matters.
const auto kLocal = std::make_shared<file_transfer::LocalFileProvider>("/tmp", false);

// A provider of a remote connection, named by its origin.
class RemoteStandIn : public file_transfer::testing::ForwardingProvider {
 public:
  // Wraps kLocal and changes nothing but the origin, so no connection is needed to name a server.
  explicit RemoteStandIn(std::string origin)
      : ForwardingProvider(kLocal), origin_(std::move(origin)) {}
  std::string origin() const override { return origin_; }

 private:
  std::string origin_;
};

// State and byte count are set independently: a completed job may have 0 bytes transferred, which
// the group tests use to show that counting goes by state. Without a group the job stands alone.
TransferJob job(TransferState state, std::uint64_t size = 100, std::uint64_t transferred = 0,
                std::optional<std::string> group = {}, std::optional<std::string> groupName = {}) {
  TransferJob j(kLocal, "/src/a.txt", kLocal, "/dst/a.txt", size, ConflictPolicy::ask);
  j.state = state;
  j.transferred = transferred;
  j.groupID = std::move(group);
  j.groupName = std::move(groupName);
  return j;
}

TEST(QueueRows, AGroupStandsAtItsFirstMemberWithThatMembersName) {
  const std::vector<TransferJob> jobs{job(TransferState::queued, 1, 0, "G"),
                                      job(TransferState::queued),
                                      job(TransferState::queued, 1, 0, "G", "later name"),
                                      job(TransferState::queued, 1, 0, "K", "docs")};
  // Four jobs give three rows: G at position 0 takes in job 2, job 1 stays single, and K comes
  // last.
  const auto rows = buildQueueRows(jobs);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].kind, QueueRow::Kind::group);
  // The prefixes "g-" and "s-" keep the ids of groups and single jobs apart, even if a group and a
  // job had the same id.
  EXPECT_EQ(rows[0].id, "g-G");
  EXPECT_EQ(rows[0].name, "folder");  // the first member has no name
  // Members are positions in the job list handed in, so they fit only that list in that order.
  EXPECT_EQ(rows[0].members, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(rows[1].kind, QueueRow::Kind::single);
  EXPECT_EQ(rows[1].id, "s-" + jobs[1].id);
  EXPECT_EQ(rows[2].name, "docs");
}

// Sizes are in binary units with one decimal: 1,500,000 / 1,048,576 gives 1.4 MiB, 10,000,000
// gives 9.5 MiB, and a speed of 250,000.9 / 1024 gives 244.1 KiB/s. A speed that is zero, infinite
// or not a number drops the rate and its dot. States other than running and paused show a bare
// word and ignore the figures, as the interrupted case with 5 of 10 bytes does.
TEST(QueueRows, StatusTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::uint64_t t, s;
    double v;
    TransferState x;
    const char* text;
  } cases[] = {
      {0, 0, 0, TransferState::queued, "queued"},
      {1'500'000, 10'000'000, 250'000.9, TransferState::running,
       "244.1 KiB/s \u00B7 1.4 MiB / 9.5 MiB"},
      {1'500'000, 10'000'000, 0, TransferState::running, "1.4 MiB / 9.5 MiB"},
      {2048, 0, 512, TransferState::running, "512 bytes/s \u00B7 2.0 KiB"},  // size unknown
      {0, 5, 0, TransferState::running, "0 bytes / 5 bytes"},                // zero in digits
      {1, 1, std::nan(""), TransferState::running, "1 byte / 1 byte"},
      {1, 1, inf, TransferState::running, "1 byte / 1 byte"},
      {999, 4000, 0, TransferState::paused, "paused \u00B7 999 bytes / 3.9 KiB"},
      {5, 10, 3, TransferState::interrupted, "Interrupted"},
      {10, 10, 0, TransferState::completed, "done"},
      {0, 10, 0, TransferState::skipped, "skipped"},
      {0, 10, 0, TransferState::failed, "failed"},
      {3, 10, 0, TransferState::cancelled, "cancelled"},
  };
  // The expected text is streamed too, to tell which case failed.
  for (const auto& c : cases) EXPECT_EQ(statusText(c.t, c.s, c.v, c.x), c.text) << c.text;
}

TEST(QueueRows, GroupFigures) {
  // One completed, one failed, one queued: one finished of three, and since something
  // ended the queued group reads as running (but offers no pause).
  const std::vector<TransferJob> mixed{job(TransferState::completed, 100, 100, "G"),
                                       job(TransferState::failed, 100, 0, "G"),
                                       job(TransferState::queued, 100, 0, "G")};
  const GroupSummary g = summarizeGroup(mixed);
  // The failed member has ended but does not count as finished.
  EXPECT_EQ(g.finishedCount, 1);
  EXPECT_EQ(g.memberCount, 3);
  // One failure decides the combined state, although another member is still queued.
  EXPECT_EQ(g.progress.state, TransferState::failed);

  const std::vector<TransferJob> started{job(TransferState::completed, 100, 100, "G"),
                                         job(TransferState::queued, 300, 0, "G")};
  const GroupSummary s = summarizeGroup(started);
  // Two states are kept side by side: the combined one stays queued, while the one for display
  // reads running because a member has already completed.
  EXPECT_EQ(s.progress.state, TransferState::queued);
  EXPECT_EQ(s.displayState, TransferState::running);
  EXPECT_TRUE(s.active);
  // Sums over the members: 100 + 0 bytes transferred of 100 + 300, which also makes the bar's
  // fraction 100 / 400 = 0.25.
  EXPECT_EQ(groupStatusText(s), "100 bytes / 400 bytes");
  // Must hold before the next line dereferences the bar.
  ASSERT_TRUE(groupProgressBar(s));
  EXPECT_DOUBLE_EQ(groupProgressBar(s)->fraction, 0.25);
  std::vector<QueueAction> actions;
  for (const auto& item : groupMenu(s, true, false)) actions.push_back(item.action);
  EXPECT_EQ(actions, (std::vector<QueueAction>{QueueAction::cancelGroup, QueueAction::clearGroup,
                                               QueueAction::separator, QueueAction::toggleGroup}));

  // An untouched queued group stays "queued" but is active, so it has a bar.
  const GroupSummary fresh = summarizeGroup({job(TransferState::queued, 50, 0, "G")});
  EXPECT_EQ(groupStatusText(fresh), "queued");
  EXPECT_TRUE(fresh.active);
  EXPECT_TRUE(groupProgressBar(fresh));

  // A finished group has no bar and its menu's clear is no destructive one.
  const GroupSummary ended = summarizeGroup({job(TransferState::completed, 50, 50, "G")});
  EXPECT_FALSE(ended.active);
  EXPECT_FALSE(groupProgressBar(ended));
  // With nothing left to cancel, the menu shrinks to three entries and the toggle moves up to
  // index 2.
  const auto items = groupMenu(ended, false, true);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_FALSE(items[0].destructive);
  EXPECT_EQ(items[2].title, "Collapse");
}

// Once every member has ended, the group says how: a folder whose files were all skipped
// or cancelled was not copied, and must not read "done".
TEST(QueueRows, AnEndedGroupSaysHowItsMembersEnded) {
  using S = TransferState;
  // The count takes completed and skipped members as finished, but not failed, cancelled or
  // interrupted ones. If all members ended alike, the status is the bare word. Otherwise it lists
  // the counts in a fixed order (done, skipped, failed, cancelled), whatever the order of the
  // members, and leaves out kinds that did not occur.
  struct Case {
    std::vector<S> members;
    const char* count;
    const char* status;
  } cases[] = {
      {{S::completed, S::completed}, "(2/2)", "done"},
      {{S::skipped, S::skipped, S::skipped}, "(3/3)", "skipped"},
      {{S::cancelled, S::cancelled}, "(0/2)", "cancelled"},
      {{S::failed}, "(0/1)", "failed"},
      {{S::completed, S::skipped, S::skipped, S::completed, S::skipped},
       "(5/5)",
       "2 done \u00B7 3 skipped"},
      {{S::failed, S::completed, S::cancelled, S::skipped},
       "(2/4)",
       "1 done \u00B7 1 skipped \u00B7 1 failed \u00B7 1 cancelled"},
      // Still at work: the running form, whatever has ended so far.
      {{S::skipped, S::running}, "(1/2)", "0 bytes / 200 bytes"},
      {{S::skipped, S::queued}, "(1/2)", "0 bytes / 200 bytes"},
      {{S::completed, S::interrupted}, "(1/2)", "Interrupted"},
  };
  for (const Case& c : cases) {
    std::vector<TransferJob> members;
    // Each member has 100 bytes with none transferred, so a group of two still at work reads "0
    // bytes / 200 bytes", and the skipped member's size stays in the total.
    for (S state : c.members) members.push_back(job(state, 100, 0, "G", "photos"));
    const GroupSummary g = summarizeGroup(members);
    const std::string count =
        "(" + std::to_string(g.finishedCount) + "/" + std::to_string(g.memberCount) + ")";
    EXPECT_EQ(count, c.count) << c.status;
    EXPECT_EQ(groupStatusText(g), c.status);
  }
  // The twenty-two files of which twenty were skipped.
  std::vector<TransferJob> batch(20, job(S::skipped, 100, 0, "G"));
  batch.push_back(job(S::completed, 100, 100, "G"));
  batch.push_back(job(S::completed, 100, 100, "G"));
  // Here 22 members end in two ways, so both counts are given instead of a plain "done".
  EXPECT_EQ(groupStatusText(summarizeGroup(batch)), "2 done \u00B7 20 skipped");
}

TEST(QueueRows, ReconnectNamesTheRemoteSideOfTheJob) {
  const auto host = std::make_shared<RemoteStandIn>("user@db:22");
  TransferJob download(host, "/r/a", kLocal, "/l/a", 1, ConflictPolicy::ask);
  TransferJob upload(kLocal, "/l/a", host, "/r/a", 1, ConflictPolicy::ask);
  // The remote end is found on either side, as the source of a download or the destination of an
  // upload.
  EXPECT_EQ(remoteOrigin(download), "user@db:22");
  EXPECT_EQ(remoteOrigin(upload), "user@db:22");
  // Between two servers: the end whose connection was lost, whichever it is.
  const auto web = std::make_shared<RemoteStandIn>("user@web:22");
  TransferJob across(host, "/r/a", web, "/w/a", 1, ConflictPolicy::ask);
  across.state = TransferState::interrupted;
  // With two remote ends the sides alone cannot decide, so lostEnd picks: source gives the db
  // host, destination the web host.
  across.lostEnd = file_transfer::StreamEnd::source;
  EXPECT_EQ(remoteOrigin(across), "user@db:22");
  across.lostEnd = file_transfer::StreamEnd::destination;
  EXPECT_EQ(remoteOrigin(across), "user@web:22");

  auto cut = download;
  cut.state = TransferState::interrupted;
  cut.groupID = "G";
  // The completed member is local at both ends, so the group's retry origin has to come from the
  // interrupted one.
  const GroupSummary g = summarizeGroup({job(TransferState::completed, 1, 1, "G"), cut});
  ASSERT_TRUE(g.retryOrigin);
  EXPECT_EQ(*g.retryOrigin, "user@db:22");
  EXPECT_EQ(g.displayState, TransferState::interrupted);
  // Reconnect leads the menu of an interrupted group, as it does for a single interrupted job.
  EXPECT_EQ(groupMenu(g, false, false).front().action, QueueAction::reconnect);
}

// Clearing is marked destructive for queued, running and paused jobs. An interrupted job can still
// be cancelled, yet its clear is not marked. Ended jobs keep the leading separator even though no
// action stands above it.
TEST(QueueRows, JobMenusByState) {
  struct Case {
    TransferState state;
    std::vector<QueueAction> actions;
    bool clearIsDestructive;
  } cases[] = {
      {TransferState::queued,
       {QueueAction::cancel, QueueAction::separator, QueueAction::clear},
       true},
      {TransferState::running,
       {QueueAction::pause, QueueAction::cancel, QueueAction::separator, QueueAction::clear},
       true},
      {TransferState::paused,
       {QueueAction::resume, QueueAction::cancel, QueueAction::separator, QueueAction::clear},
       true},
      {TransferState::interrupted,
       {QueueAction::reconnect, QueueAction::cancel, QueueAction::separator, QueueAction::clear},
       false},
      {TransferState::completed, {QueueAction::separator, QueueAction::clear}, false},
      {TransferState::failed, {QueueAction::separator, QueueAction::clear}, false},
  };
  for (const auto& c : cases) {
    const auto items = jobMenu(job(c.state));
    std::vector<QueueAction> actions;
    for (const auto& item : items) actions.push_back(item.action);
    EXPECT_EQ(actions, c.actions) << static_cast<int>(c.state);
    // Clear is the last entry in each of these menus, so back() finds it whatever comes before.
    EXPECT_EQ(items.back().destructive, c.clearIsDestructive) << static_cast<int>(c.state);
  }
}

TEST(QueueRows, ProgressBarsOfJobs) {
  EXPECT_FALSE(jobProgressBar(job(TransferState::running, 0, 50)));  // size unknown
  // A single queued job has no bar, unlike a group that is still wholly queued.
  EXPECT_FALSE(jobProgressBar(job(TransferState::queued, 100, 0)));
  EXPECT_FALSE(jobProgressBar(job(TransferState::completed, 100, 100)));
  EXPECT_DOUBLE_EQ(jobProgressBar(job(TransferState::running, 100, 40))->fraction, 0.4);
  // 400 of 100 bytes would be a fraction of 4, so it is capped at 1.0, as when a file turns out
  // larger than its listed size.
  EXPECT_DOUBLE_EQ(jobProgressBar(job(TransferState::interrupted, 100, 400))->fraction, 1.0);
  EXPECT_TRUE(jobProgressBar(job(TransferState::paused, 100, 40))->paused);
}

TEST(QueueRows, StateColoursComeFromThePalette) {
  const auto& p = shell::palette(shell::ThemeID::midnight);
  // Compared with the palette's own fields rather than fixed colours, so a retuned theme does not
  // break the test. Paused and interrupted share one colour.
  EXPECT_EQ(stateColor(TransferState::running, p), p.accentLight);
  EXPECT_EQ(stateColor(TransferState::paused, p), p.reconnecting);
  EXPECT_EQ(stateColor(TransferState::interrupted, p), p.reconnecting);
  EXPECT_EQ(stateColor(TransferState::completed, p), p.connected);
  EXPECT_EQ(stateColor(TransferState::failed, p), p.dangerText);
  EXPECT_EQ(stateColor(TransferState::queued, p), p.textFaint);
  EXPECT_EQ(stateSymbol(TransferState::interrupted), "bolt.horizontal.circle");
}

TEST(QueueRows, ClearQuestionCountsTheUnfinishedWork) {
  PendingClear one{"x", false, "id", 1, "a \"b\".txt"};
  // Quotes inside the name stay as they are, and the curly quotes around it mark where it begins
  // and ends.
  EXPECT_EQ(clearQuestionTitle(one),
            "Cancel and clear \u201C"
            "a \"b\".txt\u201D?");
  EXPECT_EQ(clearQuestionMessage(one),
            "1 transfer still in progress will be cancelled and any partial file removed.");
  // Differs from the first case in its count of 2, which turns "transfer" into "transfers".
  PendingClear two{"y", true, "G", 2, "photos"};
  EXPECT_EQ(clearQuestionMessage(two),
            "2 transfers still in progress will be cancelled and any partial file removed.");
}

TEST(QueueRows, NamesFromOutsideCannotBreakTheLine) {
  // The line break and the escape character each become one U+FFFD. The "[31m" after it is
  // ordinary text and stays.
  EXPECT_EQ(shownName("line\nbreak\x1b[31m"), QString::fromUtf8("line\uFFFDbreak\uFFFD[31m"));
  // Valid UTF-8 such as the two bytes of é is kept, while the lone byte FF, which can't occur in
  // UTF-8, becomes U+FFFD.
  EXPECT_EQ(shownName("caf\xC3\xA9 \xFF.txt"), QString::fromUtf8("café \uFFFD.txt"));
  // Only the part after the last slash is returned, with markup characters neither escaped nor
  // removed, so whatever displays it has to treat it as plain text.
  EXPECT_EQ(shownLastComponent("/a/b/<b>bold&amp;.txt"), "<b>bold&amp;.txt");
}

}  // namespace
}  // namespace corvanthel::file_tab
