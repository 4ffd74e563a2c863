// connect-to-shell: wall time from activating a saved SSH host in the application's
// sidebar to the first shell output in the new tab's view, against OpenSSH's ssh -tt to
// the same server from its start to its first output byte. The application is the real
// binary on a private X server, unlocked by typing its password; it stays running between
// its runs as a person's would: double-click the host, wait for the shell, close the tab
// with Ctrl+Shift+W, again. It says when a view first shows session output in a line of
// its terminal log category on standard error; that line's arrival ends its run, which
// starts just before the xdotool that makes the second click (so its start-up counts
// against us). Both sides log in with the same key, check the server's host key against
// the same stored keys (the vault's known hosts; ssh's known_hosts with
// StrictHostKeyChecking), make the same key exchange (ssh is given the one our SSH
// library makes), use the cipher the server offers, and type the same command at login.
// One untimed run each warms up, then the sides alternate; the best run of each counts.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "corvanthel/bench/AppDriver.h"
#include "corvanthel/bench/DesktopBench.h"

namespace {

using corvanthel::bench::Clock;
constexpr int kRuns = 7;
constexpr const char* kCommand = "echo MARK-$((6*7))";
constexpr auto kDeadline = std::chrono::seconds(20);

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double oursOnce(corvanthel::bench::RunningApp& app) {
  app.pressHostRow();
  const auto start = Clock::now();
  app.activateHost();
  const auto shown = app.nextFirstOutput(kDeadline);
  const double took = seconds(shown - start);
  app.closeTab();
  return took;
}

// ssh started with the command already waiting on its input, as the application types
// it after login; ends at the first byte ssh writes.
double referenceOnce(const benchsupport::Peer& server, corvanthel::bench::Environment& env) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    throw std::runtime_error("pipe");
  }
  const auto args = corvanthel::bench::sshCommand(server);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, in[0], 0);
  posix_spawn_file_actions_adddup2(&files, out[1], 1);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  const std::string typed = std::string(kCommand) + "\n";
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "ssh", &files, nullptr, argv.data(), env.pointers());
  posix_spawn_file_actions_destroy(&files);
  close(in[0]);
  close(out[1]);
  const bool wrote = spawned == 0 &&
                     write(in[1], typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
  std::string failure;
  double took = 0;
  if (spawned != 0) {
    failure = "ssh is missing (install the Debian package 'openssh-client')";
  } else if (!wrote) {
    failure = "could not type into ssh";
  } else {
    pollfd p{out[0], POLLIN, 0};
    char byte;
    const int ms = static_cast<int>(std::chrono::milliseconds(kDeadline).count());
    if (poll(&p, 1, ms) <= 0) {
      failure = "ssh showed no output";
    } else if (read(out[0], &byte, 1) != 1) {
      failure = "ssh ended without output";
    } else {
      took = seconds(Clock::now() - start);
    }
  }
  if (spawned == 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  close(in[1]);
  close(out[0]);
  if (!failure.empty()) throw std::runtime_error(failure);
  return took;
}

}  // namespace

int main() {
  try {
    corvanthel::bench::requireXdotool();
    benchsupport::Peer server("sshd-bench");
    corvanthel::bench::XServer x;
    corvanthel::bench::SessionBus bus;
    const corvanthel::bench::Home ourHome("connect-app");
    const corvanthel::bench::Home theirHome("connect-ssh");
    corvanthel::bench::addSshHost(*corvanthel::bench::makeVault(ourHome.path()), server, kCommand);
    corvanthel::bench::useTerminalFont(ourHome.path());
    corvanthel::bench::Environment sshEnv(theirHome.path(), x, bus);

    corvanthel::bench::RunningApp app(ourHome.path(), x, bus);
    app.unlock();
    // The main window replaces the lock screen and loads its lists after the unlock.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    (void)oursOnce(app);
    (void)referenceOnce(server, sshEnv);
    std::vector<double> ours, reference;
    for (int run = 0; run < kRuns; ++run) {
      // A closed tab's session ends on a worker; the next run starts on a quiet program.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      ours.push_back(oursOnce(app));
      reference.push_back(referenceOnce(server, sshEnv));
    }
    std::fprintf(stderr, "connect-to-shell runs (s): ours%s; reference%s\n",
                 corvanthel::bench::runFigures(ours, 4).c_str(),
                 corvanthel::bench::runFigures(reference, 4).c_str());
    benchsupport::report("connect-to-shell", *std::min_element(ours.begin(), ours.end()),
                         *std::min_element(reference.begin(), reference.end()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "connect-to-shell: %s\n", e.what());
    return 1;
  }
  return 0;
}
