/*
 * Carries bytes from the descriptor to Qt signals through one shared buffer. run() waits for room,
 * reads and keeps, polling only when a read finds nothing; deliver(), queued to the object's
 * thread, swaps the buffer out and lets the reader go on.
 */
#include "terminal-view/demo/OutputReader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace terminaldemo {

OutputReader::OutputReader(int fd, QObject* parent)
    : QObject(parent),
      fd_(fd),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      thread_([this] { run(); }) {}

OutputReader::~OutputReader() {
  {
    // Changed under the mutex so waitForRoom() cannot test the old value and then miss the
    // notification. The eventfd ends the other wait, in poll().
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  room_.notify_all();
  ::eventfd_write(wake_.get(), 1);
  thread_.join();
}

void OutputReader::run() {
  std::vector<char> buffer(kReadSize);
  while (waitForRoom()) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n > 0) {
      keep(buffer.data(), static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!waitForInput()) return;
    } else {
      finish();  // end of file, or EIO once the other side has closed
      return;
    }
  }
}

// False once the reader is stopping.
bool OutputReader::waitForRoom() {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [this] { return stopping_ || unread_.size() < kUnreadLimit; });
  return !stopping_;
}

// False once the reader is stopping.
bool OutputReader::waitForInput() {
  pollfd fds[] = {{fd_, POLLIN, 0}, {wake_.get(), POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
  }
  // A hangup or error on fd_ also returns true, so the next read() reports it.
  return (fds[1].revents & POLLIN) == 0;
}

void OutputReader::keep(const char* bytes, std::size_t size) {
  std::lock_guard lock(mutex_);
  unread_.append(bytes, static_cast<qsizetype>(size));
  postDelivery();
}

void OutputReader::finish() {
  std::lock_guard lock(mutex_);
  atEnd_ = true;
  postDelivery();
}

void OutputReader::postDelivery() {
  // Bytes kept while a delivery is pending join its batch.
  if (std::exchange(deliveryPosted_, true)) return;
  QMetaObject::invokeMethod(this, &OutputReader::deliver, Qt::QueuedConnection);
}

void OutputReader::deliver() {
  QByteArray batch;
  bool end = false;
  {
    std::lock_guard lock(mutex_);
    batch.swap(unread_);
    deliveryPosted_ = false;
    // Taken with the last bytes under one lock, so ended() follows them.
    end = atEnd_ && !std::exchange(endReported_, true);
  }
  room_.notify_one();
  if (!batch.isEmpty()) emit output(batch);
  if (end) emit ended();
}

}  // namespace terminaldemo
