/*
 * Moves bytes from a descriptor to the owner's event loop through a shared batch store. The thread
 * reads and appends, and queues deliver() only when a chunk starts a new batch; deliver() then
 * emits whatever has gathered. The thread sleeps in poll when there is no input and in waitForRoom
 * when too much is waiting.
 */
#include "terminal-view/demo/OutputReader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace terminaldemo {

using corvanthel::terminal_view::OutputBatches;

OutputReader::OutputReader(int fd, QObject* parent)
    : QObject(parent),
      fd_(fd),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      thread_([this] { run(); }) {}

OutputReader::~OutputReader() {
  // The thread may be blocked on batch room or in poll, so both are released before the join.
  batches_.stop();
  ::eventfd_write(wake_.get(), 1);
  thread_.join();
}

void OutputReader::run() {
  std::vector<char> buffer(kReadSize);
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n > 0) {
      const auto kept = batches_.keep(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      if (kept == OutputBatches::Kept::startsBatch)
        QMetaObject::invokeMethod(this, &OutputReader::deliver, Qt::QueuedConnection);
      if (!batches_.waitForRoom()) return;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!waitForInput()) return;
    } else {
      // End of file, or EIO once the other side has closed: after the batch posted
      // before, whatever is left, then the end.
      QMetaObject::invokeMethod(
          this,
          [this] {
            deliver();
            emit ended();
          },
          Qt::QueuedConnection);
      return;
    }
  }
}

// False once the reader is stopping.
bool OutputReader::waitForInput() {
  pollfd fds[] = {{fd_, POLLIN, 0}, {wake_.get(), POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
  }
  // Nothing reads the eventfd, so once signalled it stays readable and a poll begun later also
  // returns at once.
  return (fds[1].revents & POLLIN) == 0;
}

void OutputReader::deliver() {
  const std::string batch = batches_.take();
  // The batch can be empty at the end, when an earlier queued call already took everything.
  if (!batch.empty()) emit output(batch);
}

}  // namespace terminaldemo
