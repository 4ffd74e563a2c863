/*
 * Lets tests find the servers their fixtures started, and gives them scratch folders and shell
 * commands. Lookups of a server's files go through peerDir, so an unavailable server skips the
 * test and one without a pid file throws before the wanted file is opened. A skip ends the process
 * on the spot, while other failures travel as exceptions.
 */
#include "tests/support/PeerInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <sys/wait.h>

namespace testsupport {

namespace {

std::filesystem::path peerRoot() {
  const char* root = std::getenv("CORVANTHEL_PEERS");
  if (root == nullptr) {
    throw std::runtime_error("CORVANTHEL_PEERS is not set: run this test through ctest");
  }
  return root;
}

// An empty file gives nullopt just as a missing one does, so a marker file counts only when it
// holds at least one line.
std::optional<std::string> firstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  return line;
}

}  // namespace

void skipTest(const std::string& reason) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::printf("[  SKIPPED ] %s%s%s: %s\n", test ? test->test_suite_name() : "", test ? "." : "",
              test ? test->name() : "", reason.c_str());
  // _Exit flushes no stdio buffers, so without these calls the reason could be lost when stdout is
  // a pipe.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(kSkipExitCode);
}

void skipUnlessPeerOffers(const std::string& peer, const std::string& reasonFile) {
  if (auto reason = firstLine(peerDir(peer) / reasonFile)) {
    skipTest("test server '" + peer + "': " + *reason);
  }
}

std::filesystem::path peerDir(const std::string& peer) {
  auto dir = peerRoot() / peer;
  // Checked before "pid": a server that could not start and left only its reason would otherwise
  // throw instead of skipping.
  if (auto reason = firstLine(dir / "unavailable")) {
    skipTest("test server '" + peer + "' is not available here: " + *reason);
  }
  if (!std::filesystem::exists(dir / "pid")) {
    throw std::runtime_error("test server '" + peer + "' is not running (its ctest fixture failed?)");
  }
  return dir;
}

std::string peerValue(const std::string& peer, const std::string& file) {
  std::ifstream in(peerDir(peer) / file);
  std::string line;
  if (!std::getline(in, line)) {
    throw std::runtime_error("test server '" + peer + "' left no '" + file + "'");
  }
  return line;
}

int peerPort(const std::string& peer) { return std::stoi(peerValue(peer, "port")); }

TempDir::TempDir() {
  // mkdtemp overwrites the six X's in place, so it needs this writable copy, which afterwards
  // holds the real folder name.
  std::string pattern = (std::filesystem::temp_directory_path() / "corvanthel-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failures without throwing filesystem errors, which would
  // terminate the program if they left a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path sourceDir() {
  // ctest sets the variable; the tree the binary was built from is the fallback (the
  // discovered GoogleTest cases cannot carry more than one environment variable).
  const char* dir = std::getenv("CORVANTHEL_SOURCE_DIR");
  return dir != nullptr ? dir : CORVANTHEL_SOURCE_DIR_DEFAULT;
}

CommandResult runCommand(const std::string& command) {
  CommandResult result{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return result;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) {
    result.output.append(buf, n);
  }
  const int status = pclose(pipe);
  // A shell that exits with 3 gives 3; one ended by a signal gives -1, as when popen fails.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace testsupport
