/*
 * Runs real programs in an isolated desktop session and measures them from outside. A
 * `SessionBus`, a `Home` and the X server are made first, `Environment` turns them into the
 * variable list a `Program` is spawned with, and the window helpers then find and drive what that
 * program shows. Shell tools run through `popen` or `system`, while measured programs are spawned
 * directly so that their pid is known. Setup failures throw, and destructors stop the processes
 * and delete the folders.
 */
#include "corvanthel/bench/DesktopBench.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/BenchSupport.h"

namespace corvanthel::bench {

namespace fs = std::filesystem;

std::string outputOf(const std::string& command) {
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) throw std::runtime_error("could not run: " + command);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, out) != nullptr) text += buf;
  // The exit status is known only after the output is read to its end, so a failing command throws
  // and its partial output is dropped.
  if (pclose(out) != 0) throw std::runtime_error("failed: " + command);
  return text;
}

std::string runFigures(const std::vector<double>& seconds, int decimals) {
  std::string text;
  for (const double s : seconds) {
    char figure[32];
    // With two decimals, {0.5, 1.25} becomes " 0.50 1.25"; the leading space lets the result
    // follow a label directly.
    std::snprintf(figure, sizeof figure, " %.*f", decimals, s);
    text += figure;
  }
  return text;
}

bool waitFor(const std::function<bool()>& condition, Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last check counts a condition that came true during the final sleep, and gives a zero
  // limit one try.
  return condition();
}

SessionBus::SessionBus() {
  // `--fork` lets the command return while the bus runs on. The daemon is then no child of this
  // process, so its printed pid is the handle the destructor needs to end it.
  std::istringstream lines(outputOf(
      "dbus-daemon --session --fork --print-address=1 --print-pid=1 </dev/null 2>/dev/null"));
  std::string pid;
  if (!std::getline(lines, address_) || !std::getline(lines, pid) || address_.empty()) {
    throw std::runtime_error(
        "dbus-daemon did not start (install the Debian package 'dbus-daemon')");
  }
  pid_ = static_cast<pid_t>(std::stol(pid));
}

SessionBus::~SessionBus() { kill(pid_, SIGTERM); }

Home::Home(const std::string& name)
    : path_(fs::temp_directory_path() /
            ("corvanthel-bench-" + name + "-" + std::to_string(getpid()))) {
  // Clears what an earlier process with the same pid may have left behind.
  fs::remove_all(path_);
  fs::create_directories(path_ / "config");
}

Home::~Home() {
  std::error_code ec;
  // The `error_code` overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

Environment::Environment(const fs::path& home, const XServer& x, const SessionBus& bus,
                         const std::vector<std::string>& extra) {
  entries_ = {"HOME=" + home.string(),
              "XDG_DATA_HOME=" + (home / "data").string(),
              "XDG_CONFIG_HOME=" + (home / "config").string(),
              "XDG_CACHE_HOME=" + (home / "cache").string(),
              "DISPLAY=" + x.display(),
              "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
              "PATH=/usr/bin:/bin",
              "QT_QPA_PLATFORM=xcb"};
  entries_.insert(entries_.end(), extra.begin(), extra.end());
  // Pointers are taken only once `entries_` is complete, since growing the vector could move the
  // strings and leave them dangling.
  for (auto& e : entries_) pointers_.push_back(e.data());
  pointers_.push_back(nullptr);
}

namespace {

pid_t spawn(const std::vector<std::string>& args, char** env, int stderrFd) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  if (stderrFd >= 0) {
    posix_spawn_file_actions_adddup2(&files, stderrFd, 2);
  } else {
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  }
  const int status = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), env);
  posix_spawn_file_actions_destroy(&files);
  if (status != 0) throw std::runtime_error("could not start " + args[0]);
  return pid;
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  // Up to 100 polls 20 ms apart give the program about two seconds to exit before SIGKILL; either
  // way it is reaped here.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(20000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// The processes whose parent is `pid`.
std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    // The command name may itself hold spaces or parentheses, so the last ')' ends it: "42 (a) b)
    // S 7" leaves "S 7", state S and parent 7.
    const auto close = text.rfind(')');
    // A process that ended since the listing yields no text and is skipped.
    if (close == std::string::npos || close + 2 >= text.size()) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == pid) children.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return children;
}

}  // namespace

Program::Program(const std::vector<std::string>& args, Environment& env, int stderrFd)
    : pid_(spawn(args, env.pointers(), stderrFd)) {}

Program::~Program() {
  // Once `running()` has reaped the process, its pid may belong to another one and must not be
  // signalled.
  if (!ended_) stop(pid_);
}

bool Program::running() {
  if (!ended_ && waitpid(pid_, nullptr, WNOHANG) == pid_) ended_ = true;
  return !ended_;
}

void requireXdotool() {
  if (std::system("command -v xdotool >/dev/null") != 0) {
    throw std::runtime_error("xdotool is missing (install the Debian package 'xdotool')");
  }
}

std::string xdotool(const XServer& x, const std::string& arguments) {
  return outputOf("DISPLAY=" + x.display() + " xdotool " + arguments + " 2>/dev/null");
}

std::string visibleWindowOf(const std::string& name, pid_t pid, const XServer& x) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    const std::string command = "DISPLAY=" + x.display() + " xdotool search --onlyvisible --pid " +
                                std::to_string(pid) + " 2>/dev/null";
    // `outputOf` would not do here: a search without a match exits with failure, which this loop
    // must treat as "not yet" and retry.
    FILE* out = popen(command.c_str(), "r");
    char buf[64] = {};
    const bool found = out != nullptr && std::fgets(buf, sizeof buf, out) != nullptr;
    if (out != nullptr) pclose(out);
    // Converting to a number and back drops the newline; zero means the line held no window id.
    if (found && std::atol(buf) > 0) return std::to_string(std::atol(buf));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw std::runtime_error(name + " showed no window");
}

std::string windowName(const XServer& x, const std::string& window) {
  std::string name = xdotool(x, "getwindowname " + window);
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

double treeResidentMiB(pid_t pid) {
  double total = benchsupport::residentMiB(pid);
  // Recursion ends at processes without children: 100 MiB with one child of 20 MiB gives 120.
  for (pid_t child : childrenOf(pid)) total += treeResidentMiB(child);
  return total;
}

void screenshot(const XServer& x, const fs::path& png) {
  const std::string command =
      "import -display " + x.display() + " -window root '" + png.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) {
    throw std::runtime_error(
        "could not take a screenshot (install the Debian package 'imagemagick')");
  }
}

}  // namespace corvanthel::bench
