#include "tests/support/BenchSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace benchsupport {
namespace {

std::filesystem::path peerScript(const std::string& name) {
  const char* src = std::getenv("CORVANTHEL_SOURCE_DIR");
  return std::filesystem::path(src ? src : CORVANTHEL_SOURCE_DIR_DEFAULT) / "tests" / "peers" / (name + ".sh");
}

}  // namespace

double bestSeconds(int runs, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, s);
  }
  return best;
}

void report(const std::string& name, double ours, double reference, const std::string& unit) {
  std::printf("%s: ours %.4g%s, reference %.4g%s, ratio %.3f\n", name.c_str(), ours, unit.c_str(),
              reference, unit.c_str(), reference > 0 ? ours / reference : 0.0);
  std::fflush(stdout);
}

Peer::Peer(const std::string& name) : name_(name) {
  dir_ = std::filesystem::temp_directory_path() / ("corvanthel-bench-" + name + "-" + std::to_string(getpid()));
  const std::string cmd = "bash '" + peerScript(name).string() + "' start '" + dir_.string() + "'";
  if (std::system(cmd.c_str()) != 0) {
    throw std::runtime_error("could not start test server " + name);
  }
}

Peer::~Peer() {
  const std::string cmd = "bash '" + peerScript(name_).string() + "' stop '" + dir_.string() + "'";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "could not stop test server %s\n", name_.c_str());
  }
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string Peer::value(const std::string& file) const {
  std::ifstream in(dir_ / file);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace benchsupport
