/*
 * Checks that the support directory follows XDG_DATA_HOME, then restores the variable.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/SupportDirectory.h"
#include "tests/support/PeerInfo.h"

namespace {

TEST(SupportDirectory, FollowsXdgDataHome) {
  testsupport::TempDir dir;
  const char* before = std::getenv("XDG_DATA_HOME");
  // Copied because the setenv call below may invalidate the pointer from getenv.
  const std::string saved = before ? before : "";
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  EXPECT_EQ(corvanthel::platform::defaultSupportDirectory(), dir.path() / "Corvanthel");
  if (before) {
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
