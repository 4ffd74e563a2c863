#include "tests/support/PeerInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>

namespace testsupport {

std::filesystem::path peerDir(const std::string& peer) {
  const char* root = std::getenv("CORVANTHEL_PEERS");
  if (root == nullptr) {
    throw std::runtime_error("CORVANTHEL_PEERS is not set: run this test through ctest");
  }
  auto dir = std::filesystem::path(root) / peer;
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
  std::string pattern = (std::filesystem::temp_directory_path() / "corvanthel-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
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
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace testsupport
