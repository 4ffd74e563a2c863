#pragma once
// What the benchmarks that run whole programs share: a private session bus and a fresh
// home beside the private X server, programs started in that environment, xdotool to act
// on their windows as a person would, and what /proc says about their memory.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/PrivateXServer.h"

namespace corvanthel::bench {

using Clock = std::chrono::steady_clock;
using XServer = benchsupport::PrivateXServer;

// Everything a shell command prints; throws when it cannot run or fails.
std::string outputOf(const std::string& command);

// The figures of single runs for a benchmark's log line: each after a space, with
// `decimals` digits after the point.
std::string runFigures(const std::vector<double>& seconds, int decimals);

// True once `condition` holds, polled every 20 ms; false when `limit` passes first.
bool waitFor(const std::function<bool()>& condition, Clock::duration limit);

// A private D-Bus session bus for the life of the object, so that each program's
// session-bus work (its watches, its single-instance service) runs as on a desktop.
class SessionBus {
 public:
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// A fresh home folder for one program, removed when the object goes away.
class Home {
 public:
  explicit Home(const std::string& name);
  ~Home();
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// What a program sees: a home of its own, the private X server and session bus, nothing
// of the caller's desktop, and `extra` entries ("NAME=value").
class Environment {
 public:
  Environment(const std::filesystem::path& home, const XServer& x, const SessionBus& bus,
              const std::vector<std::string>& extra = {});
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  char** pointers() { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

// A program started for one measurement and stopped (SIGTERM, then SIGKILL) when the
// object goes away. Its input and output are /dev/null, except its standard error when
// `stderrFd` is given (the descriptor is left open for the caller to close).
class Program {
 public:
  Program(const std::vector<std::string>& args, Environment& env, int stderrFd = -1);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  pid_t pid() const { return pid_; }
  // False once the program has ended (it is then reaped).
  bool running();

 private:
  pid_t pid_;
  bool ended_ = false;
};

// Throws, naming the package, when xdotool is not installed.
void requireXdotool();

// Runs xdotool on the X server with `arguments`; returns what it prints.
std::string xdotool(const XServer& x, const std::string& arguments);

// The program's visible top-level window, as xdotool finds it by process; throws when
// the program shows none within 30 s.
std::string visibleWindowOf(const std::string& name, pid_t pid, const XServer& x);

std::string windowName(const XServer& x, const std::string& window);

// The resident set of a process and all its descendants, in MiB.
double treeResidentMiB(pid_t pid);

// Writes the X server's whole screen to `png` (ImageMagick's import).
void screenshot(const XServer& x, const std::filesystem::path& png);

}  // namespace corvanthel::bench
