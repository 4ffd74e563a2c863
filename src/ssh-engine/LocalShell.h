#pragma once
// The user's own shell on a new pseudo-terminal, for a local terminal tab: its output as a
// stream, typing and window size passed in, and the process ended and reaped on close.

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "ssh-engine/DescriptorPump.h"
#include "ssh-engine/EventStream.h"
#include "ssh-engine/OutputHold.h"
#include "ssh-engine/SSHEngineError.h"
#include "base/Result.h"

namespace corvanthel::ssh_engine {

// The program a local shell runs: `given` if there is one, else `shellVariable` ($SHELL),
// else `accountShell` (the passwd entry), else /bin/sh. Empty texts count as absent.
std::string chooseShellProgram(const std::optional<std::string>& given, const char* shellVariable,
                               const char* accountShell);
// The name a program is started under to make it a login shell: "-" and its last
// path component ("/bin/bash" runs as "-bash").
std::string loginShellName(const std::string& program);

class LocalShell {
 public:
  static constexpr const char* kTerminalType = "xterm-256color";
  // How long a shell that ignores the hang-up and SIGTERM is given before it is killed.
  static constexpr std::chrono::seconds kExitGrace{2};

  // Starts the shell (see chooseShellProgram) with the window size given, columns first.
  // A program that cannot be run gives a shell whose output simply ends.
  static base::Result<std::unique_ptr<LocalShell>, SSHEngineError> start(
      const std::optional<std::string>& program, int cols, int rows);
  // Closes the shell and waits until its process has been reaped.
  ~LocalShell();
  LocalShell(const LocalShell&) = delete;
  LocalShell& operator=(const LocalShell&) = delete;

  std::shared_ptr<EventStream<Bytes>> output() const { return output_; }
  pid_t pid() const { return pid_; }

  // These return at once and do nothing once the shell is closed.
  void write(std::span<const std::uint8_t> bytes);
  void resize(int cols, int rows);  // ignored when either is 0 or less; clamped to 65535
  // Ends the shell: the output stream ends, the terminal is closed, the shell gets
  // SIGTERM (once) and is reaped.
  void close();

 private:
  LocalShell(pid_t pid, std::shared_ptr<EventStream<Bytes>> output);
  void ended();

  const pid_t pid_;
  const std::shared_ptr<EventStream<Bytes>> output_;
  const std::shared_ptr<OutputHold> hold_ = OutputHold::create();
  std::mutex mutex_;
  bool closed_ = false;
  std::unique_ptr<DescriptorPump> pump_;  // set once by start
};

}  // namespace corvanthel::ssh_engine
