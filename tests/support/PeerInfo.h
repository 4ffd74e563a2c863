#pragma once
// Where the test servers started by the ctest fixtures (tests/peers) listen, and the
// files they leave for clients.

#include <filesystem>
#include <string>

namespace testsupport {

// The folder of a running test server; fails the test when the fixture did not run.
std::filesystem::path peerDir(const std::string& peer);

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
