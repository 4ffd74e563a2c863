/*
 * Starts Xvfb on a display number the server picks itself and learns that number through a pipe.
 * The constructor blocks until the number arrives or the pipe closes, so a constructed object has
 * a display to connect to; the destructor stops the server.
 */
#include "tests/support/PrivateXServer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace benchsupport {

PrivateXServer::PrivateXServer(const XScreen& screen) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  const std::string fd = std::to_string(fds[1]);
  const std::string size =
      std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24";
  std::vector<std::string> args = {"Xvfb", "-displayfd", fd,    "-screen", "0",
                                   size,   "-nolisten",  "tcp", "-noreset"};
  if (screen.dotsPerInch) args.insert(args.end(), {"-dpi", std::to_string(*screen.dotsPerInch)});
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must stay unchanged until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  const int status = posix_spawnp(&pid_, "Xvfb", &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  // While this process held the write end, the read below would never see end of file if Xvfb
  // exited without writing.
  close(fds[1]);
  if (status != 0) {
    close(fds[0]);
    throw std::runtime_error("Xvfb is missing (install the Debian package 'xvfb')");
  }
  // Xvfb writes the display number it took once it accepts clients.
  char buf[32] = {};
  const ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  // The destructor does not run when a constructor throws, so the child is stopped and reaped
  // here.
  if (n <= 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("Xvfb did not start");
  }
  std::size_t length = std::strlen(buf);
  // Output of "99" and a newline becomes ":99".
  if (length > 0 && buf[length - 1] == '\n') --length;
  display_ = ":" + std::string(buf, length);
}

PrivateXServer::~PrivateXServer() {
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

}  // namespace benchsupport
