// Channel data both ways, between the server and the shell, the clients and the local sockets.
#include "ssh-engine/SessionLoop.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "ssh-engine/SessionLoopDetail.h"

namespace corvanthel::ssh_engine::detail {

template <class Move>
void SessionLoop::moveWithinAllowance(Channel& c, Move move) {
  if (interactive(c.kind)) {
    move(SIZE_MAX);
  } else {
    bulk_.spend(c.id, move(bulk_.left()));
  }
}

// An interactive channel's bytes go at once; a bulk channel's as far as the turn's
// allowance reaches, and the rest on later turns (sendQueued).
bool SessionLoop::queueToServer(Channel& c, std::span<const std::uint8_t> bytes) {
  if (unsent(c) + bytes.size() > kToServerLimit) return false;
  c.toServer.insert(c.toServer.end(), bytes.begin(), bytes.end());
  moveWithinAllowance(c, [&](std::size_t limit) { return sendToServer(c, limit); });
  return true;
}

// Never more than the window: the library then has no reason to wait for the server, and
// in non-blocking mode it queues the packets and flushes them as the socket takes them.
// What is left once the server has closed the channel has nowhere to go.
std::size_t SessionLoop::sendToServer(Channel& c, std::size_t limit) {
  if (!c.channel || c.closed) c.toServerSent = c.toServer.size();
  std::size_t sentNow = 0;
  while (unsent(c) > 0 && sentNow < limit) {
    const std::size_t window = ssh_channel_window_size(c.channel);
    if (window == 0) break;
    const std::size_t n = std::min({unsent(c), window, kPumpChunk, limit - sentNow});
    const int written = ssh_channel_write(c.channel, c.toServer.data() + c.toServerSent,
                                          static_cast<std::uint32_t>(n));
    if (written < 0) {
      c.ended = true;
      c.toServerSent = c.toServer.size();
      break;
    }
    if (written == 0) break;  // a key exchange runs: the rest goes after it
    c.toServerSent += static_cast<std::size_t>(written);
    sentNow += static_cast<std::size_t>(written);
  }
  if (c.toServerSent == c.toServer.size()) {
    c.toServer.clear();
    c.toServerSent = 0;
  } else if (c.toServerSent >= kPumpChunk && c.toServerSent * 2 >= c.toServer.size()) {
    c.toServer.erase(c.toServer.begin(),
                     c.toServer.begin() + static_cast<std::ptrdiff_t>(c.toServerSent));
    c.toServerSent = 0;
  }
  return sentNow;
}

void SessionLoop::sendQueued() {
  for (Channel* c : order_) {
    if (unsent(*c) == 0) continue;
    moveWithinAllowance(*c, [&](std::size_t limit) { return sendToServer(*c, limit); });
  }
}

int SessionLoop::onData(ssh_session, ssh_channel, void* data, std::uint32_t len, int isStderr, void* user) {
  auto& c = *static_cast<Channel*>(user);
  const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data), len);
  // `len` is all the library holds unread of that stream, not only the new packet; the
  // other stream is always taken whole.
  const std::size_t fresh = isStderr ? len : len - std::min<std::size_t>(c.unread, len);
  if (c.loop->overran(c, fresh)) return static_cast<int>(len);
  const std::size_t taken = c.loop->takeData(c, bytes, isStderr != 0);
  if (!isStderr) c.unread = len - taken;
  c.granted.afterCallback(isStderr ? 0 : c.unread);
  return static_cast<int>(taken);
}

std::size_t SessionLoop::takeData(Channel& c, std::span<const std::uint8_t> bytes, bool isStderr) {
  switch (c.kind) {
    case Kind::shell:
    case Kind::bridge:
    case Kind::forward:
      if (isStderr) break;
      return take(c, bytes);
    case Kind::exec:
      // Past the limit the command fails at once; what it still sends until its channel
      // ends is read and dropped.
      if (!c.collector.add(bytes, isStderr) && c.execWait) {
        c.execWait->set(base::fail(SSHEngineError::protocolError(
            "the command's output passed " +
            std::to_string(ExecCollector::kOutputLimit >> 20) + " MiB")));
      }
      break;
    case Kind::sftp:
      if (!isStderr) {
        if (c.window) c.window->taken(bytes.size());
        if (auto client = c.sftp.lock()) client->receive(bytes);
      }
      break;
  }
  return bytes.size();
}

// What is read is dropped, and the channel ends; a terminal says why in its last line.
bool SessionLoop::overran(Channel& c, std::size_t fresh) {
  if (c.overrun) return true;
  if (c.granted.arrived(fresh)) return false;
  c.overrun = true;
  if (!c.ended && c.kind == Kind::shell && c.output) {
    static constexpr std::string_view kOverrun =
        "\r\nThe server sent more than the window it was granted; the channel was closed.\r\n";
    c.output->push(Bytes(kOverrun.begin(), kOverrun.end()));
  }
  c.ended = true;
  c.held = false;
  c.unread = 0;
  c.pendingToLocal.clear();
  return true;
}

std::size_t SessionLoop::roomFor(const Channel& c) const {
  switch (c.kind) {
    case Kind::shell: {
      if (!c.output || c.output->closed()) return SIZE_MAX;  // nobody will read: dropped
      const std::size_t unread = c.output->buffered();
      return unread >= kShellOutputLimit ? 0 : kShellOutputLimit - unread;
    }
    case Kind::bridge:
    case Kind::forward:
      if (c.ended || !c.local.valid()) return SIZE_MAX;
      return c.pendingToLocal.size() >= kLocalPendingLimit ? 0 : kLocalPendingLimit - c.pendingToLocal.size();
    case Kind::exec:
    case Kind::sftp:
      break;
  }
  return SIZE_MAX;
}

// Takes as much as there is room for; the library keeps the rest, and the server's window
// closes behind it until pullHeld takes it.
std::size_t SessionLoop::take(Channel& c, std::span<const std::uint8_t> bytes) {
  const std::size_t n = std::min(bytes.size(), roomFor(c));
  if (n < bytes.size()) {
    c.held = true;
    if (c.kind == Kind::shell) waitForReader(c);
  }
  if (n == 0) return 0;
  const auto part = bytes.first(n);
  if (c.window) c.window->taken(n);
  if (c.kind == Kind::shell) {
    if (c.output) c.output->push(Bytes(part.begin(), part.end()));
  } else if (!c.ended && c.local.valid()) {
    if (c.stats) c.stats->addDown(static_cast<std::int64_t>(n));
    passToLocal(c, part);
  }
  return n;
}

void SessionLoop::waitForReader(Channel& c) {
  if (c.waiting || !c.output) return;
  std::weak_ptr<LoopQueue> queue = queue_;
  const int id = c.id;
  c.waiting = c.output->resumeWhenAtMost(kShellOutputResume, [queue, id] {
    if (auto q = queue.lock()) {
      q->post([id](SessionLoop* loop) {
        if (loop) loop->readerCaughtUp(id);
      });
    }
  });
}

void SessionLoop::readerCaughtUp(int id) {
  auto it = channels_.find(id);
  if (it != channels_.end()) it->second->waiting = false;
}

// What the library kept back, now that there is room for it.
void SessionLoop::pullHeld(Channel& c) {
  std::uint8_t buffer[kPumpChunk];
  while (c.held && !c.waiting && c.channel) {
    const std::size_t room = roomFor(c);
    if (room == 0) {
      if (c.kind == Kind::shell) waitForReader(c);
      return;
    }
    // The read may first hand newly arrived data to onData; what it returns is taken
    // whole, so nothing read is ever dropped (at most one chunk past the limit).
    const int n = readHeld(c, buffer, static_cast<std::uint32_t>(std::min(room, sizeof buffer)), true);
    if (n <= 0) {
      c.held = false;
      return;
    }
    deliver(c, std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
  }
}

void SessionLoop::deliver(Channel& c, std::span<const std::uint8_t> bytes) {
  if (c.window) c.window->taken(bytes.size());
  switch (c.kind) {
    case Kind::shell:
      if (c.output) c.output->push(Bytes(bytes.begin(), bytes.end()));
      break;
    case Kind::bridge:
    case Kind::forward:
      if (c.ended || !c.local.valid()) break;
      if (c.stats) c.stats->addDown(static_cast<std::int64_t>(bytes.size()));
      passToLocal(c, bytes);
      break;
    case Kind::sftp:
      if (auto client = c.sftp.lock()) client->receive(bytes);
      break;
    case Kind::exec:
      break;
  }
}

void SessionLoop::noteRoundTrip(std::chrono::steady_clock::duration took) {
  if (!roundTrip_ || took < *roundTrip_) roundTrip_ = took;
}

void SessionLoop::growWindows() {
  const auto now = std::chrono::steady_clock::now();
  for (Channel* c : order_) {
    if (!c->window || !c->channel || c->ended || c->closed || c->eof || !confirmed(*c)) continue;
    if (auto window = c->window->grantDue(c->held, roundTrip_, now)) grantWindow(*c, *window);
    if (c->kind == Kind::sftp) {
      if (auto client = c->sftp.lock()) client->setReceiveWindow(c->window->target());
    }
  }
}

// The library grows a channel's window to what a read asks for when that is more than it
// holds and has granted (and does nothing else for it), so a read of the window's size with
// nothing unread grants exactly that. The read also takes what arrives meanwhile, which the
// data callback hands on; what the callback kept back comes here.
void SessionLoop::grantWindow(Channel& c, std::uint32_t window) {
  if (grantScratch_.size() < window) grantScratch_.resize(window);
  c.window->granted(window);
  const int n = readHeld(c, grantScratch_.data(), window, false);
  if (n > 0) deliver(c, std::span<const std::uint8_t>(grantScratch_.data(), static_cast<std::size_t>(n)));
}

// A non-blocking read asks for no more than the library holds; the other kind (with no
// time to wait) may ask for more, which grows the window first.
int SessionLoop::readHeld(Channel& c, std::uint8_t* into, std::uint32_t count, bool nonblocking) {
  if (!nonblocking) c.granted.beforeRead(count, c.unread);
  const int n = nonblocking ? ssh_channel_read_nonblocking(c.channel, into, count, 0)
                            : ssh_channel_read_timeout(c.channel, into, count, 0, 0);
  if (n > 0) c.unread -= std::min<std::size_t>(c.unread, static_cast<std::size_t>(n));
  if (n == 0) c.unread = 0;
  if (n >= 0) c.granted.afterRead();
  return n;
}

// Bytes are gathered and sent in large pieces (see kLocalSendBatch); only a socket that took
// less than it was offered is watched for room.
void SessionLoop::passToLocal(Channel& c, std::span<const std::uint8_t> bytes) {
  if (!c.gatheredSince) c.gatheredSince = std::chrono::steady_clock::now();
  c.pendingToLocal.insert(c.pendingToLocal.end(), bytes.begin(), bytes.end());
  if (!c.localFull && c.pendingToLocal.size() >= kLocalSendBatch) sendPending(c);
}

void SessionLoop::sendPending(Channel& c) {
  c.gatheredSince.reset();
  std::size_t sent = 0;
  const std::size_t size = c.pendingToLocal.size();
  while (sent < size) {
    const auto n = ::send(c.local.get(), c.pendingToLocal.data() + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      // The local side is gone: nothing kept for it can be delivered any more.
      c.ended = true;
      c.pendingToLocal.clear();
      c.localFull = false;
      return;
    }
    sent += static_cast<std::size_t>(n);
    // A socket that took part of the bytes has no room for the rest.
    if (sent < size) break;
  }
  c.pendingToLocal.erase(c.pendingToLocal.begin(), c.pendingToLocal.begin() + static_cast<std::ptrdiff_t>(sent));
  c.localFull = !c.pendingToLocal.empty();
}

bool SessionLoop::deliveringToLocal(const Channel& c) {
  return (c.kind == Kind::bridge || c.kind == Kind::forward) && c.local.valid() && !c.pendingToLocal.empty();
}

bool SessionLoop::sendGathered() {
  bool offered = false;
  for (auto& [id, cp] : channels_) {
    Channel& c = *cp;
    if (c.pendingToLocal.empty() || c.localFull || !c.local.valid()) continue;
    sendPending(c);
    offered = true;
  }
  return offered;
}

std::optional<SSHEngineError> SessionLoop::writeShell(std::span<const std::uint8_t> bytes) {
  auto it = channels_.find(shellID_);
  if (it == channels_.end() || it->second->ended || it->second->closed) {
    return SSHEngineError::of(SSHEngineErrorKind::notConnected);
  }
  if (!queueToServer(*it->second, bytes)) {
    return SSHEngineError::protocolError(
        "the server is not taking input; " + std::to_string(unsent(*it->second)) +
        " bytes are still waiting, and these " + std::to_string(bytes.size()) + " were not sent");
  }
  return std::nullopt;
}

void SessionLoop::resizeShell(int cols, int rows) {
  auto it = channels_.find(shellID_);
  if (it == channels_.end() || it->second->ended || it->second->noTerminal || it->second->start) return;
  ssh_channel_change_pty_size(it->second->channel, cols, rows);
}

// A client that sends far more than the server takes fails its channel, and learns so
// from the channel's end.
void SessionLoop::writeChannel(int id, const Bytes& bytes) {
  auto it = channels_.find(id);
  if (it == channels_.end() || it->second->ended) return;
  if (!queueToServer(*it->second, bytes)) it->second->ended = true;
}

// Bytes from local sockets (jump bridges, remote-forward targets) into their channels,
// and what is still waiting for the local side.
void SessionLoop::pumpForwards() {
  ClockOnce now;
  for (Channel* cp : order_) {
    Channel& c = *cp;
    if ((c.kind != Kind::bridge && c.kind != Kind::forward) || !c.local.valid() || c.opening) continue;
    const short ready = std::exchange(c.ready, 0);
    if (c.localFull) {
      if ((ready & (POLLOUT | POLLERR | POLLHUP)) != 0) sendPending(c);
    } else if (c.gatheredSince && (c.eof || c.ended || now() - *c.gatheredSince >= kLocalSendDelay)) {
      sendPending(c);
    }
    if (c.ended) continue;
    // A forwarded connection is never left half open: once the server's side has ended
    // and everything it sent has reached the local socket, both sides close; the socket
    // lingers until its peer has it all (LingeringSockets). So does a jump hop's bridge,
    // whose next session would otherwise never learn that its connection is gone.
    if (c.eof && !c.held && c.pendingToLocal.empty()) {
      c.ended = true;
      c.lingers = true;
      continue;
    }
    // Only a socket that the poll found ready is read; one left unwatched while the
    // server's window was shut is watched again once the window opens.
    if (c.windowShut && !c.closed) {
      c.windowShut = ssh_channel_window_size(c.channel) == 0;
    } else if ((ready & (POLLIN | POLLHUP | POLLERR)) != 0) {
      moveWithinAllowance(c, [&](std::size_t limit) { return pumpUp(c, limit); });
    }
  }
}

// Reads the local socket only as far as the server's window reaches, so a write never
// waits on the server and a slow server leaves the bytes in the socket, not in memory.
std::size_t SessionLoop::pumpUp(Channel& c, std::size_t limit) {
  std::uint8_t buffer[kPumpChunk];
  std::size_t taken = 0;
  for (int rounds = 0; rounds < 16 && !c.ended && unsent(c) == 0 && taken < limit; ++rounds) {
    const std::uint32_t window = c.closed ? sizeof buffer : ssh_channel_window_size(c.channel);
    c.windowShut = window == 0;
    if (c.windowShut) break;
    const std::size_t want = std::min({sizeof buffer, std::size_t{window}, limit - taken});
    const auto n = ::recv(c.local.get(), buffer, want, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    if (n <= 0) {
      c.ended = true;
      break;
    }
    // After the server's close what the local side still sends is dropped, but read: a
    // socket closed with unread bytes would reset what it has yet to deliver.
    if (c.closed) continue;
    if (c.stats) c.stats->addUp(n);
    taken += static_cast<std::size_t>(n);
    // Sent whole: the read took no more than the window, and the allowance is spent by
    // the caller, not here.
    c.toServer.insert(c.toServer.end(), buffer, buffer + n);
    sendToServer(c);
  }
  return taken;
}

}  // namespace corvanthel::ssh_engine::detail
