// app-start: wall time from starting the application to its first shown window (the
// lock screen over an existing vault), against KeePassXC opening an existing database.
// app-unlocked-memory: the resident memory of each program once a person has unlocked
// it by typing the password into its window. Both sides are the whole program, started
// alike: the same private X server, the same private session bus, a fresh home of
// their own, and the same settle time before the resident set is read.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/BenchSupport.h"
#include "tests/support/PrivateXServer.h"
#include "vault-store/VaultAccount.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr const char* kPassword = "bench master password";
constexpr int kRuns = 5;
// How long an unlocked program is left alone before its resident set is read.
constexpr auto kSettle = std::chrono::seconds(2);
constexpr auto kWindowDeadline = std::chrono::seconds(30);
constexpr auto kUnlockDeadline = std::chrono::seconds(60);

pid_t spawnQuietly(const std::vector<std::string>& args, char** env) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  const int status = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), env);
  posix_spawn_file_actions_destroy(&quiet);
  if (status != 0) {
    throw std::runtime_error("could not start " + args[0]);
  }
  return pid;
}

// The first line a shell command prints; throws when it fails.
std::string outputOf(const std::string& command) {
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) throw std::runtime_error("could not run: " + command);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, out) != nullptr) text += buf;
  if (pclose(out) != 0) throw std::runtime_error("failed: " + command);
  return text;
}

using XServer = benchsupport::PrivateXServer;

// A private D-Bus session bus for the life of the object, so that each program's
// session-bus work (its watches, its single-instance service) runs as on a desktop.
class SessionBus {
 public:
  SessionBus() {
    std::istringstream lines(outputOf(
        "dbus-daemon --session --fork --print-address=1 --print-pid=1 </dev/null 2>/dev/null"));
    std::string pid;
    if (!std::getline(lines, address_) || !std::getline(lines, pid) || address_.empty()) {
      throw std::runtime_error(
          "dbus-daemon did not start (install the Debian package 'dbus-daemon')");
    }
    pid_ = static_cast<pid_t>(std::stol(pid));
  }
  ~SessionBus() { kill(pid_, SIGTERM); }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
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
  MapWatcher(const MapWatcher&) = delete;
  MapWatcher& operator=(const MapWatcher&) = delete;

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

// What a program sees: a home of its own, the private X server and session bus, nothing
// of the caller's desktop.
struct Environment {
  std::vector<std::string> entries;
  std::vector<char*> pointers;
  Environment(const fs::path& home, const XServer& x, const SessionBus& bus) {
    entries = {"HOME=" + home.string(),
               "XDG_DATA_HOME=" + (home / "data").string(),
               "XDG_CONFIG_HOME=" + (home / "config").string(),
               "XDG_CACHE_HOME=" + (home / "cache").string(),
               "DISPLAY=" + x.display(),
               "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
               "PATH=/usr/bin:/bin",
               "QT_QPA_PLATFORM=xcb"};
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

// A program started for one measurement, stopped when the object goes away.
class Running {
 public:
  Running(const std::vector<std::string>& args, Environment& env)
      : pid_(spawnQuietly(args, env.pointers.data())) {}
  ~Running() { stop(pid_); }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

std::string xdotool(const XServer& x, const std::string& arguments) {
  return outputOf("DISPLAY=" + x.display() + " xdotool " + arguments + " 2>/dev/null");
}

// The program's visible top-level window, as xdotool finds it by process; throws when
// the program shows none before the deadline.
std::string visibleWindowOf(const std::string& name, pid_t pid, const XServer& x) {
  const auto deadline = Clock::now() + kWindowDeadline;
  while (Clock::now() < deadline) {
    const std::string command = "DISPLAY=" + x.display() + " xdotool search --onlyvisible --pid " +
                                std::to_string(pid) + " 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    char buf[64] = {};
    const bool found = out != nullptr && std::fgets(buf, sizeof buf, out) != nullptr;
    if (out != nullptr) pclose(out);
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

// Seconds from start to the first mapped window, best of kRuns; each run must have
// mapped a window of its own process.
double timeToFirstWindow(const std::string& name, const std::vector<std::string>& args,
                         const fs::path& home, const XServer& x, const SessionBus& bus) {
  double best = 1e300;
  for (int run = 0; run < kRuns; ++run) {
    MapWatcher watcher(x.display());
    Environment env(home, x, bus);
    const auto start = Clock::now();
    Running program(args, env);
    const bool shown = watcher.waitForMap(start + kWindowDeadline);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!shown) throw std::runtime_error(name + " showed no window");
    (void)visibleWindowOf(name, program.pid(), x);
    best = std::min(best, seconds);
  }
  return best;
}

// How a side shows that it is unlocked, asked of the running process and its window.
using UnlockedCheck = std::function<bool(pid_t pid, const std::string& window)>;

bool waitFor(const std::function<bool()>& condition, Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return condition();
}

// Starts the program, waits for its window, types the password into it as a person
// would, waits until the program shows it is unlocked, lets it settle and reads its
// resident set.
double unlockedMiB(const std::string& name, const std::vector<std::string>& args,
                   const fs::path& home, const XServer& x, const SessionBus& bus,
                   const UnlockedCheck& unlocked) {
  Environment env(home, x, bus);
  Running program(args, env);
  const std::string window = visibleWindowOf(name, program.pid(), x);
  // The window takes keyboard focus once it is mapped; typing earlier loses keys.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  xdotool(x, "windowfocus --sync " + window);
  xdotool(x, "type --delay 20 '" + std::string(kPassword) + "'");
  xdotool(x, "key Return");
  if (!waitFor([&] { return unlocked(program.pid(), window); }, kUnlockDeadline)) {
    throw std::runtime_error(name + " did not unlock (window \"" + windowName(x, window) + "\")");
  }
  std::this_thread::sleep_for(kSettle);
  return benchsupport::residentMiB(program.pid());
}

// Our side is unlocked once the process holds the vault database open, and settled once
// the day's backup that an unlock starts has been written.
UnlockedCheck ourUnlock(const fs::path& support) {
  return [support](pid_t pid, const std::string&) {
    const fs::path database = fs::weakly_canonical(support / "vault.db");
    bool open = false;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
      std::error_code linkError;
      if (fs::read_symlink(fd.path(), linkError) == database) open = true;
    }
    if (!open) return false;
    for (const auto& entry : fs::directory_iterator(support / "backups", ec)) {
      if (entry.is_regular_file() && entry.path().extension() == ".corvanthel") return true;
    }
    return false;
  };
}

// KeePassXC names its window after the database once it is unlocked.
UnlockedCheck keepassUnlock(const XServer& x, const fs::path& db) {
  return [&x, stem = db.filename().string()](pid_t, const std::string& window) {
    const std::string title = windowName(x, window);
    return title.rfind(stem, 0) == 0 && title.find("[Locked]") == std::string::npos;
  };
}

// A fresh home folder for one program, removed when the object goes away.
class Home {
 public:
  explicit Home(const std::string& name)
      : path_(fs::temp_directory_path() /
              ("corvanthel-bench-" + name + "-" + std::to_string(getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_ / "config");
  }
  ~Home() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// An existing KeePassXC database with the same password.
fs::path makeKeePassDatabase(const fs::path& home) {
  const fs::path db = home / "bench.kdbx";
  const std::string cmd = "printf '%s\\n%s\\n' '" + std::string(kPassword) + "' '" + kPassword +
                          "' | HOME='" + home.string() +
                          "' keepassxc-cli db-create --set-password '" + db.string() +
                          "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0 || !fs::exists(db)) {
    throw std::runtime_error(
        "keepassxc-cli could not create a database (install the Debian package 'keepassxc')");
  }
  return db;
}

// An existing vault with the same password, where the application looks for it.
fs::path makeVault(const fs::path& home) {
  const fs::path support = home / "data" / "Corvanthel";
  auto created = vaultstore::VaultAccount::create(kPassword, support, 65536, false);
  if (!created)
    throw std::runtime_error("could not create the vault: " + created.error().message());
  created.value().reset();
  return support;
}

}  // namespace

int main() {
  try {
    if (std::system("command -v xdotool >/dev/null") != 0) {
      throw std::runtime_error("xdotool is missing (install the Debian package 'xdotool')");
    }
    XServer x;
    SessionBus bus;
    const Home ourHome("app");
    const Home theirHome("keepassxc");
    const fs::path& ours = ourHome.path();
    const fs::path& theirs = theirHome.path();
    const fs::path support = makeVault(ours);
    const fs::path db = makeKeePassDatabase(theirs);

    const double oursSeconds = timeToFirstWindow("Corvanthel", {CORVANTHEL_APP_PATH}, ours, x, bus);
    const double theirSeconds =
        timeToFirstWindow("KeePassXC", {"keepassxc", db.string()}, theirs, x, bus);
    benchsupport::report("app-start", oursSeconds, theirSeconds);

    const double oursMiB =
        unlockedMiB("Corvanthel", {CORVANTHEL_APP_PATH}, ours, x, bus, ourUnlock(support));
    const double theirMiB =
        unlockedMiB("KeePassXC", {"keepassxc", db.string()}, theirs, x, bus, keepassUnlock(x, db));
    benchsupport::report("app-unlocked-memory", oursMiB, theirMiB, " MiB");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "app-start: %s\n", e.what());
    return 1;
  }
  return 0;
}
