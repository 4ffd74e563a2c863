#pragma once
// The wait of a tab's automatic reconnect, behind an interface so tests can step through
// the back-off without sleeping.

#include <QTimer>
#include <functional>
#include <memory>

namespace corvanthel::terminal {

class BackoffTimer {
 public:
  virtual ~BackoffTimer() = default;
  // Calls `done` once after `seconds` on the UI thread, replacing a wait in progress.
  virtual void start(int seconds, std::function<void()> done) = 0;
  virtual void cancel() = 0;
};

class QtBackoffTimer : public BackoffTimer {
 public:
  QtBackoffTimer();
  void start(int seconds, std::function<void()> done) override;
  void cancel() override;

 private:
  QTimer timer_;
  std::function<void()> done_;
};

using BackoffTimerFactory = std::function<std::unique_ptr<BackoffTimer>()>;

}  // namespace corvanthel::terminal
