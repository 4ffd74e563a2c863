#include "ssh-engine/LocalShell.h"

#include <fcntl.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

extern char** environ;

namespace corvanthel::ssh_engine {
namespace {

constexpr std::size_t kReadSize = 4096;
// The shell's pump writes only what the user typed or pasted, which waits as long as the
// shell takes to read it; the pump's own limit is for replies, of which a shell has none.
constexpr std::size_t kReplyBacklogLimit = 8 << 20;

const char* accountShell() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry ? entry->pw_shell : nullptr;
}

// The application's environment with the terminal type the emulator speaks.
std::vector<std::string> shellEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    if (std::string_view(*e).starts_with("TERM=")) continue;
    env.emplace_back(*e);
  }
  env.push_back(std::string("TERM=") + LocalShell::kTerminalType);
  return env;
}

unsigned short clampDimension(int value) {
  return static_cast<unsigned short>(std::min(value, 65535));
}

// Waits for the shell to end, killing it when it outlives the grace period.
void reap(pid_t pid) {
  const auto giveUp = std::chrono::steady_clock::now() + LocalShell::kExitGrace;
  while (std::chrono::steady_clock::now() < giveUp) {
    const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string chooseShellProgram(const std::optional<std::string>& given, const char* shellVariable,
                               const char* accountShell) {
  if (given && !given->empty()) return *given;
  if (shellVariable && *shellVariable) return shellVariable;
  if (accountShell && *accountShell) return accountShell;
  return "/bin/sh";
}

std::string loginShellName(const std::string& program) {
  const auto slash = program.find_last_of('/');
  return "-" + (slash == std::string::npos ? program : program.substr(slash + 1));
}

base::Result<std::unique_ptr<LocalShell>, SSHEngineError> LocalShell::start(
    const std::optional<std::string>& program, int cols, int rows) {
  const std::string path = chooseShellProgram(program, ::getenv("SHELL"), accountShell());
  const std::string name = loginShellName(path);
  const auto env = shellEnvironment();
  // Everything the child needs is made before the fork: between fork and exec it may
  // only make async-signal-safe calls.
  std::vector<char*> argv = {const_cast<char*>(name.c_str()), nullptr};
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  winsize size{clampDimension(std::max(rows, 0)), clampDimension(std::max(cols, 0)), 0, 0};

  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  if (pid < 0 || master < 0) {
    if (pid > 0) reap(pid);
    return base::fail(SSHEngineError::protocolError("failed to start local shell"));
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);

  auto output = std::make_shared<EventStream<Bytes>>();
  std::unique_ptr<LocalShell> shell(new LocalShell(pid, output));
  LocalShell* self = shell.get();
  DescriptorPump::Handlers handlers{
      [output, hold = shell->hold_](std::span<const std::uint8_t> bytes, DescriptorPump&) {
        output->push(Bytes(bytes.begin(), bytes.end()));
        hold->wait(*output);
      },
      // The pump ends on close and when the terminal is gone (the shell exited); either
      // way the shell is finished off and reaped here, before the shell object is freed
      // (its destructor waits for the pump).
      [self] { self->ended(); }};
  std::lock_guard lock(shell->mutex_);
  shell->pump_ = std::make_unique<DescriptorPump>(base::UniqueFd(master), kReadSize, kReplyBacklogLimit,
                                                  std::move(handlers));
  return shell;
}

LocalShell::LocalShell(pid_t pid, std::shared_ptr<EventStream<Bytes>> output)
    : pid_(pid), output_(std::move(output)) {}

LocalShell::~LocalShell() {
  close();
  std::unique_ptr<DescriptorPump> pump;
  {
    std::lock_guard lock(mutex_);
    pump = std::move(pump_);
  }
  pump.reset();
}

void LocalShell::write(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  if (!closed_ && pump_) pump_->writeTyped(bytes);
}

void LocalShell::resize(int cols, int rows) {
  if (cols <= 0 || rows <= 0) return;
  std::lock_guard lock(mutex_);
  if (closed_ || !pump_) return;
  const winsize size{clampDimension(rows), clampDimension(cols), 0, 0};
  pump_->withDescriptor([&](int fd) { ::ioctl(fd, TIOCSWINSZ, &size); });
}

void LocalShell::close() {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  closed_ = true;
  hold_->release();
  if (pump_) pump_->stop();
}

// On the pump's thread, once the terminal is closed.
void LocalShell::ended() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  output_->end();
  ::kill(pid_, SIGTERM);
  reap(pid_);
}

}  // namespace corvanthel::ssh_engine
