#pragma once
// The application binary under a benchmark, driven as a person would: a vault prepared
// beforehand where the program looks for it, the program started in a private desktop
// with its terminal log lines enabled, the password typed into its window, hosts
// activated with the mouse in the sidebar and tabs closed with the keyboard (its terminal
// and queue log lines say when a shell showed and when a copy ended). Also the
// OpenSSH client command the terminal benchmarks hold it against.

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corvanthel/bench/DesktopBench.h"
#include "tests/support/BenchSupport.h"
#include "vault-store/VaultDatabase.h"

namespace corvanthel::bench {

using corvanthel::bench::Clock;

inline constexpr const char* kPassword = "bench master password";
// The terminal font both sides of a terminal benchmark draw with.
inline constexpr const char* kTerminalFont = "DejaVu Sans Mono";
inline constexpr int kTerminalFontSize = 13;

// The built application binary.
std::string appPath();

// Where the application keeps its vault under `home`.
std::filesystem::path supportFolder(const std::filesystem::path& home);

// A new vault with kPassword in supportFolder(home), open for filling.
std::shared_ptr<vault_store::VaultDatabase> makeVault(const std::filesystem::path& home);

// The test server as the vault's one saved SSH host "bench" (127.0.0.1, in a vault
// "Bench"): key login with the server's client key, the server's host keys already
// trusted (no question at connect), `initialCommands` typed after login.
void addSshHost(vault_store::VaultDatabase& db, const benchsupport::Peer& server,
                const std::string& initialCommands);

// What the application's terminals draw with and keep, as its settings name them.
struct TerminalPrefs {
  std::string font = kTerminalFont;
  int points = kTerminalFontSize;
  std::optional<int> scrollbackLines;  // unset: the application's default
};

// Settings in `home` that make the application's terminals follow `prefs`.
void useTerminalPrefs(const std::filesystem::path& home, const TerminalPrefs& prefs);
// The same with kTerminalFont at kTerminalFontSize.
void useTerminalFont(const std::filesystem::path& home);

// OpenSSH's client with a terminal (-tt), no configuration, the same key, and the
// server's host keys checked against the server's known_hosts (StrictHostKeyChecking).
std::vector<std::string> sshCommand(const benchsupport::Peer& server);

// A window's outer size in pixels.
struct WindowSize {
  int width = 0;
  int height = 0;
};

// The application running over `home` until the object goes away, its standard error
// read line by line as it arrives. `extraEnvironment` ("NAME=value") adds to what
// Environment gives it (SHELL, for the shell of its local terminals).
class RunningApp {
 public:
  RunningApp(const std::filesystem::path& home, const corvanthel::bench::XServer& x,
             corvanthel::bench::SessionBus& bus,
             const std::vector<std::string>& extraEnvironment = {});
  ~RunningApp();
  RunningApp(const RunningApp&) = delete;
  RunningApp& operator=(const RunningApp&) = delete;

  pid_t pid() const { return program_->pid(); }
  bool running() { return program_->running(); }
  // The program's top-level window (waits for it to show).
  const std::string& window();

  // Types the password into the lock screen and waits until the vault is open and the
  // unlock's work (its day's backup) is done; throws after a minute.
  void unlock();

  // Presses the mouse once on the sidebar's host row: the first half of a double click,
  // the second of which (activateHost) is the activation. The row is found by its place
  // in a window of the size the program opens with.
  void pressHostRow();
  void activateHost();
  // Ctrl+Shift+T: opens a local terminal tab running $SHELL.
  void openLocalTerminal();
  // Ctrl+Shift+W: closes the terminal tab shown.
  void closeTab();

  // The window's size as the X server has it, and a new one (there is no window manager
  // on the private server: the window takes the size it is given, above its minimum).
  WindowSize windowSize();
  void resizeWindow(const WindowSize& size);

  // The arrival time of the first "first session output" line of a terminal after those
  // already taken; throws when none arrives within `limit`.
  Clock::time_point nextFirstOutput(Clock::duration limit);
  // The same for the editor's "text shown in the view" line, and for its "text complete
  // in the view" line (a long text goes in by pieces after its first paint).
  Clock::time_point nextTextShown(Clock::duration limit);
  Clock::time_point nextTextComplete(Clock::duration limit);

  // Runs xdotool with `arguments` on the program's X server.
  void xdotool(const std::string& arguments) const;
  // The same for the line a file-manager tab writes when its queue has run dry.
  Clock::time_point nextQueueDry(Clock::duration limit);

 private:
  void readLines(int fd);

  const corvanthel::bench::XServer& x_;
  std::filesystem::path support_;
  std::unique_ptr<corvanthel::bench::Environment> env_;
  std::unique_ptr<corvanthel::bench::Program> program_;
  std::string window_;

  std::mutex mutex_;
  std::condition_variable arrived_;
  struct Arrivals {
    std::vector<Clock::time_point> times;
    std::size_t taken = 0;
  };
  Clock::time_point next(Arrivals& arrivals, Clock::duration limit, const std::string& missing);

  Arrivals firstOutputs_;
  Arrivals queueDry_;
  Arrivals textsShown_;
  Arrivals textsComplete_;
  bool stopping_ = false;
  int readFd_ = -1;
  std::thread reader_;
};

// True once the program holds the vault database of `support` open and has written the
// day's backup that an unlock starts.
bool holdsUnlockedVault(pid_t pid, const std::filesystem::path& support);

}  // namespace corvanthel::bench
