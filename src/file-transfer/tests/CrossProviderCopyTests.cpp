// Copies between every pair of provider kinds: through the streaming path, each checked
// byte for byte and by the copy check, and through the transfer queue, files and whole
// folders copied and moved, compared by checksum.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "file-transfer/FileStream.h"
#include "file-transfer/FolderMove.h"
#include "file-transfer/FolderPlan.h"
#include "file-transfer/ProviderPaths.h"
#include "file-transfer/TransferRun.h"
#include "file-transfer/tests/LocalTestSupport.h"
#include "file-transfer/tests/PeerProviders.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::file_transfer {
namespace {

using namespace corvanthel::file_transfer::testing;

using Pair = std::tuple<std::string, std::string>;
namespace fs = std::filesystem;

class CrossProviderCopy : public ::testing::TestWithParam<Pair> {};

TEST_P(CrossProviderCopy, CopiesWithEqualBytes) {
  const auto& [from, to] = GetParam();
  // Both kinds go into each folder's name, as in src-local-sftp, so the pairs keep apart even
  // where they share a server.
  auto source = connectPeer(from, "src-" + from + "-" + to);
  auto dest = connectPeer(to, "dst-" + from + "-" + to);
  ASSERT_TRUE(source.provider && dest.provider);
  struct File {
    std::string name;
    std::size_t size;
  };
  // Sizes at the edges: nothing at all, a single byte, and 1300007, which is odd and so no
  // multiple of an even chunk size, leaving a short last piece.
  std::vector<File> files{{"empty", 0}, {"one byte", 1}, {"r\xC3\xA9sum\xC3\xA9 big.bin", 1300007}};
  // The bytes 0xFE and 0xFF never occur in UTF-8, so this name is tried only where both sides take
  // arbitrary bytes.
  if (source.namesMayBeAnyBytes() && dest.namesMayBeAnyBytes())
    files.push_back({"raw \xFE\xFF name", 4097});
  for (const auto& f : files) {
    // The second argument is the seed, so each size gets other content: size 0 gives seed 3 and
    // 1300007 gives 1300010.
    const std::string data = randomBytes(f.size, static_cast<unsigned>(f.size + 3));
    ASSERT_TRUE(source.provider
                    ->write(joinPath(source.base, f.name), 0, producerOf(data), CancellationToken())
                    .ok());
    StreamEnds ends{source.provider.get(), joinPath(source.base, f.name), dest.provider.get(),
                    joinPath(dest.base, f.name), 0};
    ChunkPipe pipe;
    auto outcome = streamFile(ends, pipe, CancellationToken(), {});
    ASSERT_TRUE(outcome.ok()) << f.name << ": " << outcome.error().description();
    EXPECT_TRUE(verifyCopy(ends, *outcome, f.size).complete) << f.name;
    EXPECT_EQ(readAll(*dest.provider, ends.destPath), data) << f.name;
  }
}

// Every item below `folder` by its path relative to it: a file's checksum, or "folder".
using Tree = std::map<std::string, std::string>;
// Recurses depth first, following e.path on the provider but recording the path relative to the
// top, such as sub/deeper/x.bin, so trees under different roots and providers can compare equal.
// It returns void because ASSERT_TRUE needs that; a folder that can't be listed fails the test and
// leaves out incomplete, while the callers carry on.
void walk(FileProvider& p, const std::string& folder, const std::string& rel, Tree& out) {
  auto listed = p.list(folder);
  ASSERT_TRUE(listed.ok()) << folder << ": " << listed.error().description();
  for (const auto& e : *listed) {
    const std::string at = rel.empty() ? e.name : rel + "/" + e.name;
    if (e.isDirectory) {
      out[at] = "folder";
      walk(p, e.path, at, out);
    } else {
      out[at] = sha256(readAll(p, e.path));
    }
  }
}
Tree treeOf(FileProvider& p, const std::string& folder) {
  Tree out;
  walk(p, folder, "", out);
  return out;
}

// A folder with an empty file, an empty subfolder, names with spaces and non-ASCII
// letters, two levels of subfolders and, where both sides allow it, a name that is not
// UTF-8.
void makeTree(PeerProvider& peer, const std::string& top, bool rawNames) {
  // Created in this order, so each parent precedes its children; the empty entry stands for top
  // itself.
  std::vector<std::string> folders{"", "r\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5", "sub", "sub/deeper",
                                   "sub/empty"};
  std::vector<std::pair<std::string, std::size_t>> files{
      {"empty", 0},
      {"with spaces.txt", 1000},
      {"r\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5/\xE2\x86\x92 arrow.bin", 300001},
      {"sub/deeper/x.bin", 70000}};
  // Puts invalid UTF-8 in both a folder name and the name of the file below it: 0xE9 followed
  // directly by a dot is no valid sequence.
  if (rawNames) {
    folders.push_back("raw \xFE\xFF");
    files.push_back({"raw \xFE\xFF/caf\xE9.bin", 4097});
  }
  for (const auto& f : folders) {
    const std::string path = f.empty() ? top : joinPath(top, f);
    ASSERT_TRUE(peer.provider->createDirectory(path).ok()) << path;
  }
  // Raised before each file, so the first gets 41 and x.bin gets 44; different content keeps two
  // mixed-up files from passing the comparison.
  unsigned seed = 40;
  for (const auto& [name, size] : files) {
    ASSERT_TRUE(peer.provider
                    ->write(joinPath(top, name), 0, producerOf(randomBytes(size, ++seed)),
                            CancellationToken())
                    .ok())
        << name;
  }
}

// The queue as a file-manager tab drives it.
struct Queue {
  std::vector<std::string> lines;
  std::map<std::string, bool> groups;  // group id -> every job completed
  // Declared after lines and groups, which its callbacks write to, so it is built last and
  // destroyed first. The callbacks capture this, so a Queue must stay where it was made.
  TransferEngine engine{runTransferJob,
                        EngineCallbacks{[this](const std::string& l) { lines.push_back(l); },
                                        {},
                                        [this](const std::string& g, bool all) { groups[g] = all; },
                                        {},
                                        {}},
                        [] { return std::chrono::steady_clock::now(); }};
  // Calling back() on an empty vector is undefined, so a failure message with no lines yet gets an
  // empty string.
  std::string lastLine() const { return lines.empty() ? "" : lines.back(); }
};

TEST_P(CrossProviderCopy, TheQueueCopiesAndMovesFilesAndFolders) {
  const auto& [from, to] = GetParam();
  auto source = connectPeer(from, "qsrc-" + from + "-" + to);
  auto dest = connectPeer(to, "qdst-" + from + "-" + to);
  ASSERT_TRUE(source.provider && dest.provider);
  const bool rawNames = source.namesMayBeAnyBytes() && dest.namesMayBeAnyBytes();
  Queue queue;

  // Single files: a copy keeps its source, a move deletes it once the copy is verified.
  const std::string data = randomBytes(500000, 7);
  const std::string one = joinPath(source.base, "single \xC3\xA9.bin");
  ASSERT_TRUE(source.provider->write(one, 0, producerOf(data), CancellationToken()).ok());
  // Both jobs read the same source and the move deletes it, so the copy has to be queued first.
  TransferJob copy(source.provider, one, dest.provider, joinPath(dest.base, "copied.bin"),
                   data.size(), ConflictPolicy::ask);
  TransferJob move(source.provider, one, dest.provider, joinPath(dest.base, "moved.bin"),
                   data.size(), ConflictPolicy::ask);
  move.deleteSourceOnSuccess = true;
  // The queue is given copies of the two jobs; a copy keeps its id, which is how each is found
  // afterwards.
  const JobId copyId = copy.id, moveId = move.id;
  queue.engine.enqueue({copy, move});
  queue.engine.processQueue();
  EXPECT_EQ(queue.engine.job(copyId)->state, TransferState::completed) << queue.lastLine();
  EXPECT_EQ(queue.engine.job(moveId)->state, TransferState::completed) << queue.lastLine();
  EXPECT_EQ(sha256(readAll(*dest.provider, joinPath(dest.base, "copied.bin"))), sha256(data));
  EXPECT_EQ(sha256(readAll(*dest.provider, joinPath(dest.base, "moved.bin"))), sha256(data));
  EXPECT_FALSE(*source.provider->exists(one));

  // Folders: the plan's folders are made first, its jobs run as one group.
  struct Case {
    const char* name;
    bool move;
  };
  for (const Case c : {Case{"copy tree", false}, Case{"move tree", true}}) {
    const std::string top = joinPath(source.base, c.name);
    makeTree(source, top, rawNames);
    const Tree before = treeOf(*source.provider, top);
    // An empty tree could let the comparisons below pass without showing anything.
    ASSERT_FALSE(before.empty());
    auto plan = buildFolderPlan(*source.provider, top, *dest.provider, dest.base);
    ASSERT_TRUE(plan.ok()) << plan.error().description();
    // The subfolder sub/empty holds no file, so no file's job could bring it about; it reaches the
    // target through this loop.
    for (const auto& folder : plan->directories)
      ASSERT_TRUE(dest.provider->createDirectory(folder).ok()) << folder;
    const TransferGroup group{c.name, c.name};
    // Copy and move queue the same jobs: planJobs() isn't told which it is, and the source goes
    // only in finishFolderMove() below.
    queue.engine.enqueue(
        planJobs(*plan, source.provider, dest.provider, ConflictPolicy::ask, group));
    queue.engine.processQueue();
    // Checked with count() first, since operator[] would add a missing group as false and blur a
    // group that never ended with one that failed.
    ASSERT_EQ(queue.groups.count(group.id), 1u) << c.name;
    EXPECT_TRUE(queue.groups[group.id]) << c.name << ": " << queue.lastLine();
    EXPECT_EQ(treeOf(*dest.provider, joinPath(dest.base, c.name)), before) << c.name;
    if (c.move) {
      std::vector<TransferJob> jobs;
      // The queue is shared by both cases and the single files, so its list can hold their jobs
      // too; only this group's may decide about the source.
      for (const auto& j : queue.engine.jobs())
        if (j.groupID == group.id) jobs.push_back(j);
      const FolderMoveOutcome outcome = finishFolderMove(*source.provider, *plan, jobs);
      EXPECT_TRUE(outcome.sourceRemoved) << (outcome.kept.empty() ? "" : outcome.kept[0]);
      auto left = source.provider->list(source.base);
      ASSERT_TRUE(left.ok());
      for (const auto& e : *left) EXPECT_NE(e.name, c.name);
    } else {
      EXPECT_EQ(treeOf(*source.provider, top), before);
    }
  }
}

// A symbolic link someone left at the target's name in the chosen folder: the transfer
// asks about it as an existing entry that is a link, and "Overwrite" replaces the link
// itself. Nothing outside the folder is created or changed, from any kind of source.
class TransferOntoALink : public ::testing::TestWithParam<std::string> {};

TEST_P(TransferOntoALink, ReplacesTheLinkAndLeavesWhereItPointsAsItWas) {
  const std::string& from = GetParam();
  auto source = connectPeer(from, "lsrc-" + from);
  auto dest = connectPeer("local", "ldst-" + from);
  ASSERT_TRUE(source.provider && dest.provider);
  testsupport::TempDir outside;
  const std::string victim = (outside.path() / "victim").string();
  writeFile(victim, "the victim's own file");
  const std::string planted = (outside.path() / "planted").string();

  const std::string data = randomBytes(70000, 11);
  const std::string sourcePath = joinPath(source.base, "incoming.bin");
  ASSERT_TRUE(source.provider->write(sourcePath, 0, producerOf(data), CancellationToken()).ok());
  struct Case {
    const char* name;
    std::string pointsTo;
  };
  // Writing through the link would show in either case: the dangling one would create planted, the
  // other would overwrite victim.
  for (const Case& c : {Case{"dangling", planted}, Case{"to a file", victim}}) {
    const std::string target = joinPath(dest.base, std::string("link ") + c.name + ".bin");
    fs::create_symlink(c.pointsTo, target);
    std::vector<bool> askedAboutALink;
    TransferEngine engine{runTransferJob,
                          EngineCallbacks{{}, {}, {},
                                          [&](const TransferJob& job) {
                                            askedAboutALink.push_back(job.destIsLink);
                                            return ConflictPolicy::overwrite;
                                          },
                                          {}},
                          [] { return std::chrono::steady_clock::now(); }};
    TransferJob job(source.provider, sourcePath, dest.provider, target, data.size(),
                    ConflictPolicy::ask);
    const JobId id = job.id;
    engine.enqueue(job);
    engine.processQueue();
    EXPECT_EQ(engine.job(id)->state, TransferState::completed) << c.name;
    // Exactly one question, with the link marked; a repeated one would make the vector longer.
    EXPECT_EQ(askedAboutALink, std::vector<bool>{true}) << c.name;
    // is_symlink() looks at the entry itself without following it, so a link still in place is
    // caught even if reading through it gives the right bytes.
    EXPECT_FALSE(fs::is_symlink(target)) << c.name;
    EXPECT_EQ(readFile(target), data) << c.name;
  }
  EXPECT_EQ(readFile(victim), "the victim's own file");
  EXPECT_FALSE(fs::exists(planted));
  // The whole folder is listed, so a stray file under another name shows up too; with one expected
  // entry the listing's order doesn't matter.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(outside.path())) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"victim"});
}

INSTANTIATE_TEST_SUITE_P(Sources, TransferOntoALink, ::testing::ValuesIn(providerKinds()),
                         [](const auto& info) { return info.param; });

// Gives every ordered pair, each kind with itself included: two kinds a and b make a-a, a-b, b-a
// and b-b, so the number of runs grows with the square of the kinds.
std::vector<Pair> allPairs() {
  std::vector<Pair> out;
  for (const auto& a : providerKinds())
    for (const auto& b : providerKinds()) out.emplace_back(a, b);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Pairs, CrossProviderCopy, ::testing::ValuesIn(allPairs()),
                         [](const auto& info) {
                           // The source comes first, so local_to_sftp and sftp_to_local stay
                           // apart, as GoogleTest needs unique names.
                           return std::get<0>(info.param) + "_to_" + std::get<1>(info.param);
                         });

}  // namespace
}  // namespace corvanthel::file_transfer
