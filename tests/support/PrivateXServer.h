#pragma once
// A private X server (Xvfb, 1280x800) for the life of the object, for benchmarks that
// show real windows.

#include <sys/types.h>

#include <string>

namespace benchsupport {

class PrivateXServer {
 public:
  // Throws when Xvfb is missing or does not start.
  PrivateXServer();
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  // ":N", for DISPLAY.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace benchsupport
