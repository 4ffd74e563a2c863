#include "ssh-engine/LingeringSockets.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace corvanthel::ssh_engine {
namespace {

// Reads until nothing is left; true once the peer has closed or the socket failed.
bool drainEnded(int fd) {
  std::uint8_t buffer[16 * 1024];
  for (;;) {
    const auto n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
  }
}

// Whether the peer has taken everything sent on the socket (for TCP: acknowledged it,
// the end included). A socket that cannot say is taken as done.
bool allTaken(int fd) {
  int queued = 0;
  return ::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued == 0;
}

}  // namespace

void LingeringSockets::add(base::UniqueFd fd) {
  if (!fd.valid()) return;
  ::shutdown(fd.get(), SHUT_WR);
  const auto now = Clock::now();
  Kept k{std::move(fd), now + limit_};
  if (done(k, now)) return;
  if (kept_.empty()) nextCheck_ = now + kCheckInterval;
  kept_.push_back(std::move(k));
}

void LingeringSockets::serve() {
  if (kept_.empty()) return;
  const auto now = Clock::now();
  if (now < nextCheck_) return;
  nextCheck_ = now + kCheckInterval;
  std::erase_if(kept_, [&](const Kept& k) { return done(k, now); });
}

std::optional<LingeringSockets::Clock::time_point> LingeringSockets::nextCheck() const {
  if (kept_.empty()) return std::nullopt;
  return nextCheck_;
}

// Looked at before the socket is read: once everything sent has been taken, a reset
// provoked by bytes arriving after the last read costs the peer nothing.
bool LingeringSockets::done(const Kept& k, Clock::time_point now) {
  const bool taken = allTaken(k.fd.get());
  if (drainEnded(k.fd.get())) return true;
  return taken || now >= k.deadline;
}

}  // namespace corvanthel::ssh_engine
