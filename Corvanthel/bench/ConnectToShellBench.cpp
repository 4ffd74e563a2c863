// connect-to-shell: wall time from activating a saved SSH host in the main window to the
// first output of the shell in the tab's view (the answer to a command typed at login),
// against OpenSSH's ssh -tt to the same server typing the same command. Both sides use
// the same key, the server's key already known (ours trusts it on a first, untimed
// connection; ssh is told not to check), and each run's best time counts.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "Corvanthel/bench/WindowBench.h"
#include "Corvanthel/terminal/TerminalTab.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 7;
constexpr const char* kCommand = "echo MARK-$((6*7))";
constexpr const char* kAnswer = "MARK-42";

double oursOnce(windowbench::App& app) {
  const auto start = Clock::now();
  auto& tab = app.activateHost();
  windowbench::waitFor(
      [&] { return windowbench::viewText(tab).find(kAnswer) != std::string::npos; }, 20000,
      "the shell's answer");
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  app.closeAllTabs();
  return seconds;
}

double referenceOnce(const benchsupport::Peer& server) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
  const auto args = windowbench::sshCommand(server);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, in[0], 0);
  posix_spawn_file_actions_adddup2(&files, out[1], 1);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&files, in[1]);
  posix_spawn_file_actions_addclose(&files, out[0]);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "ssh", &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  close(in[0]);
  close(out[1]);
  if (spawned != 0) throw std::runtime_error("ssh is missing (install openssh-client)");
  const std::string typed = std::string(kCommand) + "\n";
  if (write(in[1], typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
    throw std::runtime_error("could not type into ssh");
  }
  std::string seen;
  const auto deadline = start + std::chrono::seconds(20);
  while (seen.find(kAnswer) == std::string::npos) {
    if (Clock::now() > deadline) throw std::runtime_error("ssh never answered");
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) throw std::runtime_error("ssh ended before the answer");
    seen.append(buf, static_cast<std::size_t>(n));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  close(in[1]);
  close(out[0]);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  try {
    benchsupport::Peer server("sshd-bench");
    windowbench::App app(server, kCommand);
    // The first connection asks to trust the server's key; it is not timed.
    auto& first = app.activateHost();
    app.trustPendingKey();
    windowbench::waitFor(
        [&] { return windowbench::viewText(first).find(kAnswer) != std::string::npos; }, 20000,
        "the first connection");
    app.closeAllTabs();
    double ours = 1e9, reference = 1e9;
    for (int run = 0; run < kRuns; ++run) {
      ours = std::min(ours, oursOnce(app));
      reference = std::min(reference, referenceOnce(server));
    }
    benchsupport::report("connect-to-shell", ours, reference);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "connect-to-shell: %s\n", e.what());
    return 1;
  }
  return 0;
}
