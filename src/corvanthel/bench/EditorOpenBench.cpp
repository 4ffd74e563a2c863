// editor-open-10m: wall time from the Edit key on a 10 MiB text file in an SFTP pane of
// the application to the editor's first paint of its text, against OpenSSH's sftp
// fetching the same file to the local disk from its start to its end. The application
// is the real binary on a private X server, unlocked by typing its password, with a
// file-manager tab on the saved host opened from the host's menu; its run starts just
// before the xdotool that presses Ctrl+Enter on the file (picked by typing its name) and
// ends with the editor's "text shown in the view" line on standard error (its first paint;
// the rest of a long text goes in by pieces after it, and the time until its "text
// complete" line is printed beside the runs); the editor is closed with Ctrl+Shift+W
// before the next run. Both sides read the file from the same
// server with the same key, the server's host key checked against the same stored keys,
// the same key exchange and the server's one cipher. One untimed run each warms up, then
// the sides alternate; the best run of each counts.
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "corvanthel/bench/AppDriver.h"
#include "corvanthel/bench/DesktopBench.h"

namespace {

namespace fs = std::filesystem;
using corvanthel::bench::Clock;

constexpr int kRuns = 5;
constexpr std::size_t kFileBytes = 10u << 20;
constexpr const char* kFileName = "zz-editor-open-10m.txt";
constexpr auto kDeadline = std::chrono::seconds(60);

// The window opens at 1100x700: the sidebar's host row, and the right pane's first row
// (its ".." entry): a click there makes that pane the active one, which a click on the
// blank space below the rows does not.
constexpr int kHostRowX = 100;
constexpr int kHostRowY = 174;
constexpr int kRightListingX = 880;
constexpr int kRightListingY = 193;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Lines of printable text of varied length, as a log or a source file has.
std::string textOfSize(std::size_t bytes) {
  std::mt19937 random(10);
  std::string text;
  text.reserve(bytes);
  while (text.size() < bytes) {
    const std::size_t length = 20 + random() % 100;
    for (std::size_t i = 0; i < length && text.size() + 1 < bytes; ++i)
      text.push_back(static_cast<char>(' ' + random() % 95));
    text.push_back('\n');
  }
  text.resize(bytes);
  text.back() = '\n';
  return text;
}

// The file in the login's home on the server (the folder a new pane opens at).
fs::path placeFile(const benchsupport::Peer& server) {
  const std::string user = server.value("user");
  const passwd* account = getpwnam(user.c_str());
  if (!account) throw std::runtime_error("no account " + user);
  const fs::path file = fs::path(account->pw_dir) / kFileName;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << textOfSize(kFileBytes);
    if (!out) throw std::runtime_error("could not write " + file.string());
  }
  if (getuid() == 0 && chown(file.c_str(), account->pw_uid, account->pw_gid) != 0)
    throw std::runtime_error("could not hand " + file.string() + " to " + user);
  return file;
}

void openFileTab(corvanthel::bench::RunningApp& app) {
  app.xdotool("mousemove --window " + app.window() + " " + std::to_string(kHostRowX) + " " +
              std::to_string(kHostRowY) + " click 3");
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  // The menu's second item, "SFTP".
  app.xdotool("key Down Down Return");
  // Connected and listed; the pane's folder stays put between the runs.
  std::this_thread::sleep_for(std::chrono::seconds(5));
}

struct Ours {
  double shown;
  double complete;
};

Ours oursOnce(corvanthel::bench::RunningApp& app) {
  app.xdotool("mousemove --window " + app.window() + " " + std::to_string(kRightListingX) + " " +
              std::to_string(kRightListingY) + " click 1");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  app.xdotool("type --delay 30 zz-editor");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = Clock::now();
  app.xdotool("key ctrl+KP_Enter");
  const auto shown = app.nextTextShown(kDeadline);
  const auto complete = app.nextTextComplete(kDeadline);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  app.xdotool("windowfocus --sync " + app.window() + " key ctrl+shift+w");
  return {seconds(shown - start), seconds(complete - start)};
}

std::vector<std::string> sftpCommand(const benchsupport::Peer& server) {
  return {"sftp",
          "-q",
          "-b",
          "-",
          "-F",
          "/dev/null",
          "-i",
          (server.dir() / "client_key").string(),
          "-P",
          server.value("port"),
          "-o",
          "BatchMode=yes",
          "-o",
          "StrictHostKeyChecking=yes",
          "-o",
          "UserKnownHostsFile=" + (server.dir() / "known_hosts").string(),
          "-o",
          "GlobalKnownHostsFile=/dev/null",
          "-o",
          "KexAlgorithms=curve25519-sha256",
          "-o",
          "LogLevel=ERROR",
          server.value("user") + "@127.0.0.1"};
}

// sftp with its one command waiting on its input; ends when it has exited, the file
// whole on the local disk.
double referenceOnce(const benchsupport::Peer& server, corvanthel::bench::Environment& env,
                     const fs::path& into) {
  fs::remove(into);
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const auto args = sftpCommand(server);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, in[0], 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  const std::string batch = std::string("get ") + kFileName + " " + into.string() + "\n";
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "sftp", &files, nullptr, argv.data(), env.pointers());
  posix_spawn_file_actions_destroy(&files);
  close(in[0]);
  const bool wrote = spawned == 0 &&
                     write(in[1], batch.data(), batch.size()) == static_cast<ssize_t>(batch.size());
  close(in[1]);
  if (spawned != 0) throw std::runtime_error("sftp is missing (install 'openssh-client')");
  int status = 0;
  waitpid(pid, &status, 0);
  const double took = seconds(Clock::now() - start);
  std::error_code ec;
  if (!wrote || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      fs::file_size(into, ec) != kFileBytes)
    throw std::runtime_error("sftp did not fetch the file");
  return took;
}

}  // namespace

int main() {
  try {
    corvanthel::bench::requireXdotool();
    benchsupport::Peer server("sshd-bench");
    const fs::path file = placeFile(server);
    corvanthel::bench::XServer x;
    corvanthel::bench::SessionBus bus;
    const corvanthel::bench::Home ourHome("editor-app");
    const corvanthel::bench::Home theirHome("editor-sftp");
    corvanthel::bench::addSshHost(*corvanthel::bench::makeVault(ourHome.path()), server, "");
    corvanthel::bench::Environment sftpEnv(theirHome.path(), x, bus);
    const fs::path fetched = theirHome.path() / kFileName;

    corvanthel::bench::RunningApp app(ourHome.path(), x, bus);
    app.unlock();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    openFileTab(app);
    if (const char* shot = std::getenv("CORVANTHEL_BENCH_SCREENSHOT"))
      corvanthel::bench::screenshot(x, shot);
    (void)oursOnce(app);
    (void)referenceOnce(server, sftpEnv, fetched);
    std::vector<double> ours, complete, reference;
    for (int run = 0; run < kRuns; ++run) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const Ours once = oursOnce(app);
      ours.push_back(once.shown);
      complete.push_back(once.complete);
      reference.push_back(referenceOnce(server, sftpEnv, fetched));
    }
    fs::remove(file);
    std::fprintf(stderr, "editor-open-10m runs (s): ours%s (whole text in%s); reference%s\n",
                 corvanthel::bench::runFigures(ours, 4).c_str(),
                 corvanthel::bench::runFigures(complete, 4).c_str(),
                 corvanthel::bench::runFigures(reference, 4).c_str());
    benchsupport::report("editor-open-10m", *std::min_element(ours.begin(), ours.end()),
                         *std::min_element(reference.begin(), reference.end()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "editor-open-10m: %s\n", e.what());
    return 1;
  }
  return 0;
}
