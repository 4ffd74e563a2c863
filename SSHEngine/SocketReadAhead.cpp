#include "SSHEngine/SocketReadAhead.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

// libssh calls the C library's recv, poll and close through the dynamic linker, and the
// definitions at the end of this file come first in that lookup. Everything that is not the
// read-ahead socket of the calling thread goes on to the kernel as the C library's own
// functions would send it: recvfrom and ppoll (which the C library's recv and poll are
// built on) and the close system call.

namespace sshengine::detail {

struct SocketReadAhead::State {
  int fd = -1;
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kCapacity);
  std::size_t begin = 0;
  std::size_t end = 0;
  int pollsAnswered = 0;

  std::size_t held() const { return end - begin; }
  void forget() {
    fd = -1;
    begin = end = 0;
  }
};

namespace {

thread_local SocketReadAhead::State* tActive = nullptr;

ssize_t kernelRecv(int fd, void* buffer, std::size_t len, int flags) {
  return ::recvfrom(fd, buffer, len, flags, nullptr, nullptr);
}

int kernelPoll(pollfd* fds, nfds_t count, int timeoutMs) {
  if (timeoutMs < 0) return ::ppoll(fds, count, nullptr, nullptr);
  const timespec timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
  return ::ppoll(fds, count, &timeout, nullptr);
}

int kernelClose(int fd) { return static_cast<int>(::syscall(SYS_close, fd)); }

ssize_t readAhead(SocketReadAhead::State& s, void* out, std::size_t len) {
  if (s.held() == 0) {
    const ssize_t n = kernelRecv(s.fd, s.buffer.get(), SocketReadAhead::kCapacity, 0);
    if (n <= 0) return n;
    s.begin = 0;
    s.end = static_cast<std::size_t>(n);
  }
  const std::size_t n = std::min(len, s.held());
  std::memcpy(out, s.buffer.get() + s.begin, n);
  s.begin += n;
  return static_cast<ssize_t>(n);
}

// Held bytes make the socket readable at once. The other descriptors are asked about with
// a poll that does not wait, once in kPollsPerSystemPoll calls: they are answered a few
// packets later, never starved.
int pollWithHeld(SocketReadAhead::State& s, pollfd* fds, nfds_t count, pollfd& mine) {
  int ready = -1;
  if (++s.pollsAnswered >= SocketReadAhead::kPollsPerSystemPoll) {
    s.pollsAnswered = 0;
    ready = kernelPoll(fds, count, 0);
  }
  if (ready < 0) {
    for (nfds_t i = 0; i < count; ++i) fds[i].revents = 0;
    ready = 0;
  }
  if (mine.revents == 0) ++ready;
  mine.revents |= POLLIN;
  return ready;
}

}  // namespace

SocketReadAhead::SocketReadAhead(int fd) : state_(std::make_unique<State>()) {
  state_->fd = fd;
  tActive = state_.get();
}

SocketReadAhead::~SocketReadAhead() {
  if (tActive == state_.get()) tActive = nullptr;
}

std::size_t SocketReadAhead::held() const { return state_->held(); }

}  // namespace sshengine::detail

using sshengine::detail::tActive;

extern "C" {

__attribute__((visibility("default"))) ssize_t recv(int fd, void* buffer, size_t len, int flags) {
  auto* s = tActive;
  if (s && fd == s->fd && flags == 0 && len > 0)
    return sshengine::detail::readAhead(*s, buffer, len);
  return sshengine::detail::kernelRecv(fd, buffer, len, flags);
}

__attribute__((visibility("default"))) int poll(pollfd* fds, nfds_t count, int timeout) {
  auto* s = tActive;
  if (s && s->held() > 0) {
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].fd == s->fd && (fds[i].events & POLLIN)) {
        return sshengine::detail::pollWithHeld(*s, fds, count, fds[i]);
      }
    }
  }
  return sshengine::detail::kernelPoll(fds, count, timeout);
}

__attribute__((visibility("default"))) int close(int fd) {
  if (auto* s = tActive; s && fd == s->fd) s->forget();
  return sshengine::detail::kernelClose(fd);
}

}  // extern "C"
