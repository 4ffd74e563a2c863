#pragma once
// Whether the vault is locked, for the connection work that would read it. While it is,
// nothing reads the vault: trust-store lookups and the forwardings' reconnects wait here
// for the unlock. Shared by every connection of the run; safe from any thread.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace corvanthel::host_routing {

class VaultLockGate {
 public:
  void setLocked(bool locked);
  bool locked() const;
  // Ends every wait for good (the application is quitting); later waits fail at once.
  void close();
  // Waits until the vault is unlocked; false when `stopped` says so or the gate closed
  // first.
  bool waitUnlocked(const std::function<bool()>& stopped = {}) const;
  // The waits under way.
  std::size_t waiting() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool locked_ = false;
  bool closed_ = false;
  mutable std::size_t waiting_ = 0;
};

}  // namespace corvanthel::host_routing
