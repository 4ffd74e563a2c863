// Times `cat` of a 32 MiB text file inside the demo terminal against the same inside
// Debian's xterm, both on a virtual X server of their own and with the same geometry.
// The time is taken by the shell inside the terminal: from just before cat starts until
// cat has written everything and the terminal has taken it.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/BenchSupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kColumns = 120;
constexpr int kRows = 40;
constexpr std::size_t kFileBytes = 32u * 1024 * 1024;

pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  // The programs' own warnings (fonts, runtime folders) are not figures: keep them off the output.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    throw std::runtime_error("could not start " + args[0] + " (is it installed?)");
  }
  return pid;
}

// Waits for a child; kills it after `limit`. Returns false when it had to be killed.
bool waitFor(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

// A virtual X server on a free display number, stopped when the object goes.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    for (int n = 90; n < 160; ++n) {
      if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
        continue;
      }
      name_ = ":" + std::to_string(n);
      pid_ = spawn({"Xvfb", name_, "-screen", "0", "1920x1200x24", "-nolisten", "tcp"});
      for (int i = 0; i < 100; ++i) {
        if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
          setenv("DISPLAY", name_.c_str(), 1);
          std::this_thread::sleep_for(200ms);
          return;
        }
        std::this_thread::sleep_for(50ms);
      }
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    throw std::runtime_error("could not start Xvfb (install the xvfb package)");
  }
  ~VirtualDisplay() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

 private:
  std::string name_;
  pid_t pid_ = -1;
};

void writeTextFile(const fs::path& path) {
  std::mt19937 rng(7);
  static const char* words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit",
                                "sed", "do", "eiusmod", "tempor", "incididunt", "ut", "labore", "magna"};
  std::string text;
  text.reserve(kFileBytes + 200);
  std::size_t line = 0;
  while (text.size() < kFileBytes) {
    text += std::to_string(++line);
    const std::size_t words_in_line = 6 + rng() % 12;
    for (std::size_t i = 0; i < words_in_line; ++i) {
      text += ' ';
      text += words[rng() % 16];
    }
    text += '\n';
  }
  std::ofstream(path, std::ios::binary) << text;
}

// Runs cat inside a terminal and reads back the nanoseconds the shell measured.
std::optional<double> catSeconds(const std::vector<std::string>& terminal, const fs::path& file,
                                 const fs::path& result) {
  fs::remove(result);
  const std::string script = "s=$(date +%s%N); cat '" + file.string() + "'; e=$(date +%s%N); echo $((e - s)) > '" +
                             result.string() + "'";
  std::vector<std::string> args = terminal;
  args.insert(args.end(), {"-e", "sh", "-c", script});
  const pid_t pid = spawn(args);
  if (!waitFor(pid, 300s)) {
    return std::nullopt;
  }
  std::ifstream in(result);
  double nanos = 0;
  if (!(in >> nanos)) {
    return std::nullopt;
  }
  return nanos / 1e9;
}

double best(const std::vector<std::string>& terminal, const fs::path& file, const fs::path& result) {
  double bestSeconds = 1e300;
  for (int run = 0; run < 2; ++run) {
    const std::optional<double> s = catSeconds(terminal, file, result);
    if (!s) {
      throw std::runtime_error("the run in " + terminal[0] + " did not finish");
    }
    bestSeconds = std::min(bestSeconds, *s);
  }
  return bestSeconds;
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("corvanthel-bench-cat-" + std::to_string(getpid()));
  fs::create_directories(dir);
  int status = 0;
  try {
    const fs::path file = dir / "text.txt";
    writeTextFile(file);
    VirtualDisplay display;
    const std::string geometry = std::to_string(kColumns) + "x" + std::to_string(kRows);
    const double ours = best({TERMINAL_DEMO, "--size", geometry, "--font-size", "14"}, file, dir / "ours");
    const double reference = best({"xterm", "-geometry", geometry}, file, dir / "xterm");
    benchsupport::report("terminal-cat", ours, reference);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "terminal-cat: %s\n", e.what());
    status = 1;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}
