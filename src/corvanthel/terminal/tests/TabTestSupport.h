#pragma once
// What the terminal tests share: the services a tab needs, a back-off timer the test
// fires by hand, and waiting on the event loop with a deadline.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "corvanthel/host-routing/tests/BridgeTestSupport.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/terminal/BackoffTimer.h"
#include "corvanthel/terminal/TerminalTab.h"
#include "platform/Preferences.h"
#include "terminal-view/TerminalView.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::terminal::testing {

using host_routing::testing::Asker;

// Records every wait; the test decides when it ends.
struct ManualBackoff {
  std::vector<int> requested;
  std::function<void()> due;

  BackoffTimerFactory factory() {
    return [this] { return std::make_unique<Timer>(*this); };
  }
  bool fire() {
    auto done = std::exchange(due, nullptr);
    if (done) done();
    return static_cast<bool>(done);
  }

  struct Timer : BackoffTimer {
    explicit Timer(ManualBackoff& owner) : owner(owner) {}
    void start(int seconds, std::function<void()> done) override {
      owner.requested.push_back(seconds);
      owner.due = std::move(done);
    }
    void cancel() override { owner.due = nullptr; }
    ManualBackoff& owner;
  };
};

struct Services {
  testsupport::TempDir dir;
  platform::Preferences prefs{QString::fromStdString((dir.path() / "prefs.conf").string())};
  corvanthel::shell::ThemeManager theme{prefs};
  QThreadPool pool;
  ManualBackoff backoff;
  LocalShellStarter startLocalShell;  // the real shell when empty

  TabServices services() {
    TabServices services{theme, prefs, pool, backoff.factory()};
    if (startLocalShell) services.startLocalShell = startLocalShell;
    return services;
  }
  ~Services() { pool.waitForDone(); }
};

// Runs the event loop until `done` holds or the deadline passes.
inline bool waitFor(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Everything the view holds: its history, then the screen, one line each.
inline std::string viewText(terminal_view::TerminalView& view) {
  const auto& core = view.core();
  std::string out;
  for (std::size_t i = 0; i < core.scrollback().size(); ++i) out += core.historyText(i) + "\n";
  for (int row = 0; row < core.rows(); ++row) out += core.screenText(row) + "\n";
  return out;
}

inline int count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size()))
    ++n;
  return n;
}

// A port on the loopback interface where nothing listens.
inline int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

}  // namespace corvanthel::terminal::testing
