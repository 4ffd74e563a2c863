#pragma once
// Where the test servers started by the ctest fixtures (tests/peers) listen, and the
// files they leave for clients.

#include <filesystem>
#include <string>

namespace testsupport {

// The folder of a running test server; fails the test when the fixture did not run.
// A server that cannot run here (its folder says why in "unavailable", say that it needs
// root) skips the test instead: see skipTest.
std::filesystem::path peerDir(const std::string& peer);

// Skips the test when the server left `reasonFile` in its folder, saying why it does not
// offer a feature (as "no_password_login" does).
void skipUnlessPeerOffers(const std::string& peer, const std::string& reasonFile);

// Reports the running test as skipped, with the reason, and ends its process with the
// exit code that ctest counts as skipped. ctest runs each test case in a process of its
// own, so this works from any helper, including those that return a value, where
// GTEST_SKIP cannot be used.
[[noreturn]] void skipTest(const std::string& reason);
inline constexpr int kSkipExitCode = 77;

// One line of a file the server left in its folder ("port", "user", ...).
std::string peerValue(const std::string& peer, const std::string& file);
int peerPort(const std::string& peer);

// A fresh, empty folder that is removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The source tree's root (for fixtures and helper scripts).
std::filesystem::path sourceDir();

// Runs a shell command, returning its exit status and what it printed on stdout.
struct CommandResult {
  int status;
  std::string output;
};
CommandResult runCommand(const std::string& command);

}  // namespace testsupport
