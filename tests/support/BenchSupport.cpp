/*
 * Times benchmark work against a reference or a fixed limit, prints one line per result, and runs
 * the helper servers the benchmarks connect to. Timing flushes the disk first and keeps the lowest
 * figure of several runs; results then go through one checked printing routine that throws rather
 * than show a ratio built on a useless number. A server object drives a shell script with start
 * and stop, and keeps its files in a directory named after the process. The host key classes
 * accept any key and store none.
 */
#include "tests/support/BenchSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace benchsupport {
namespace {

// The environment variable wins over the path compiled in, so a moved source tree needs no
// rebuild.
std::filesystem::path peerScript(const std::string& name) {
  const char* src = std::getenv("CORVANTHEL_SOURCE_DIR");
  return std::filesystem::path(src ? src : CORVANTHEL_SOURCE_DIR_DEFAULT) / "tests" / "peers" /
         (name + ".sh");
}

void print(const std::string& name, double ours, const char* against, double other,
           const std::string& unit) {
  // "!(x > 0)" also catches NaN, which a ratio would carry through silently.
  if (!(ours > 0) || !(other > 0) || !std::isfinite(ours) || !std::isfinite(other)) {
    throw std::runtime_error(name + ": a side measured nothing (ours " + std::to_string(ours) +
                             ", " + against + " " + std::to_string(other) + ")");
  }
  // For times, a ratio below 1 means ours was faster: 2 s against 4 s prints 0.500.
  std::printf("%s: ours %.4g%s, %s %.4g%s, ratio %.3f\n", name.c_str(), ours, unit.c_str(), against,
              other, unit.c_str(), ours / other);
  std::fflush(stdout);
}

}  // namespace

void settleDisk() { ::sync(); }

double bestSeconds(int runs, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    settleDisk();
    // The clock starts only after the flush, so the flush is not part of the figure.
    const auto start = std::chrono::steady_clock::now();
    work();
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Interference can only lengthen a run, so the minimum is kept: 1.2, 1.0 and 1.5 give 1.0.
    best = std::min(best, s);
  }
  return best;
}

BestOfEach bestAlternating(int rounds, const std::function<void()>& ours,
                           const std::function<void()>& reference,
                           const std::function<void(Side, int round)>& prepare) {
  BestOfEach best{1e300, 1e300};
  for (int round = 0; round < rounds; ++round) {
    // Runs before bestSeconds() flushes, so whatever the preparation writes is on its way to disk
    // before the clock starts.
    if (prepare) prepare(Side::ours, round);
    best.ours = std::min(best.ours, bestSeconds(1, ours));
    if (prepare) prepare(Side::reference, round);
    best.reference = std::min(best.reference, bestSeconds(1, reference));
  }
  return best;
}

void reportBestAlternating(const std::string& name, int rounds, const std::function<double()>& ours,
                           const std::function<double()>& reference) {
  double bestOurs = 1e300;
  double bestReference = 1e300;
  for (int i = 0; i < rounds; ++i) {
    settleDisk();
    // Here the callable returns its own figure, while bestAlternating() times the call itself.
    bestOurs = std::min(bestOurs, ours());
    settleDisk();
    bestReference = std::min(bestReference, reference());
  }
  report(name, bestOurs, bestReference);
}

void report(const std::string& name, double ours, double reference, const std::string& unit) {
  print(name, ours, "reference", reference, unit);
}

void reportLimit(const std::string& name, double ours, double limit, const std::string& unit) {
  print(name, ours, "limit", limit, unit);
}

double residentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The kernel gives this figure in kB. Dropping the six characters of the label leaves a number
    // that stod reads up to the unit: 204800 kB becomes 200.
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  throw std::runtime_error("no resident set for process " + std::to_string(pid));
}

Peer::Peer(const std::string& name) : name_(name) {
  dir_ = std::filesystem::temp_directory_path() /
         ("corvanthel-bench-" + name + "-" + std::to_string(getpid()));
  const std::string cmd = "bash '" + peerScript(name).string() + "' start '" + dir_.string() + "'";
  // system() waits for the script, so its start command has to return while the server keeps
  // running.
  if (std::system(cmd.c_str()) != 0) {
    throw std::runtime_error("could not start test server " + name);
  }
}

Peer::~Peer() {
  const std::string cmd = "bash '" + peerScript(name_).string() + "' stop '" + dir_.string() + "'";
  if (std::system(cmd.c_str()) != 0) {
    // A destructor must not throw, so a failed stop is only reported and the directory is still
    // removed.
    std::fprintf(stderr, "could not stop test server %s\n", name_.c_str());
  }
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

// Gives the first line without its newline, or an empty string when the file is missing or empty.
std::string Peer::value(const std::string& file) const {
  std::ifstream in(dir_ / file);
  std::string line;
  std::getline(in, line);
  return line;
}

bool TrustAll::askNewKey(const std::string&, int, const std::string&, const std::string&) {
  return true;
}

bool TrustAll::askChangedKey(const std::string&, int, const std::string&, const std::string&,
                             const std::string&, const std::string&) {
  return true;
}

corvanthel::base::Result<std::optional<corvanthel::ssh_engine::KnownHostEntry>, corvanthel::ssh_engine::KnownHostStoreError>
NoStore::lookup(const std::string&, int, const std::string&) {
  // An empty optional is a successful answer meaning no entry is known, as opposed to a lookup
  // error.
  return std::optional<corvanthel::ssh_engine::KnownHostEntry>();
}

corvanthel::base::Status<corvanthel::ssh_engine::KnownHostStoreError> NoStore::save(const corvanthel::ssh_engine::KnownHostEntry&) {
  return corvanthel::base::Done{};
}

corvanthel::base::Status<corvanthel::ssh_engine::KnownHostStoreError> NoStore::replace(const corvanthel::ssh_engine::KnownHostEntry&) {
  return corvanthel::base::Done{};
}

}  // namespace benchsupport
