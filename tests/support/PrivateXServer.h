#pragma once
// A private X server (Xvfb, 1280x800 unless told otherwise) for the life of the object,
// for benchmarks that show real windows.

#include <sys/types.h>

#include <optional>
#include <string>

namespace benchsupport {

// The one screen of a private X server.
struct XScreen {
  int width = 1280;
  int height = 800;
  // The resolution it announces; unset, Xvfb's own (100 dots per inch), from which
  // programs that scale fonts by the physical resolution size their points.
  std::optional<int> dotsPerInch;
};

class PrivateXServer {
 public:
  // Throws when Xvfb is missing or does not start.
  explicit PrivateXServer(const XScreen& screen = {});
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
