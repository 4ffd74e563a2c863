#pragma once
// What a forwarding waits on before it reconnects: its own stop and the back-off timer
// (which tests replace).

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace corvanthel::forwarding {

// Raised once, when a host's forwarding is stopped; waits end early on it.
class StopSignal {
 public:
  void raise();
  bool raised() const;
  // Waits up to `limit`; true when the signal was raised meanwhile (or before).
  bool waitFor(std::chrono::milliseconds limit) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool raised_ = false;
};

// The wait before a reconnect attempt.
class ReconnectTimer {
 public:
  virtual ~ReconnectTimer() = default;
  // Waits `delay`, or less when `stop` is raised meanwhile.
  virtual void wait(std::chrono::seconds delay, const StopSignal& stop) = 0;
};

class SystemReconnectTimer : public ReconnectTimer {
 public:
  void wait(std::chrono::seconds delay, const StopSignal& stop) override;
};

}  // namespace corvanthel::forwarding
