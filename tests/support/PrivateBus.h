#pragma once
// A private D-Bus session bus for one test: its own dbus-daemon, started in the
// constructor and stopped (by its process id) in the destructor, so that signals one
// test sends never reach another test running at the same time.

#include <string>
#include <sys/types.h>

namespace testsupport {

class PrivateBus {
 public:
  PrivateBus();  // fails the test (throws) with what to install when dbus-daemon is missing
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }
  // Sends a signal with dbus-send; true when dbus-send succeeded.
  bool sendSignal(const std::string& path, const std::string& member,
                  const std::string& argument) const;

 private:
  std::string address_;
  pid_t pid_ = -1;
};

}  // namespace testsupport
