/*
 * Runs applyPermissionsRecursively on a real temporary tree and checks its counts, its failed
 * paths and the modes left on disk. The steps share that tree, so the one that sets mode 0 has to
 * follow the others that use /t.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/RecursivePermissions.h"
#include "file-transfer/tests/LocalTestSupport.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::file_transfer {
namespace {

using namespace corvanthel::file_transfer::testing;
namespace fs = std::filesystem;

unsigned modeOf(const std::string& path) {
  // Zeroed so that a failed lstat reads as mode 0; lstat also reports a link itself, not its
  // target.
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(RecursivePermissionsTest, ChangesTheTreePreOrderAndLeavesLinkTargetsAlone) {
  testsupport::TempDir dir;
  const std::string r = LocalFileProvider::resolvedPath(dir.path().string());
  fs::create_directories(r + "/t/sub");
  writeFile(r + "/t/a", "a");
  writeFile(r + "/t/b", "b");
  writeFile(r + "/t/sub/c", "c");
  writeFile(r + "/outside", "o");
  ::chmod((r + "/outside").c_str(), 0600);
  fs::create_symlink(r + "/outside", r + "/t/link");
  LocalFileProvider local(r, false);
  auto result = applyPermissionsRecursively(local, r + "/t", 0750, CancellationToken());
  // /t, a, b, sub and sub/c make five; the link is neither counted nor reported as failed.
  EXPECT_EQ(result.changed, 5);
  EXPECT_TRUE(result.failedPaths.empty());
  for (auto p : {"/t", "/t/a", "/t/b", "/t/sub", "/t/sub/c"}) EXPECT_EQ(modeOf(r + p), 0750u) << p;
  EXPECT_EQ(modeOf(r + "/outside"), 0600u);

  fs::create_directory(r + "/empty");
  EXPECT_EQ(applyPermissionsRecursively(local, r + "/empty", 0700, CancellationToken()).changed, 1);
  auto missing = applyPermissionsRecursively(local, r + "/missing", 0700, CancellationToken());
  EXPECT_EQ(missing.changed, 0);
  // A missing root is listed twice, whereas the locked folder below, whose own change succeeds, is
  // listed once.
  EXPECT_EQ(missing.failedPaths, (std::vector<std::string>{r + "/missing", r + "/missing"}));

  CancellationToken cancelled;
  cancelled.cancel();
  // Even with a token cancelled beforehand the root is changed, but nothing beneath it.
  EXPECT_EQ(applyPermissionsRecursively(local, r + "/t", 0700, cancelled).changed, 1);
  FileModesApply modes;
  auto locked = applyPermissionsRecursively(local, r + "/t", 0, CancellationToken());
  EXPECT_EQ(locked.changed, 1);
  EXPECT_EQ(locked.failedPaths, (std::vector<std::string>{r + "/t"}));
  ::chmod((r + "/t").c_str(), 0755);
}

}  // namespace
}  // namespace corvanthel::file_transfer
