/*
 * Runs one thread that polls the descriptor together with an eventfd, hands what it reads to the
 * data handler and sends queued segments in order. Other threads change the queue or the stop flag
 * under the mutex, then write the eventfd so that the poll returns and the loop looks at them
 * again. A stop, an overflow, or the end or failure of the descriptor ends the loop. The thread
 * then closes the descriptor, drops what is still queued and calls ended.
 */
#include "ssh-engine/DescriptorPump.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace corvanthel::ssh_engine {
namespace {

// A socket write must never raise SIGPIPE; a terminal has no such flag and none to raise.
ssize_t writeSome(int fd, const std::uint8_t* data, std::size_t size) {
  const auto n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  // send refuses a terminal with ENOTSOCK. The plain write does not block either, because the
  // constructor made the descriptor non-blocking.
  if (n < 0 && errno == ENOTSOCK) return ::write(fd, data, size);
  return n;
}

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

DescriptorPump::DescriptorPump(base::UniqueFd fd, std::size_t readSize, std::size_t backlogLimit,
                               Handlers handlers)
    : readSize_(readSize),
      backlogLimit_(backlogLimit),
      handlers_(std::move(handlers)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      fd_(std::move(fd)) {
  const int flags = ::fcntl(fd_.get(), F_GETFL);
  ::fcntl(fd_.get(), F_SETFL, flags | O_NONBLOCK);
  thread_ = std::thread([this] { run(); });
}

// Must not run on the pump's own thread, for instance from a handler, since a thread cannot join
// itself.
DescriptorPump::~DescriptorPump() {
  stop();
  if (thread_.joinable()) thread_.join();
}

void DescriptorPump::write(std::span<const std::uint8_t> bytes) { queue(bytes, true); }

void DescriptorPump::writeTyped(std::span<const std::uint8_t> bytes) { queue(bytes, false); }

void DescriptorPump::queue(std::span<const std::uint8_t> bytes, bool counted) {
  if (bytes.empty()) return;
  {
    std::lock_guard lock(mutex_);
    if (!fd_.valid() || stopRequested_) return;
    pending_.push_back({Bytes(bytes.begin(), bytes.end()), 0, counted});
    if (counted) countedBytes_ += bytes.size();
    // Only replies count, and exactly the limit is still allowed. With a limit of 100, waiting
    // replies of 60 and 40 bytes pass, and one more byte ends the pump.
    if (countedBytes_ > backlogLimit_) overflowed_ = true;
  }
  wake();
}

bool DescriptorPump::withDescriptor(const std::function<void(int fd)>& step) {
  // The lock is held while `step` runs, so the descriptor cannot be closed under it. `step` must
  // not call write or stop on this pump, which take the same mutex.
  std::lock_guard lock(mutex_);
  if (!fd_.valid() || stopRequested_) return false;
  step(fd_.get());
  return true;
}

void DescriptorPump::stop() {
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
  }
  wake();
}

void DescriptorPump::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
}

// Writes what the descriptor takes now; false when the descriptor failed.
bool DescriptorPump::flush(int fd) {
  std::lock_guard lock(mutex_);
  while (!pending_.empty()) {
    Segment& front = pending_.front();
    const auto n = writeSome(fd, front.bytes.data() + front.sent, front.bytes.size() - front.sent);
    if (n < 0) return wouldBlock(errno);
    front.sent += static_cast<std::size_t>(n);
    if (front.sent < front.bytes.size()) continue;
    // A reply is uncounted only once it is wholly sent: with 99 of 100 bytes gone it still counts
    // as 100.
    if (front.counted) countedBytes_ -= front.bytes.size();
    pending_.pop_front();
  }
  return true;
}

void DescriptorPump::run() {
  // Read without the lock because only this thread closes fd_, after the loop.
  const int fd = fd_.get();
  std::vector<std::uint8_t> buffer(readSize_);
  for (;;) {
    bool wantWrite = false;
    {
      std::lock_guard lock(mutex_);
      if (stopRequested_ || overflowed_) break;
      // POLLOUT is asked for only while something waits; otherwise a writable descriptor would
      // wake the poll at once, again and again.
      wantWrite = !pending_.empty();
    }
    pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0},
                     {wake_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) {
      std::uint64_t count;
      [[maybe_unused]] auto n = ::read(wake_.get(), &count, sizeof count);
    }
    if ((fds[0].revents & POLLOUT) && !flush(fd)) break;
    // Hang-ups and errors also lead to a read, which delivers data still buffered before it
    // reports the end.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const auto n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0 && wouldBlock(errno)) continue;
      if (n <= 0) break;
      // Called without the mutex, so the handler can queue replies on the pump.
      handlers_.data(std::span(buffer.data(), static_cast<std::size_t>(n)), *this);
    }
  }
  {
    // Closing under the lock keeps withDescriptor from using a number the system may already have
    // given to another file.
    std::lock_guard lock(mutex_);
    fd_.reset();
    pending_.clear();
    countedBytes_ = 0;
  }
  if (handlers_.ended) handlers_.ended();
}

}  // namespace corvanthel::ssh_engine
