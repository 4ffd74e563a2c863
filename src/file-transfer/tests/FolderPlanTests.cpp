/*
 * Builds small folder trees on disk, turns them into plans with buildFolderPlan, makes queue jobs
 * of a plan with planJobs and settles a move with finishFolderMove. The calls depend on that
 * order: the plan is a snapshot of the source tree, the jobs are made from its files, and the
 * finish needs the same plan together with the states the jobs ended in. No transfer runs here;
 * the tests set the job states by hand. A provider that answers from memory stands for a remote
 * listing with hostile names.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "file-transfer/FolderMove.h"
#include "file-transfer/FolderPlan.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/tests/LocalTestSupport.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::file_transfer {
namespace {

using namespace corvanthel::file_transfer::testing;
namespace fs = std::filesystem;

class FolderPlanTest : public ::testing::Test {
 protected:
  // Plans are compared as plain strings, so the root is resolved first; a temporary directory
  // reached through a symbolic link could otherwise give two spellings of one path.
  void SetUp() override { root_ = LocalFileProvider::resolvedPath(dir_.path().string()); }
  std::string p(const std::string& rel) const { return root_ + "/" + rel; }
  testsupport::TempDir dir_;
  std::string root_;
};

TEST_F(FolderPlanTest, DepthFirstInNameOrderWithLinksSkipped) {
  fs::create_directories(p("Photos/A"));
  writeFile(p("Photos/b.jpg"), "bb");
  writeFile(p("Photos/a.jpg"), "a");
  writeFile(p("Photos/A/z.png"), "zzz");
  writeFile(p("Photos/.hidden"), "");
  fs::create_directory(p("elsewhere"));
  writeFile(p("elsewhere/never"), "n");
  // If the walk followed this link, the plan would gain a file Photos/link/never.
  fs::create_directory_symlink(p("elsewhere"), p("Photos/link"));
  fs::create_directory(p("backup"));
  LocalFileProvider local(root_, false);
  std::vector<std::string> skipped;
  auto plan = buildFolderPlan(local, p("Photos"), local, p("backup"),
                              {[&](const std::string& s) { skipped.push_back(s); }, {}});
  ASSERT_TRUE(plan.ok()) << plan.error().description();
  // A parent comes before its children, so the folders can be created in list order.
  EXPECT_EQ(plan->directories,
            (std::vector<std::string>{p("backup/Photos"), p("backup/Photos/A")}));
  // The contents of A stand where A itself sorts, between .hidden and a.jpg, not after the files
  // of Photos. The last number is the size in bytes, and an empty file is planned too.
  EXPECT_EQ(plan->files,
            (std::vector<PlannedFile>{{p("Photos/.hidden"), p("backup/Photos/.hidden"), 0},
                                      {p("Photos/A/z.png"), p("backup/Photos/A/z.png"), 3},
                                      {p("Photos/a.jpg"), p("backup/Photos/a.jpg"), 1},
                                      {p("Photos/b.jpg"), p("backup/Photos/b.jpg"), 2}}));
  EXPECT_EQ(skipped, (std::vector<std::string>{p("Photos/link")}));
}

TEST_F(FolderPlanTest, RefusesACopyIntoItsOwnSubtree) {
  fs::create_directories(p("a/sub"));
  LocalFileProvider local(root_, false);
  auto refused = buildFolderPlan(local, p("a"), local, p("a/sub"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().description(),
            "\u201C"
            "a\u201D can't be copied into itself.");
  // The plan adds the folder's own name to the destination, so a copied into the root would land
  // on a itself.
  EXPECT_FALSE(buildFolderPlan(local, p("a"), local, p("")).ok());  // onto itself
  // The target here is sub directly under the root, which lies outside a/sub, so moving up the
  // tree is allowed.
  EXPECT_TRUE(buildFolderPlan(local, p("a/sub"), local, p("")).ok());
  EXPECT_EQ(buildFolderPlan(local, p("missing"), local, p("a")).error(),
            ProviderError(PosixError{ENOENT}));
}

// A remote listing may hold names that would leave the destination folder.
TEST_F(FolderPlanTest, NamesThatCannotBePathsAreRefused) {
  struct Listing : FileProvider {
    std::string label() const override { return "remote"; }
    std::string origin() const override { return "remote"; }
    ProviderResult<std::string> homePath() override { return std::string("/"); }
    // Every folder gets the same four entries. They are plain files, so the walk ends after one
    // level.
    ProviderResult<std::vector<FileEntry>> list(const std::string& folder) override {
      std::vector<FileEntry> out;
      // The explicit length 5 keeps the NUL byte and the x behind it; without it the string would
      // end at "nul", a harmless name.
      for (std::string name : {std::string("ok"), std::string(".."), std::string("../../etc/x"),
                               std::string("nul\0x", 5)}) {
        out.push_back({name, folder + "/" + name, false, false, 1, {}, {}});
      }
      return out;
    }
    ProviderStatus createDirectory(const std::string&) override { return base::Done{}; }
    ProviderStatus deleteEntry(const FileEntry&) override { return base::Done{}; }
    ProviderStatus rename(const std::string&, const std::string&) override { return base::Done{}; }
    ProviderStatus setPermissions(const std::string&, std::uint16_t) override {
      return base::Done{};
    }
    ProviderResult<bool> exists(const std::string&) override { return false; }
    ProviderStatus read(const std::string&, std::uint64_t, const ChunkConsumer&,
                        const CancellationToken&) override {
      return base::Done{};
    }
    ProviderStatus write(const std::string&, std::uint64_t, const ChunkProducer&,
                         const CancellationToken&) override {
      return base::Done{};
    }
    std::optional<std::uint64_t> fileSize(const std::string&) override { return std::nullopt; }
  };
  Listing remote;
  LocalFileProvider local(root_, false);
  std::vector<std::string> refused;
  auto plan = buildFolderPlan(
      remote, "/srv/f", local, p(""),
      {{}, [&](const std::string&, const std::string& n) { refused.push_back(n); }});
  // A refused name is reported through the second callback and left out, and the rest of the
  // folder is still planned.
  ASSERT_TRUE(plan.ok());
  ASSERT_EQ(plan->files.size(), 1u);
  // The f comes from the last part of /srv/f.
  EXPECT_EQ(plan->files[0].destPath, p("f/ok"));
  EXPECT_EQ(refused.size(), 3u);
}

TEST_F(FolderPlanTest, JobsOfAPlanFormOneGroupAndKeepTheirSources) {
  fs::create_directories(p("Photos/A"));
  writeFile(p("Photos/A/z.png"), "zzz");
  writeFile(p("Photos/a.jpg"), "a");
  fs::create_directory(p("backup"));
  auto local = std::make_shared<LocalFileProvider>(root_, false);
  auto plan = buildFolderPlan(*local, p("Photos"), *local, p("backup"));
  ASSERT_TRUE(plan.ok());
  // The source folders are listed parents first as well, matching the destination folders one to
  // one.
  EXPECT_EQ(plan->sourceDirectories, (std::vector<std::string>{p("Photos"), p("Photos/A")}));
  auto jobs = planJobs(*plan, local, local, ConflictPolicy::keepBoth, {"G", "Photos"});
  ASSERT_EQ(jobs.size(), 2u);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    // Jobs keep the order of the plan's files, so index i means the same file in both lists.
    EXPECT_EQ(jobs[i].sourcePath, plan->files[i].sourcePath);
    EXPECT_EQ(jobs[i].destPath, plan->files[i].destPath);
    EXPECT_EQ(jobs[i].size, plan->files[i].size);
    EXPECT_EQ(jobs[i].conflictPolicy, ConflictPolicy::keepBoth);
    EXPECT_EQ(jobs[i].state, TransferState::queued);
    EXPECT_EQ(jobs[i].groupID, "G");
    EXPECT_EQ(jobs[i].groupName, "Photos");
    // The jobs do not delete their sources, even when the folder is to be moved; finishFolderMove
    // does that once the end states are known.
    EXPECT_FALSE(jobs[i].deleteSourceOnSuccess);
  }
  EXPECT_NE(jobs[0].id, jobs[1].id);
}

// A folder move deletes only what it moved: the sources of the files that arrived, and
// the folders only when every file did; a skipped link, its target and a file written
// since stay.
TEST_F(FolderPlanTest, AFolderMoveDeletesOnlyWhatItMoved) {
  struct Case {
    const char* name;
    std::optional<TransferState> firstJob;  // none: its row was removed from the queue
    bool moved;                             // whether the first job's file arrived
  };
  const Case cases[] = {
      {"all-done", TransferState::completed, true},
      {"one-failed", TransferState::failed, false},
      {"one-skipped", TransferState::skipped, false},
      {"one-cancelled", TransferState::cancelled, false},
      {"one-removed", std::nullopt, false},
  };
  auto local = std::make_shared<LocalFileProvider>(root_, false);
  for (const auto& c : cases) {
    const std::string top = p(c.name);
    fs::create_directories(top + "/sub/empty");
    writeFile(top + "/a.txt", "a");
    writeFile(top + "/sub/b.txt", "b");
    fs::create_directories(p(std::string(c.name) + "-target"));
    writeFile(p(std::string(c.name) + "-target/keep"), "keep");
    fs::create_directory_symlink(p(std::string(c.name) + "-target"), top + "/sub/link");
    auto plan = buildFolderPlan(*local, top, *local, p("backup"));
    ASSERT_TRUE(plan.ok());
    auto jobs = planJobs(*plan, local, local, ConflictPolicy::ask, {"G", c.name});
    // Only the states count for the finish: nothing was copied to backup, yet a completed job's
    // source is deleted. Every job starts as completed, so that the first one, for a.txt, is the
    // only one in doubt.
    for (auto& j : jobs) j.state = TransferState::completed;
    if (c.firstJob) {
      jobs[0].state = *c.firstJob;
    } else {
      // The plan still has two files but only one job is left, for b.txt, now at index 0. Pairing
      // by index would take its completed state for a.txt and delete a file that never arrived.
      jobs.erase(jobs.begin());
    }
    // The plan does not know this file, so the finish must leave it, and it keeps sub and the
    // folders above it from being empty.
    writeFile(top + "/sub/later.txt", "written after the plan");
    const FolderMoveOutcome outcome = finishFolderMove(*local, *plan, jobs);
    // This holds even for all-done, where later.txt and the link remain inside sub.
    EXPECT_FALSE(outcome.sourceRemoved) << c.name;
    ASSERT_EQ(plan->files.size(), 2u);
    EXPECT_EQ(fs::exists(plan->files[0].sourcePath), !c.moved) << c.name;
    EXPECT_FALSE(fs::exists(plan->files[1].sourcePath)) << c.name << ": it arrived";
    // One file that did not arrive keeps even an empty folder in place. In all-done it goes,
    // although its parent has to stay.
    EXPECT_EQ(fs::exists(top + "/sub/empty"), !c.moved) << c.name;
    EXPECT_TRUE(fs::is_symlink(top + "/sub/link")) << c.name;
    EXPECT_EQ(readFile(top + "/sub/later.txt"), "written after the plan") << c.name;
    EXPECT_EQ(readFile(p(std::string(c.name) + "-target/keep")), "keep") << c.name;
  }
  // With nothing left over, the folder itself goes.
  fs::create_directories(p("clean/sub"));
  writeFile(p("clean/sub/x"), "x");
  auto plan = buildFolderPlan(*local, p("clean"), *local, p("backup"));
  ASSERT_TRUE(plan.ok());
  auto jobs = planJobs(*plan, local, local, ConflictPolicy::ask, {"G", "clean"});
  jobs[0].state = TransferState::completed;
  // The single file x arrived and nothing else is inside, so both sub and clean can go.
  EXPECT_TRUE(finishFolderMove(*local, *plan, jobs).sourceRemoved);
  EXPECT_FALSE(fs::exists(p("clean")));
}

}  // namespace
}  // namespace corvanthel::file_transfer
