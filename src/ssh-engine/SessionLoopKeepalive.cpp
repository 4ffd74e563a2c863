// Liveness: keepalives sent while the server is quiet, and the end of one that stays silent.
#include "ssh-engine/SessionLoop.h"

#include <libssh/server.h>  // ssh_send_keepalive, which the library declares with its server calls

namespace corvanthel::ssh_engine::detail {

std::chrono::steady_clock::time_point SessionLoop::nextProbe() const {
  return quietSince_ + liveness_.interval * (probes_ + 1);
}

// Any byte from the server shows it is there, the answer to a keepalive among them.
void SessionLoop::checkLiveness() {
  const auto now = std::chrono::steady_clock::now();
  if (received_.in_bytes != heard_) {
    heard_ = received_.in_bytes;
    quietSince_ = now;
    probes_ = 0;
    return;
  }
  if (now < nextProbe()) return;
  if (probes_ >= liveness_.unanswered) {
    silent_ = true;
    return;
  }
  probe();
  ++probes_;
}

// The library keeps one global request at a time and leaves the answered one in place
// until the next call: the first call clears an answered keepalive, the second sends a new
// one. While one is still unanswered neither sends anything, and the count goes on; so
// does it while a forwarding's request waits for its answer, which asks the same.
void SessionLoop::probe() {
  if (!globals_.empty()) return;
  ssh_send_keepalive(session_.get());
  ssh_send_keepalive(session_.get());
  probeUnsettled_ = true;
}

}  // namespace corvanthel::ssh_engine::detail
