/*
 * Runs a separate dbus-daemon for the life of an object, by way of shell commands. The constructor
 * keeps the address and process id the daemon prints; sendSignal uses the first and the destructor
 * the second.
 */
#include "tests/support/PrivateBus.h"

#include "tests/support/PeerInfo.h"

#include <csignal>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace testsupport {

PrivateBus::PrivateBus() {
  if (runCommand("command -v dbus-daemon >/dev/null && command -v dbus-send >/dev/null").status != 0) {
    throw std::runtime_error("dbus-daemon or dbus-send is missing: install the Debian packages "
                             "'dbus' and 'dbus-bin' (scripts/install-deps.sh does)");
  }
  // With --fork the command returns while the daemon lives on, so its process id has to be read
  // from the output: address first, then id.
  const auto started =
      runCommand("dbus-daemon --session --fork --print-address=1 --print-pid=1 </dev/null");
  std::istringstream lines(started.output);
  std::string pid;
  if (started.status != 0 || !std::getline(lines, address_) || !std::getline(lines, pid)) {
    throw std::runtime_error("dbus-daemon did not start: " + started.output);
  }
  pid_ = static_cast<pid_t>(std::stol(pid));
}

PrivateBus::~PrivateBus() {
  // kill with -1 would signal every process the user is permitted to signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
  }
}

bool PrivateBus::sendSignal(const std::string& path, const std::string& member,
                            const std::string& argument) const {
  return runCommand("dbus-send --bus='" + address_ + "' --type=signal " + path + " " + member +
                    " " + argument)
             .status == 0;
}

}  // namespace testsupport
