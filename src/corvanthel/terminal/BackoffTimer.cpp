#include "corvanthel/terminal/BackoffTimer.h"

namespace corvanthel::terminal {

QtBackoffTimer::QtBackoffTimer() {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    if (auto done = std::exchange(done_, nullptr)) done();
  });
}

void QtBackoffTimer::start(int seconds, std::function<void()> done) {
  done_ = std::move(done);
  timer_.start(seconds * 1000);
}

void QtBackoffTimer::cancel() {
  timer_.stop();
  done_ = nullptr;
}

}  // namespace corvanthel::terminal
