// app-start: wall time from starting the application to its first shown window (the
// lock screen over an existing vault), against KeePassXC opening an existing database,
// both on a private X server. Also the resident memory of each program once unlocked.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Corvanthel/shell/AppModel.h"
#include "Corvanthel/shell/AutoBackup.h"
#include "Corvanthel/shell/PaneMemoryStore.h"
#include "Corvanthel/shell/RootWindow.h"
#include "Corvanthel/shell/ThemeManager.h"
#include "VaultCore/InMemoryMasterKeyStore.h"
#include "platform/FakeBiometricAuthenticator.h"
#include "platform/Preferences.h"
#include "tests/support/BenchSupport.h"
#include "vault-store/VaultAccount.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr const char* kPassword = "bench master password";
constexpr int kRuns = 5;

// A private X server for the life of the object.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"};
    pid_ = spawn(args, environ);
    close(fds[1]);
    char buf[32] = {};
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    if (n <= 0) throw std::runtime_error("Xvfb did not start (install the Debian package 'xvfb')");
    display_ = ":" + std::string(buf, std::strlen(buf) - (buf[n - 1] == '\n' ? 1 : 0));
  }
  ~XServer() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& display() const { return display_; }

  static pid_t spawn(const std::vector<std::string>& args, char** env) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const int status = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&quiet);
    if (status != 0) {
      throw std::runtime_error("could not start " + args[0]);
    }
    return pid;
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Watches the X server for the first top-level window that is mapped.
class MapWatcher {
 public:
  explicit MapWatcher(const std::string& display) : conn_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(conn_)) throw std::runtime_error("cannot connect to " + display);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(conn_, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(conn_);
  }
  ~MapWatcher() { xcb_disconnect(conn_); }

  // True when a window was mapped before the deadline.
  bool waitForMap(Clock::time_point deadline) {
    while (Clock::now() < deadline) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
        const bool mapped = (event->response_type & ~0x80) == XCB_MAP_NOTIFY;
        std::free(event);
        if (mapped) return true;
      }
      pollfd pfd{xcb_get_file_descriptor(conn_), POLLIN, 0};
      poll(&pfd, 1, 5);
    }
    return false;
  }

 private:
  xcb_connection_t* conn_;
};

struct Environment {
  std::vector<std::string> entries;
  std::vector<char*> pointers;
  Environment(const fs::path& home, const std::string& display) {
    entries = {"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
               "XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_CACHE_HOME=" + (home / "cache").string(),
               "DISPLAY=" + display, "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=xcb"};
    for (auto& e : entries) pointers.push_back(e.data());
    pointers.push_back(nullptr);
  }
};

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(20000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Seconds from start to the first mapped window, best of kRuns.
double timeToFirstWindow(const std::vector<std::string>& args, const fs::path& home, const XServer& x) {
  double best = 1e300;
  for (int run = 0; run < kRuns; ++run) {
    MapWatcher watcher(x.display());
    Environment env(home, x.display());
    const auto start = Clock::now();
    const pid_t pid = XServer::spawn(args, env.pointers.data());
    const bool shown = watcher.waitForMap(start + std::chrono::seconds(30));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stop(pid);
    if (!shown) throw std::runtime_error(args[0] + " showed no window");
    best = std::min(best, seconds);
  }
  return best;
}

double residentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

fs::path makeHome(const std::string& name) {
  const fs::path home = fs::temp_directory_path() / ("corvanthel-bench-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home / "config");
  return home;
}

// An existing KeePassXC database with the same password.
fs::path makeKeePassDatabase(const fs::path& home) {
  const fs::path db = home / "bench.kdbx";
  const std::string cmd = "printf '%s\\n%s\\n' '" + std::string(kPassword) + "' '" + kPassword +
                          "' | HOME='" + home.string() + "' keepassxc-cli db-create --set-password '" +
                          db.string() + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0 || !fs::exists(db)) {
    throw std::runtime_error("keepassxc-cli could not create a database (install the Debian package 'keepassxc')");
  }
  return db;
}

double keepassUnlockedMiB(const fs::path& home, const fs::path& db, const XServer& x) {
  Environment env(home, x.display());
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string a0 = "keepassxc", a1 = "--pw-stdin", a2 = db.string();
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  pid_t pid = 0;
  MapWatcher watcher(x.display());
  if (posix_spawnp(&pid, "keepassxc", &actions, nullptr, argv, env.pointers.data()) != 0) {
    throw std::runtime_error("could not start keepassxc");
  }
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  const std::string line = std::string(kPassword) + "\n";
  (void)!write(fds[1], line.data(), line.size());
  close(fds[1]);
  watcher.waitForMap(Clock::now() + std::chrono::seconds(30));
  sleep(2);
  const double mib = residentMiB(pid);
  stop(pid);
  return mib;
}

class NoBackup : public shell::AutoBackupStarter {
 public:
  void start(std::shared_ptr<vaultstore::VaultDatabase>, shell::SecretText, const fs::path&,
             Finished) override {}
};

// Child mode: the application's own window and model over the vault, unlocked; prints
// the process's resident memory in MiB.
int runUnlockedApplication(int argc, char** argv, const fs::path& home) {
  QApplication app(argc, argv);
  platform::Preferences prefs(QString::fromStdString((home / "config" / "Corvanthel.conf").string()));
  shell::ThemeManager theme(prefs);
  auto keyring = std::make_shared<InMemoryMasterKeyStore>();
  platform::FakeBiometricAuthenticator biometrics;
  biometrics.available = false;
  NoBackup backups;
  shell::PaneMemoryStore paneMemory;
  shell::AppModel::Dependencies deps{home / "data" / "Corvanthel",
                                     &prefs,
                                     keyring,
                                     &biometrics,
                                     &backups,
                                     &paneMemory,
                                     nullptr,
                                     std::nullopt};
  shell::AppModel model(std::move(deps));
  shell::RootWindow window(model, theme);
  window.show();
  model.unlock(kPassword, [&](shell::AppModel::UnlockOutcome outcome) {
    if (outcome != shell::AppModel::UnlockOutcome::opened) {
      std::fprintf(stderr, "the vault did not open\n");
      app.exit(1);
      return;
    }
    QTimer::singleShot(1500, &app, [&] {
      std::printf("%.1f\n", residentMiB(getpid()));
      app.exit(0);
    });
  });
  return QApplication::exec();
}

double ourUnlockedMiB(const char* self, const fs::path& home, const XServer& x) {
  const std::string cmd = "DISPLAY=" + x.display() + " QT_QPA_PLATFORM=xcb '" + self + "' --unlocked '" +
                          home.string() + "' 2>/dev/null";
  FILE* out = popen(cmd.c_str(), "r");
  char buf[64] = {};
  const bool read = out != nullptr && std::fgets(buf, sizeof buf, out) != nullptr;
  if (out == nullptr || pclose(out) != 0 || !read) throw std::runtime_error("the unlocked application failed");
  return std::atof(buf);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--unlocked") {
    return runUnlockedApplication(argc, argv, argv[2]);
  }
  try {
    XServer x;
    const fs::path ours = makeHome("app");
    auto created = vaultstore::VaultAccount::create(kPassword, ours / "data" / "Corvanthel", 65536, false);
    if (!created) throw std::runtime_error(created.error().message());
    created.value().reset();
    const fs::path theirs = makeHome("keepassxc");
    const fs::path db = makeKeePassDatabase(theirs);

    const double oursSeconds = timeToFirstWindow({CORVANTHEL_APP_PATH}, ours, x);
    const double theirSeconds = timeToFirstWindow({"keepassxc", db.string()}, theirs, x);
    benchsupport::report("app-start", oursSeconds, theirSeconds);
    benchsupport::report("app-unlocked-memory", ourUnlockedMiB(argv[0], ours, x),
                         keepassUnlockedMiB(theirs, db, x), " MiB");
    fs::remove_all(ours);
    fs::remove_all(theirs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "app-start: %s\n", e.what());
    return 1;
  }
  return 0;
}
