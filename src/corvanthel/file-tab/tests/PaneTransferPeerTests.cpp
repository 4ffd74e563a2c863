// Copies and moves between every pair of providers on their real servers, through the
// pane columns of a tab: by key, by the function row's request and by drops with and
// without Shift; what arrives has the bytes of what was sent.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QtTest/QTest>

#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-tab/PaneColumn.h"
#include "corvanthel/file-tab/SFTPConsole.h"
#include "corvanthel/file-tab/SFTPTab.h"
#include "file-transfer/ProviderPaths.h"
#include "file-transfer/tests/PeerProviders.h"

namespace corvanthel::file_tab {
namespace {

using file_pane::PaneModel;
using file_transfer::FileProvider;
using file_transfer::joinPath;
using file_transfer::testing::PeerProvider;

// Runs the event loop while it waits, so callbacks due on this thread still arrive. A timeout
// returns false, and the caller decides whether that fails the test.
bool waitFor(const std::function<bool()>& done, int ms = 60000) { return QTest::qWaitFor(done, ms); }

// Works only inside a running test, as it asks googletest for the current one. The name
// CopyAndMoveByKeyRowAndDrop/local_to_sftp with "-a" gives
// CopyAndMoveByKeyRowAndDrop-local_to_sftp-a; the slash goes so that the tag stays one path part.
std::string tag(const std::string& suffix) {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& c : name)
    if (c == '/') c = '-';
  return name + suffix;
}

// Hashes the file chunk by chunk as it is read, without holding it whole. A failed read gives
// nullopt, not the hash of the part that arrived.
std::optional<QByteArray> digest(FileProvider& provider, const std::string& path) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  auto read = provider.read(
      path, 0,
      [&](file_transfer::Bytes chunk) {
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(chunk.data()),
                                    static_cast<qsizetype>(chunk.size())));
        return true;
      },
      file_transfer::CancellationToken::never());
  if (!read) return std::nullopt;
  return hash.result();
}

// A missing entry and a failed question both give false.
bool exists(FileProvider& provider, const std::string& path) {
  auto there = provider.exists(path);
  return there && *there;
}

// A failed listing counts as still listed, so a wait for an entry to vanish cannot be ended by an
// error.
bool listedIn(FileProvider& provider, const std::string& folder, const std::string& name) {
  auto listed = provider.list(folder);
  if (!listed) return true;
  return std::any_of(listed->begin(), listed->end(),
                     [&](const auto& entry) { return entry.name == name; });
}

// A pattern that repeats every 97 bytes: the offsets from the seed run 0, 31, 62, 93, 27, since 4
// * 31 = 124 and 124 - 97 = 27. Neighbouring bytes differ, so swapped or shifted data shows in the
// digest, and another seed gives another file.
std::string bytes(std::size_t size, char seed) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(seed + (i * 31) % 97);
  return data;
}

using Pair = std::pair<std::string, std::string>;

class PaneTransfersBetween : public ::testing::TestWithParam<Pair> {
 protected:
  void SetUp() override {
    // The two sides get different tags, "-a" and "-b", to keep their working folders apart.
    from_ = file_transfer::testing::connectPeer(GetParam().first, tag("-a"));
    to_ = file_transfer::testing::connectPeer(GetParam().second, tag("-b"));
    ASSERT_TRUE(from_.provider && to_.provider);
    SFTPTab::Options options;
    options.refreshDelay = std::chrono::milliseconds(100);
    tab_ = std::make_unique<SFTPTab>(std::make_unique<PaneModel>("left", file_pane::PaneServices{}),
                                     std::make_unique<PaneModel>("right", file_pane::PaneServices{}),
                                     QUuid::createUuid(), options);
    // The columns are used without any view; the test calls them and the tab directly.
    left_ = std::make_unique<PaneColumn>(*tab_, Side::left);
    right_ = std::make_unique<PaneColumn>(*tab_, Side::right);
    attach(tab_->left(), from_.provider, from_.base);
    attach(tab_->right(), to_.provider, to_.base);
  }
  // The columns were built on the tab, so they go before it. The tab is then given time to report
  // that closing has finished before it is destroyed.
  void TearDown() override {
    left_.reset();
    right_.reset();
    QSignalSpy finished(tab_.get(), &SFTPTab::closeFinished);
    tab_->close();
    waitFor([&] { return finished.count() == 1; });
  }

  void attach(PaneModel& pane, std::shared_ptr<FileProvider> provider, const std::string& path) {
    bool done = false;
    pane.attach(std::move(provider), path, [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
  }
  // The test writes files through the provider, behind the panes' backs. The listings have to be
  // read again before such an entry can be selected or dropped.
  void reloadBoth() {
    for (PaneModel* pane : {&tab_->left(), &tab_->right()}) {
      bool done = false;
      pane->reload([&] { done = true; });
      ASSERT_TRUE(waitFor([&] { return done; }));
    }
  }
  void put(const std::string& path, const std::string& data) {
    ASSERT_TRUE(from_.provider->writeText(path, data).ok());
  }
  // An empty job list counts as settled, so calling this straight after a request could return
  // before anything was queued. The test therefore waits first for a visible effect, such as a
  // file arriving or a source vanishing.
  bool settled() {
    return waitFor([&] {
      if (tab_->engine().isRunning()) return false;
      for (const auto& job : tab_->engine().jobs())
        if (!file_transfer::isFinished(job.state)) return false;
      return true;
    });
  }
  void expectSame(const std::string& source, const std::string& dest) {
    // Both files have to be readable before the digests are compared; otherwise two failed reads
    // would count as equal.
    const auto sent = digest(*from_.provider, source);
    const auto got = digest(*to_.provider, dest);
    ASSERT_TRUE(sent && got) << source << " → " << dest;
    EXPECT_EQ(*sent, *got) << source << " → " << dest;
  }
  std::string dumpConsole() const {
    std::string all;
    for (const auto& line : tab_->console().lines()) all += line.text.toStdString() + "\n";
    return all;
  }

  PeerProvider from_;
  PeerProvider to_;
  std::unique_ptr<SFTPTab> tab_;
  std::unique_ptr<PaneColumn> left_;
  std::unique_ptr<PaneColumn> right_;
};

TEST_P(PaneTransfersBetween, CopyAndMoveByKeyRowAndDrop) {
  const std::string a = joinPath(from_.base, "a.bin");
  const std::string tree = joinPath(from_.base, "tree");
  put(a, bytes(200'000, 'a'));
  ASSERT_TRUE(from_.provider->createDirectory(tree).ok());
  ASSERT_TRUE(from_.provider->createDirectory(joinPath(tree, "sub")).ok());
  put(joinPath(tree, "one.txt"), bytes(1000, 'o'));
  put(joinPath(tree, "sub/two.txt"), bytes(70'000, 't'));
  reloadBoth();

  // Copy by key: a file and a folder tree into the other pane's folder.
  tab_->setActiveSide(Side::left);
  // One selection holds a file and a folder, so a single request has to carry both kinds.
  tab_->left().clickSelect(a);
  tab_->left().extendSelection(tree);
  tab_->requestAction(PaneAction::copy);
  ASSERT_TRUE(waitFor([&] { return exists(*to_.provider, joinPath(to_.base, "tree/sub/two.txt")); }))
      << dumpConsole();
  // The deepest file may exist before its last byte is written, so contents are compared only once
  // the jobs have finished.
  ASSERT_TRUE(settled()) << dumpConsole();
  expectSame(a, joinPath(to_.base, "a.bin"));
  expectSame(joinPath(tree, "one.txt"), joinPath(to_.base, "tree/one.txt"));
  expectSame(joinPath(tree, "sub/two.txt"), joinPath(to_.base, "tree/sub/two.txt"));

  // A drop without Shift copies; with Shift it moves.
  const std::string b = joinPath(from_.base, "b.bin");
  const std::string c = joinPath(from_.base, "c.bin");
  put(b, bytes(5000, 'b'));
  put(c, bytes(6000, 'c'));
  reloadBoth();
  // Kept until the end of the test, to show that the later moves left the copied file as it was.
  const auto bSum = digest(*from_.provider, b);
  // The drop is given to the column that receives it; the flag stands for Shift.
  right_->acceptListDrop({b}, false);
  ASSERT_TRUE(waitFor([&] { return exists(*to_.provider, joinPath(to_.base, "b.bin")); }));
  ASSERT_TRUE(settled());
  EXPECT_TRUE(exists(*from_.provider, b));
  expectSame(b, joinPath(to_.base, "b.bin"));
  // Taken before the move, as afterwards there is no source left to read.
  const auto cSum = digest(*from_.provider, c);
  right_->acceptListDrop({c}, true);
  ASSERT_TRUE(waitFor([&] { return !exists(*from_.provider, c); })) << dumpConsole();
  ASSERT_TRUE(settled());
  EXPECT_EQ(digest(*to_.provider, joinPath(to_.base, "c.bin")), cSum);

  // Move by the function row's request: the tree goes, whole, to a folder row's drop
  // target on the other side.
  ASSERT_TRUE(to_.provider->createDirectory(joinPath(to_.base, "moved")).ok());
  reloadBoth();
  const auto twoSum = digest(*from_.provider, joinPath(tree, "sub/two.txt"));
  tab_->setActiveSide(Side::left);
  tab_->left().placeCursor(tree);
  // The right pane now opens "moved", and the other pane's folder is where the request sends the
  // tree: tree/sub/two.txt must arrive as moved/tree/sub/two.txt.
  attach(tab_->right(), to_.provider, joinPath(to_.base, "moved"));
  tab_->requestAction(PaneAction::move);
  // (A folder on S3 is no object of its own: its listing says whether it is gone.)
  ASSERT_TRUE(waitFor([&] { return !listedIn(*from_.provider, from_.base, "tree"); })) << dumpConsole();
  ASSERT_TRUE(settled());
  EXPECT_EQ(digest(*to_.provider, joinPath(to_.base, "moved/tree/sub/two.txt")), twoSum);
  EXPECT_EQ(bSum, digest(*to_.provider, joinPath(to_.base, "b.bin")));
}

// Ordered pairs without a kind paired with itself: 5 * 5 - 5 = 20. Both local to sftp and sftp to
// local are among them, so each kind is a source four times and a destination four times.
std::vector<Pair> everyPair() {
  const std::vector<std::string> kinds{"local", "sftp", "vsftpd", "pureftpd", "s3rver"};
  std::vector<Pair> pairs;
  for (const auto& a : kinds)
    for (const auto& b : kinds)
      if (a != b) pairs.emplace_back(a, b);
  return pairs;
}

// The pair becomes the end of the test name, as in local_to_sftp, and through tag() part of the
// names given to the peers. A new kind therefore needs a name of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Providers, PaneTransfersBetween, ::testing::ValuesIn(everyPair()),
                         [](const auto& info) { return info.param.first + "_to_" + info.param.second; });

}  // namespace
}  // namespace corvanthel::file_tab
