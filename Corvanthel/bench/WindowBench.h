#pragma once
// What the window benchmarks share: the application's real window classes over a vault
// in a temporary folder (the same objects the program builds at unlock), the test
// server's login stored in that vault, and waiting on the event loop.

#include <QApplication>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/BenchSupport.h"

namespace corvanthel::sessions {
class TerminalTab;
}
namespace mainwindow {
class MainWindow;
}

namespace windowbench {

// Runs the event loop until `done` holds; throws when the deadline passes.
void waitFor(const std::function<bool()>& done, int ms, const std::string& what);

// The whole text a tab's view holds (history, then the screen).
std::string viewText(corvanthel::sessions::TerminalTab& tab);

// The application unlocked over a fresh vault, its main window shown, and one saved SSH
// host "bench" for the test server, logging in with the server's client key and typing
// `initialCommands` after login.
class App {
 public:
  App(const benchsupport::Peer& server, const std::string& initialCommands);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  mainwindow::MainWindow& window();
  // Double-click's road: the host becomes a tab that connects; returns the new tab.
  corvanthel::sessions::TerminalTab& activateHost();
  // Trusts the server's key (the first connection asks).
  void trustPendingKey();
  void closeAllTabs();
  std::size_t tabCount() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The reference client: OpenSSH's ssh with a terminal (-tt), no configuration, the same
// key and server.
std::vector<std::string> sshCommand(const benchsupport::Peer& server);

}  // namespace windowbench
