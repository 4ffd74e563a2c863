// tab-copy-1g: a file of 1 GiB copied from the local disk to SFTP in a file-manager tab of
// the application binary, against the transfer engine alone copying the same file to the
// same folder over a connection of its own. The application runs on a private X server,
// unlocked by typing its password; the tab is opened from the saved host's menu ("SFTP")
// and the file's row is dragged with the X pointer from the local pane onto the server's
// pane, as a person does. The panes open at the home folders: the local one lists the
// application's data folder and the file, the server's one is the target folder. Our run
// starts as the mouse button is let go over the server's pane and ends when the tab's
// queue log line says it ran dry; the reference's run is the engine's queue from the
// job's start to its end, its connection made beforehand as the pane's was. Runs
// alternate and the best of three counts. The target is removed between runs, so that
// no run is asked about a file that exists.

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "corvanthel/bench/AppDriver.h"
#include "corvanthel/bench/DesktopBench.h"
#include "ssh-engine/SSHSession.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/RemoteSFTPProvider.h"
#include "file-transfer/bench/BenchJobs.h"
#include "tests/support/BenchSupport.h"
#include "vault-store/VaultDatabase.h"

namespace {

namespace fs = std::filesystem;
using corvanthel::bench::Clock;
using transferbench::check;

constexpr std::uint64_t kSize = 1024ull * 1024 * 1024;
constexpr int kRuns = 3;
constexpr auto kCopyLimit = std::chrono::minutes(5);
constexpr const char* kFileName = "one-gigabyte.bin";

// Places in a window of the size the program opens with (1100x700), as it lays out a
// file-manager tab: the file's row is the third of the left pane's listing (below the
// parent row and the data folder), and the drop lands low in the empty part of the right
// pane's listing.
constexpr int kFileRowX = 330;
constexpr int kFileRowY = 242;
constexpr int kDropX = 880;
constexpr int kDropY = 420;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string readAll(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Connection {
  std::shared_ptr<corvanthel::ssh_engine::SSHSession> session;
  std::shared_ptr<corvanthel::file_transfer::RemoteSFTPProvider> provider;
  ~Connection() {
    provider.reset();
    if (session) session->disconnect();
  }
};

std::unique_ptr<Connection> connect(const benchsupport::Peer& peer) {
  auto key = corvanthel::ssh_engine::SSHPrivateKey::fromOpenSSHText(readAll(peer.dir() / "client_key"));
  check(key.has_value(), "cannot read the client key");
  auto c = std::make_unique<Connection>();
  c->session = corvanthel::ssh_engine::SSHSession::create(
      {"127.0.0.1", std::stoi(peer.value("port")), peer.value("user"),
       corvanthel::ssh_engine::PrivateKeyAuth{*key}, 80, 24},
      corvanthel::ssh_engine::HostKeyVerifier::make(std::make_shared<benchsupport::NoStore>(),
                                       std::make_shared<benchsupport::TrustAll>()));
  auto r = c->session->connect();
  check(r.ok(), r.ok() ? "" : r.error().message());
  auto client = c->session->openSFTP();
  check(client.ok(), "cannot open SFTP");
  c->provider = std::make_shared<corvanthel::file_transfer::RemoteSFTPProvider>(*client, "bench", "bench");
  return c;
}

class TabCopy {
 public:
  TabCopy(corvanthel::bench::RunningApp& app, const corvanthel::bench::XServer& x,
          fs::path shots)
      : app_(app), x_(x), shots_(std::move(shots)) {}

  // The host's menu, its "SFTP" item (the second), and time for the panes to list.
  void openTab() {
    corvanthel::bench::xdotool(x_, "mousemove --window " + app_.window() + " 100 174 click 3");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    corvanthel::bench::xdotool(x_, "key Down Down Return");
    std::this_thread::sleep_for(std::chrono::seconds(5));
    corvanthel::bench::screenshot(x_, shots_ / "tab-copy-open.png");
  }

  double copyOnce() {
    const std::string at = "mousemove --window " + app_.window() + " ";
    auto xy = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
    corvanthel::bench::xdotool(x_, at + xy(kFileRowX, kFileRowY) + " mousedown 1 sleep 0.2 " +
                                       at + xy(kFileRowX + 12, kFileRowY + 4) + " sleep 0.2 " +
                                       at + xy(kDropX - 6, kDropY - 6) + " sleep 0.2 " + at +
                                       xy(kDropX, kDropY) + " sleep 0.3");
    const auto start = Clock::now();
    corvanthel::bench::xdotool(x_, "mouseup 1");
    try {
      return seconds(app_.nextQueueDry(kCopyLimit) - start);
    } catch (...) {
      corvanthel::bench::screenshot(x_, shots_ / "tab-copy-failed.png");
      throw;
    }
  }

 private:
  corvanthel::bench::RunningApp& app_;
  const corvanthel::bench::XServer& x_;
  fs::path shots_;
};

}  // namespace

int main() {
  try {
    corvanthel::bench::requireXdotool();
    benchsupport::Peer server("sshd-bench");
    transferbench::WorkFolder work("tab-copy");
    const fs::path home = work.path() / "home";
    fs::create_directories(home);
    fs::permissions(home, fs::perms(0755));
    const passwd* account = ::getpwnam(server.value("user").c_str());
    check(account != nullptr, "no account " + server.value("user"));
    const fs::path file = home / kFileName;
    const fs::path target = fs::path(account->pw_dir) / kFileName;
    transferbench::makeRandomFile(file, kSize);
    {
      auto db = corvanthel::bench::makeVault(home);
      corvanthel::bench::addSshHost(*db, server, "");
    }

    corvanthel::bench::XServer x;
    corvanthel::bench::SessionBus bus;
    corvanthel::bench::RunningApp app(home, x, bus);
    app.unlock();
    // The main window replaces the lock screen and loads its lists after the unlock.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Where the screenshots of the open tab (and of a failed copy) go.
    const char* shots = std::getenv("CORVANTHEL_BENCH_SHOTS");
    TabCopy tab(app, x, shots ? fs::path(shots) : fs::temp_directory_path());
    tab.openTab();

    auto local = std::make_shared<corvanthel::file_transfer::LocalFileProvider>("/", false);
    auto reference = connect(server);
    auto theirs = [&] {
      const auto start = Clock::now();
      transferbench::runJobs({transferbench::fileJob(local, file.string(), reference->provider,
                                                     target.string(), kSize)});
      return seconds(Clock::now() - start);
    };
    auto between = [&] {
      fs::remove(target);
      benchsupport::settleDisk();
      // The right pane lists the folder again after a copy; let it settle.
      std::this_thread::sleep_for(std::chrono::seconds(1));
    };
    double best[2] = {1e300, 1e300};
    for (int run = 0; run < kRuns; ++run) {
      between();
      best[0] = std::min(best[0], tab.copyOnce());
      check(fs::file_size(target) == kSize, "the tab's copy is incomplete");
      if (run == 0) check(transferbench::sameContents(file, target), "the tab's copy differs");
      between();
      best[1] = std::min(best[1], theirs());
      check(fs::file_size(target) == kSize, "the engine's copy is incomplete");
    }
    check(transferbench::sameContents(file, target), "the engine's copy differs");
    benchsupport::report("tab-copy-1g", best[0], best[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tab-copy-1g: %s\n", e.what());
    return 1;
  }
  return 0;
}
