#pragma once
// What every benchmark program shares: timing, the one output line and test servers.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "ssh-engine/HostKeyVerifier.h"

namespace benchsupport {

// Writes back everything the machine's files hold for the disk. The benchmarks' files are
// gigabytes on a real disk: what one run leaves to write back would otherwise land on
// whichever run follows, ours or the reference. Untimed, before every timed run.
void settleDisk();

// Best (lowest) wall time in seconds of `runs` calls of `work`, each after settleDisk().
double bestSeconds(int runs, const std::function<void()>& work);

// Whose run a benchmark prepares for.
enum class Side { ours, reference };

// The lowest time of each side.
struct BestOfEach {
  double ours;
  double reference;
};

// Times `ours` and `reference` in turn, ours first, `rounds` times each, as bestSeconds(1)
// does: taking turns, a change in the machine's load meets both sides alike. `prepare`,
// when given, runs untimed before each run, told the side and the round (from 0).
BestOfEach bestAlternating(int rounds, const std::function<void()>& ours,
                           const std::function<void()>& reference,
                           const std::function<void(Side, int round)>& prepare = {});

// Prints "NAME: ours X, reference Y, ratio R" with R = ours / reference. A side that
// measured nothing (zero, negative or not a number) is a failed benchmark: nothing is
// printed and std::runtime_error is thrown.
void report(const std::string& name, double ours, double reference, const std::string& unit = "s");

// Runs `ours` and `reference` in turn, `rounds` times each (each after settleDisk()), and
// reports the lowest figure of each side: taking turns, a change in the machine's load
// meets both sides alike.
void reportBestAlternating(const std::string& name, int rounds, const std::function<double()>& ours,
                           const std::function<double()>& reference);

// Prints "NAME: ours X, limit Y, ratio R" for a figure held against a fixed limit rather
// than against a measured reference; fails as report() does.
void reportLimit(const std::string& name, double ours, double limit, const std::string& unit);

// The resident set of a process (its VmRSS) in MiB; throws when it cannot be read.
double residentMiB(pid_t pid);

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

// The SSH benchmarks reach only their own test servers: every host key is trusted at
// once, and nothing is remembered between connections.
class TrustAll final : public corvanthel::ssh_engine::HostKeyPrompt {
 public:
  bool askNewKey(const std::string& hostname, int port, const std::string& keyType,
                 const std::string& fingerprint) override;
  bool askChangedKey(const std::string& hostname, int port, const std::string& keyType,
                     const std::string& fingerprint, const std::string& previous,
                     const std::string& firstSeen) override;
};

class NoStore final : public corvanthel::ssh_engine::KnownHostStore {
 public:
  corvanthel::base::Result<std::optional<corvanthel::ssh_engine::KnownHostEntry>, corvanthel::ssh_engine::KnownHostStoreError> lookup(
      const std::string& hostname, int port, const std::string& keyType) override;
  corvanthel::base::Status<corvanthel::ssh_engine::KnownHostStoreError> save(
      const corvanthel::ssh_engine::KnownHostEntry& entry) override;
  corvanthel::base::Status<corvanthel::ssh_engine::KnownHostStoreError> replace(
      const corvanthel::ssh_engine::KnownHostEntry& entry) override;
};

}  // namespace benchsupport
