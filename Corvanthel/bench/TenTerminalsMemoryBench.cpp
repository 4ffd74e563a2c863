// ten-terminals-memory: the resident memory of the application (its real window classes
// on a private X server) with ten SSH terminal tabs that have each printed 10,000 lines,
// against the summed resident memory of ten xterm windows, each with its ssh client,
// that printed the same from the same server. Both sides draw with the same font and
// keep their own default scrollback; each is read after the same settle time.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Corvanthel/bench/WindowBench.h"
#include "Corvanthel/terminal/TerminalTab.h"
#include "tests/support/PrivateXServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr int kTabs = 10;
constexpr const char* kPrint = "seq 1 10000";
constexpr auto kSettle = std::chrono::seconds(2);

using XServer = benchsupport::PrivateXServer;

// Compares whole lines, with trailing spaces cut. A plain search for "10000" could already succeed
// on an echo of the command "seq 1 10000", before the output has arrived; only the last printed
// line equals it exactly.
bool hasLine(const std::string& text, const std::string& line) {
  std::istringstream lines(text);
  for (std::string l; std::getline(lines, l);) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
    if (l == line) return true;
  }
  return false;
}

// The processes whose parent is `pid`.
std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only the entries of /proc with all-digit names are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    // The second field of stat is the command name in parentheses, which may itself hold spaces
    // and parentheses, so parsing starts after the last one. "412 (a) b) S 97" leaves "S 97":
    // state S, parent 97. A process that ended since the listing yields empty text and is skipped.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == pid) children.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return children;
}

// The windows live in this very process, so its own resident set is the measurement. It is read
// while `app` and its ten tabs still exist, as locals are destroyed after the return value is
// computed.
double ours(const benchsupport::Peer& server) {
  windowbench::App app(server, kPrint);
  for (int i = 0; i < kTabs; ++i) {
    auto& tab = app.activateHost();
    // Only the first connection raises the key question. Asking again for a later tab would wait
    // for a question that never comes and time out.
    if (i == 0) app.trustPendingKey();
    windowbench::waitFor([&] { return hasLine(windowbench::viewText(tab), "10000"); }, 60000,
                         "tab " + std::to_string(i + 1) + " to print its lines");
  }
  // Settles through the event loop instead of sleeping, so the windows go on handling their
  // events. The 10 s limit is well above the 2 s wait.
  const auto until = std::chrono::steady_clock::now() + kSettle;
  windowbench::waitFor([&] { return std::chrono::steady_clock::now() >= until; }, 10000,
                       "settling");
  return benchsupport::residentMiB(getpid());
}

double reference(const benchsupport::Peer& server, const std::string& display) {
  const std::string marks = "/tmp/corvanthel-xterm-bench-" + std::to_string(getpid());
  std::vector<pid_t> xterms;
  for (int i = 0; i < kTabs; ++i) {
    std::vector<std::string> args = {"xterm", "-display", display, "-fa", "DejaVu Sans Mono",
                                     "-fs",   "13",       "-e"};
    for (const auto& a : windowbench::sshCommand(server)) args.push_back(a);
    // The mark file appears once seq has ended, and since the server runs on this machine it can
    // be looked for locally. The sleep then keeps ssh, and so its xterm, alive while memory is
    // read.
    args.push_back(std::string(kPrint) + "; touch " + marks + "-" + std::to_string(i) +
                   "; exec sleep 600");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int status = posix_spawnp(&pid, "xterm", &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (status != 0)
      throw std::runtime_error("xterm is missing (install the Debian package 'xterm')");
    xterms.push_back(pid);
  }
  // Signals every xterm before waiting for the first, so they shut down side by side. Removing a
  // mark that was never made is no error, which the timeout path relies on.
  auto cleanup = [&] {
    for (pid_t pid : xterms) kill(pid, SIGTERM);
    for (pid_t pid : xterms) waitpid(pid, nullptr, 0);
    for (int i = 0; i < kTabs; ++i) fs::remove(marks + "-" + std::to_string(i));
  };
  // One deadline covers all ten windows together, not 60 s for each.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int i = 0; i < kTabs; ++i) {
    while (!fs::exists(marks + "-" + std::to_string(i))) {
      if (std::chrono::steady_clock::now() > deadline) {
        cleanup();
        throw std::runtime_error("an xterm never finished printing");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::this_thread::sleep_for(kSettle);
  double total = 0;
  for (pid_t pid : xterms) {
    total += benchsupport::residentMiB(pid);
    // xterm runs the command after -e as its child, so this adds the ssh client to its terminal.
    for (pid_t child : childrenOf(pid)) total += benchsupport::residentMiB(child);
  }
  cleanup();
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    XServer x;
    // Qt picks its platform and display when QApplication is constructed, so both variables must
    // be set before it.
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication application(argc, argv);
    benchsupport::Peer server("sshd-bench");
    const double ourMiB = ours(server);
    const double referenceMiB = reference(server, x.display());
    benchsupport::report("ten-terminals-memory", ourMiB, referenceMiB, "MiB");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ten-terminals-memory: %s\n", e.what());
    return 1;
  }
  return 0;
}
