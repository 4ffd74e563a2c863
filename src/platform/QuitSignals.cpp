#include "platform/QuitSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

namespace corvanthel::platform {

namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};

// A signal handler reaches no object: the write end of the one watcher's pipe is the
// only thing it reads, set while that watcher lives.
std::atomic<int> handlerFd{-1};

void onQuitSignal(int signal) {
  const int saved = errno;
  const int fd = handlerFd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const unsigned char number = static_cast<unsigned char>(signal);
    // The pipe is non-blocking: when it is full, reports are already waiting.
    [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
  }
  errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(std::chrono::milliseconds limit, QObject* parent)
    : QObject(parent), limit_(limit) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  readFd_ = fds[0];
  writeFd_ = fds[1];
  int expected = -1;
  if (!handlerFd.compare_exchange_strong(expected, writeFd_)) return;  // another watcher
  notifier_ = std::make_unique<QSocketNotifier>(readFd_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::drain);
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls go on: the event loop hears of the signal through the pipe.
  action.sa_flags = SA_RESTART;
  watching_ = true;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    watching_ = ::sigaction(kSignals[i], &action, &previous_[i]) == 0 && watching_;
  }
}

QuitSignals::~QuitSignals() {
  if (handlerFd.load() == writeFd_ && writeFd_ >= 0) {
    for (std::size_t i = 0; i < kSignals.size(); ++i)
      ::sigaction(kSignals[i], &previous_[i], nullptr);
    handlerFd.store(-1);
  }
  notifier_.reset();
  if (readFd_ >= 0) ::close(readFd_);
  if (writeFd_ >= 0) ::close(writeFd_);
}

void QuitSignals::drain() {
  unsigned char number = 0;
  while (::read(readFd_, &number, 1) == 1) {
    armLimit(number);
    emit quitRequested(number);
  }
}

// A quit that hangs (a connection that does not close, a disk that does not answer) must
// not keep a logout waiting: a detached thread ends the process after the limit. It
// holds nothing of this object, which is gone by then.
void QuitSignals::armLimit(int signal) {
  if (limitArmed_) return;
  limitArmed_ = true;
  const int status = 128 + signal;
  std::thread([limit = limit_, status] {
    std::this_thread::sleep_for(limit);
    std::_Exit(status);
  }).detach();
}

}  // namespace corvanthel::platform
