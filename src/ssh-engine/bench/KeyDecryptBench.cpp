// Decrypting an aes256-ctr ed25519 key of 64 bcrypt rounds: our importer against
// `ssh-keygen -y -P` on the same file. Both sides are whole processes (this program runs
// itself with --import for ours), started alternately, best of several runs.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ssh-engine/SSHPrivateKeyImporter.h"
#include "tests/support/BenchSupport.h"

extern char** environ;

namespace {

constexpr int kRuns = 7;
constexpr const char* kPassphrase = "bench passphrase";

std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Our side: import the file and print its public line, as ssh-keygen -y prints its own.
int importKey(const char* path, const char* passphrase) {
  auto parsed = corvanthel::ssh_engine::SSHPrivateKeyImporter::parseWithPublicLine(readAll(path),
                                                                      std::string_view(passphrase));
  if (!parsed) {
    std::fprintf(stderr, "import failed: %d %s\n", int(parsed.error().kind),
                 parsed.error().detail.c_str());
    return 1;
  }
  std::printf("%s\n", parsed->openSSHPublicKey.c_str());
  return 0;
}

// Seconds from spawn to exit of one process with its output discarded.
double timeProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + argv[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
  return seconds;
}

std::string outputOf(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + command);
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  if (pclose(p) != 0) throw std::runtime_error(command + " failed");
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--import") return importKey(argv[2], argv[3]);
  try {
    char pattern[] = "/tmp/corvanthel-bench-bcrypt-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    const std::filesystem::path dir = pattern;
    const auto key = (dir / "key").string();
    outputOf("ssh-keygen -q -t ed25519 -Z aes256-ctr -a 64 -C bench -N '" +
             std::string(kPassphrase) + "' -f " + key + " </dev/null");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::vector<std::string> ours = {self, "--import", key, kPassphrase};
    const std::vector<std::string> reference = {"ssh-keygen", "-y", "-P", kPassphrase, "-f", key};
    // Both sides must decrypt to the same key before their times mean anything.
    const auto ourLine = outputOf("'" + self + "' --import " + key + " '" + kPassphrase + "'");
    const auto theirLine =
        outputOf("ssh-keygen -y -P '" + std::string(kPassphrase) + "' -f " + key);
    if (theirLine.rfind(ourLine.substr(0, ourLine.size() - 1), 0) != 0) {
      throw std::runtime_error("the two sides read different keys");
    }
    double bestOurs = 1e300, bestReference = 1e300;
    for (int i = 0; i < kRuns; ++i) {
      bestOurs = std::min(bestOurs, timeProcess(ours));
      bestReference = std::min(bestReference, timeProcess(reference));
    }
    std::filesystem::remove_all(dir);
    benchsupport::report("bcrypt-kdf", bestOurs, bestReference);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bcrypt-kdf: %s\n", e.what());
    return 1;
  }
}
