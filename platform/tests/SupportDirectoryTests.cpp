/*
 * Exercises the support folder functions on real temporary directories: the path taken from the
 * environment, the resulting mode, and the two refusals that carry a message.
 */
#include "platform/SupportDirectory.h"

#include "tests/support/PeerInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace {

mode_t modeOf(const std::filesystem::path& path) {
  // Zeroed first, so a failed stat gives mode 0 instead of an indeterminate value.
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 0777;
}

TEST(SupportDirectory, FollowsXdgDataHome) {
  testsupport::TempDir dir;
  const char* before = std::getenv("XDG_DATA_HOME");
  // Copied before setenv, which may invalidate the text getenv points to; afterwards the pointer
  // serves only to tell set from unset.
  const std::string saved = before ? before : "";
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  // EXPECT rather than ASSERT, so a mismatch still reaches the code that restores the variable.
  EXPECT_EQ(platform::defaultSupportDirectory(), dir.path() / "Corvanthel");
  if (before) {
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

TEST(SupportDirectory, IsCreatedPrivateAndAnExistingOneIsNarrowed) {
  testsupport::TempDir dir;
  const auto fresh = dir.path() / "a" / "b" / "Corvanthel";
  ASSERT_TRUE(platform::ensurePrivateDirectory(fresh));
  EXPECT_EQ(modeOf(fresh), 0700u);

  const auto open = dir.path() / "open";
  // The mode given here depends on the umask. The explicit chmod to 0755 guarantees there is
  // something to narrow.
  std::filesystem::create_directory(open);
  ::chmod(open.c_str(), 0755);
  ASSERT_TRUE(platform::ensurePrivateDirectory(open));
  EXPECT_EQ(modeOf(open), 0700u);
}

TEST(SupportDirectory, AFileInTheWayIsReportedWithThePath) {
  testsupport::TempDir dir;
  const auto blocked = dir.path() / "file";
  std::ofstream(blocked) << "x";
  const auto result = platform::ensurePrivateDirectory(blocked / "Corvanthel");
  ASSERT_FALSE(result);
  // The message names the full requested path, which contains the path of the blocking file.
  EXPECT_NE(result.error().message().find(blocked.string()), std::string::npos);
}

TEST(SupportDirectory, ARelativePathIsRefused) {
  for (const char* relative : {"", "Corvanthel", "data/Corvanthel", "./Corvanthel"}) {
    const auto result = platform::ensurePrivateDirectory(relative);
    ASSERT_FALSE(result) << relative;
    EXPECT_NE(result.error().message().find("the path is not absolute"), std::string::npos) << relative;
  }
}

}  // namespace
