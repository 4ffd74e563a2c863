// Local and dynamic forwarding: this side's listening sockets and the SOCKS handshakes.
#include "ssh-engine/SessionLoop.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "ssh-engine/SessionLoopDetail.h"

namespace corvanthel::ssh_engine::detail {

int SessionLoop::addListener(base::UniqueFd fd, std::string host, int port, std::shared_ptr<TunnelStats> stats) {
  const int id = queue_->newChannelID();
  setNonBlocking(fd.get());
  auto& l = listeners_[id] = Listener{std::move(fd), std::move(host), port, std::move(stats), std::nullopt};
  ssh_event_add_fd(event_, l.fd.get(), POLLIN, onReadable, &l.ready);
  return id;
}

int SessionLoop::addSocksListener(base::UniqueFd fd, std::shared_ptr<TunnelStats> stats,
                                  std::chrono::milliseconds negotiationLimit) {
  const int id = addListener(std::move(fd), {}, 0, std::move(stats));
  listeners_[id].socks = negotiationLimit;
  return id;
}

// Only the listening socket closes; connections accepted on it go on until either side ends.
void SessionLoop::removeListener(int id) {
  auto it = listeners_.find(id);
  if (it == listeners_.end()) return;
  ssh_event_remove_fd(event_, it->second.fd.get());
  listeners_.erase(it);
}

void SessionLoop::closeListeners() {
  for (auto& [id, l] : listeners_) ssh_event_remove_fd(event_, l.fd.get());
  listeners_.clear();
}

void SessionLoop::acceptLocal() {
  for (auto& [id, l] : listeners_) {
    if ((std::exchange(l.ready, 0) & POLLIN) == 0) continue;
    for (int rounds = 0; rounds < 16; ++rounds) {
      base::UniqueFd client(::accept4(l.fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (!client.valid()) break;
      if (l.socks) {
        acceptSocks(l, std::move(client));
      } else {
        joinLocal(l, std::move(client));
      }
    }
  }
}

// The accepted socket is not read before the server has confirmed the channel; when it
// refuses, the socket closes without a byte read or written. The originator is always
// 127.0.0.1 port 0, never the client's own address.
void SessionLoop::joinLocal(Listener& l, base::UniqueFd client) {
  l.stats->addConnection();
  joinDirect(std::move(client), DirectOpen{l.host, l.port, l.stats, {}, nullptr, std::nullopt, false});
}

void SessionLoop::acceptSocks(Listener& l, base::UniqueFd client) {
  l.stats->addConnection();
  const int id = queue_->newChannelID();
  auto& added = socks_[id] =
      SocksClient{std::move(client), Socks5Negotiator{}, l.stats, std::chrono::steady_clock::now() + *l.socks};
  // A new client may have sent its greeting already.
  added.ready = POLLIN;
  ssh_event_add_fd(event_, added.fd.get(), POLLIN, onReadable, &added.ready);
}

// A client that stalls in its handshake is closed by its deadline; the others go on.
void SessionLoop::serveSocks() {
  if (socks_.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  for (auto it = socks_.begin(); it != socks_.end();) {
    SocksClient& client = it->second;
    const bool ready = std::exchange(client.ready, 0) != 0;
    const bool going = now < client.deadline && (!ready || negotiate(client));
    if (going) {
      ++it;
      continue;
    }
    if (client.fd.valid()) ssh_event_remove_fd(event_, client.fd.get());
    it = socks_.erase(it);
  }
}

bool SessionLoop::negotiate(SocksClient& client) {
  std::uint8_t buffer[kSocksReadChunk];
  for (;;) {
    const auto n = ::recv(client.fd.get(), buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    if (n <= 0) return false;
    for (auto& event : client.negotiator.feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)))) {
      if (auto* send = std::get_if<Socks5Event::Send>(&event.value)) {
        // A few bytes into a fresh socket: they fit, and a client that cannot take them
        // is closed by the next event or its deadline.
        [[maybe_unused]] auto sent = ::send(client.fd.get(), send->bytes.data(), send->bytes.size(), MSG_NOSIGNAL);
      } else if (auto* connect = std::get_if<Socks5Event::Connect>(&event.value)) {
        ssh_event_remove_fd(event_, client.fd.get());
        const auto answer = [](int fd, bool opened) {
          const auto reply =
              Socks5Negotiator::reply(opened ? Socks5ReplyCode::succeeded : Socks5ReplyCode::generalFailure);
          [[maybe_unused]] auto sent = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        };
        // What the client sent past its request goes on once the channel is open.
        joinDirect(std::move(client.fd),
                   DirectOpen{connect->host, connect->port, client.stats, client.negotiator.takeBuffered(), answer,
                              std::nullopt, false});
        return false;
      } else {
        return false;
      }
    }
  }
}

}  // namespace corvanthel::ssh_engine::detail
