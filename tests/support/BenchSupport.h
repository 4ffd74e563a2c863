#pragma once
// What every benchmark program shares: timing, the one output line and test servers.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace benchsupport {

// Best (lowest) wall time in seconds of `runs` calls of `work`.
double bestSeconds(int runs, const std::function<void()>& work);

// Prints "NAME: ours X, reference Y, ratio R" with R = ours / reference.
void report(const std::string& name, double ours, double reference, const std::string& unit = "s");

// Starts a test server from tests/peers for the life of the object.
class Peer {
 public:
  explicit Peer(const std::string& name);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  const std::filesystem::path& dir() const { return dir_; }
  std::string value(const std::string& file) const;

 private:
  std::string name_;
  std::filesystem::path dir_;
};

}  // namespace benchsupport
