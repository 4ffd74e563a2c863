// app-start: wall time from starting the application to its first shown window (the
// lock screen over an existing vault), against KeePassXC opening an existing database.
// app-unlocked-memory: the resident memory of each program once a person has unlocked
// it by typing the password into its window. Both sides are the whole program, started
// alike: the same private X server, the same private session bus, a fresh home of
// their own, and the same settle time before the resident set is read.
#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "corvanthel/bench/AppDriver.h"
#include "corvanthel/bench/DesktopBench.h"
#include "tests/support/BenchSupport.h"

namespace {

namespace fs = std::filesystem;
using corvanthel::bench::Clock;
using corvanthel::bench::Environment;
using corvanthel::bench::Home;
using corvanthel::bench::kPassword;
using corvanthel::bench::Program;
using corvanthel::bench::SessionBus;
using corvanthel::bench::visibleWindowOf;
using corvanthel::bench::waitFor;
using corvanthel::bench::windowName;
using corvanthel::bench::xdotool;
using corvanthel::bench::XServer;
constexpr int kRuns = 5;
// How long an unlocked program is left alone before its resident set is read.
constexpr auto kSettle = std::chrono::seconds(2);
constexpr auto kWindowDeadline = std::chrono::seconds(30);
constexpr auto kUnlockDeadline = std::chrono::seconds(60);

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

// Seconds from start to the first mapped window, best of kRuns; each run must have
// mapped a window of its own process.
double timeToFirstWindow(const std::string& name, const std::vector<std::string>& args,
                         const fs::path& home, const XServer& x, const SessionBus& bus) {
  double best = 1e300;
  for (int run = 0; run < kRuns; ++run) {
    MapWatcher watcher(x.display());
    Environment env(home, x, bus);
    const auto start = Clock::now();
    Program program(args, env);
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

// Starts the program, waits for its window, types the password into it as a person
// would, waits until the program shows it is unlocked, lets it settle and reads its
// resident set.
double unlockedMiB(const std::string& name, const std::vector<std::string>& args,
                   const fs::path& home, const XServer& x, const SessionBus& bus,
                   const UnlockedCheck& unlocked) {
  Environment env(home, x, bus);
  Program program(args, env);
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

UnlockedCheck ourUnlock(const fs::path& support) {
  return [support](pid_t pid, const std::string&) {
    return corvanthel::bench::holdsUnlockedVault(pid, support);
  };
}

// KeePassXC names its window after the database once it is unlocked.
UnlockedCheck keepassUnlock(const XServer& x, const fs::path& db) {
  return [&x, stem = db.filename().string()](pid_t, const std::string& window) {
    const std::string title = windowName(x, window);
    return title.rfind(stem, 0) == 0 && title.find("[Locked]") == std::string::npos;
  };
}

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

}  // namespace

int main() {
  try {
    corvanthel::bench::requireXdotool();
    XServer x;
    SessionBus bus;
    const Home ourHome("app");
    const Home theirHome("keepassxc");
    const fs::path& ours = ourHome.path();
    const fs::path& theirs = theirHome.path();
    corvanthel::bench::makeVault(ours);
    const fs::path support = corvanthel::bench::supportFolder(ours);
    const fs::path db = makeKeePassDatabase(theirs);

    const double oursSeconds =
        timeToFirstWindow("Corvanthel", {corvanthel::bench::appPath()}, ours, x, bus);
    const double theirSeconds =
        timeToFirstWindow("KeePassXC", {"keepassxc", db.string()}, theirs, x, bus);
    benchsupport::report("app-start", oursSeconds, theirSeconds);

    const double oursMiB =
        unlockedMiB("Corvanthel", {corvanthel::bench::appPath()}, ours, x, bus, ourUnlock(support));
    const double theirMiB =
        unlockedMiB("KeePassXC", {"keepassxc", db.string()}, theirs, x, bus, keepassUnlock(x, db));
    benchsupport::report("app-unlocked-memory", oursMiB, theirMiB, " MiB");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "app-start: %s\n", e.what());
    return 1;
  }
  return 0;
}
