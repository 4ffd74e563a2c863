// Remote forwarding: its global requests, and the channels the server opens for it.
#include "ssh-engine/SessionLoop.h"

#include <poll.h>

#include <algorithm>
#include <utility>

#include "base/TcpSocket.h"
#include "ssh-engine/SessionLoopDetail.h"

namespace corvanthel::ssh_engine::detail {
namespace {

// A bind address no forwarding can have (the name cannot be looked up): cancelling it
// changes nothing on the server.
constexpr const char* kNoForwardHost = "no-forwarding.invalid";

}  // namespace

void SessionLoop::listenForward(const std::string& host, int port, std::string targetHost, int targetPort,
                                std::shared_ptr<TunnelStats> stats, ForwardAnswer answer) {
  remoteForwarding_ = true;
  GlobalRequest request;
  request.host = host;
  request.port = port;
  request.targetHost = std::move(targetHost);
  request.targetPort = targetPort;
  request.stats = std::move(stats);
  request.deadline = std::chrono::steady_clock::now() + kAnswerLimit;
  request.answer = std::move(answer);
  globals_.push_back(std::move(request));
  advanceGlobals();
}

// The answer changes nothing here (the registry entry is already gone), but it is read:
// the library takes an unanswered request's reply as the answer to the next one.
void SessionLoop::cancelForward(const std::string& host, int port, std::function<void()> answered) {
  GlobalRequest request;
  request.cancel = true;
  request.host = host;
  request.port = port;
  request.deadline = std::chrono::steady_clock::now() + kAnswerLimit;
  request.answer = [answered = std::move(answered)](const base::Result<int, std::string>&) { answered(); };
  globals_.push_back(std::move(request));
  advanceGlobals();
}

// A request whose time runs out is answered so and forgotten; when it was sent, its answer
// may still come, and is matched before the next request like a keepalive's.
void SessionLoop::advanceGlobals() {
  while (!globals_.empty() && stepGlobal()) {
  }
  ClockOnce now;
  for (auto it = globals_.begin(); it != globals_.end();) {
    if (now() < it->deadline) {
      ++it;
      continue;
    }
    if (it->sent) probeUnsettled_ = true;
    std::exchange(it->answer, nullptr)(base::fail(std::string("the server did not answer in time")));
    it = globals_.erase(it);
  }
}

// A keepalive's answer may still be awaited, wait in the library, or have been matched
// already, which the library does not tell. A cancel of a forwarding that cannot exist
// settles it either way: it takes the waiting answer, or is sent and takes its own.
//
// The library reads a bound port from the last packet it received, which is another one
// when more arrived together with the answer: a fixed port is taken as asked, and for
// port 0 an answer whose port could not be read is asked again (the server's extra
// listener stays unused until the session ends; its connections are closed).
bool SessionLoop::stepGlobal() {
  constexpr int kAttempts = 3;
  GlobalRequest& r = globals_.front();
  ssh_session s = session_.get();
  if (probeUnsettled_) {
    if (ssh_channel_cancel_forward(s, kNoForwardHost, 0) == SSH_AGAIN) return false;
    probeUnsettled_ = false;
  }
  if (!r.sent) {
    // The library keeps its last error, so only a session without one tells an unread port
    // (no error) from a refusal; after an earlier error every failure counts as a refusal.
    r.clean = ssh_get_error_code(s) == SSH_NO_ERROR;
    r.sent = true;
  }
  int bound = 0;
  const int rc = r.cancel ? ssh_channel_cancel_forward(s, r.host.c_str(), r.port)
                          : ssh_channel_listen_forward(s, r.host.c_str(), r.port, r.port == 0 ? &bound : nullptr);
  if (rc == SSH_AGAIN) return false;
  r.sent = false;
  std::optional<base::Result<int, std::string>> outcome;
  if (r.cancel || (rc == SSH_OK && r.port != 0)) {
    outcome = r.port;
  } else if (rc == SSH_OK && bound > 0 && bound <= 65535) {
    outcome = bound;
  } else if (rc != SSH_OK && (!r.clean || ssh_get_error_code(s) != SSH_NO_ERROR)) {
    const std::string error = ssh_get_error(s);
    outcome = base::fail(error.empty() ? std::string("the server refused the forwarding") : error);
  } else if (connectionLost()) {
    outcome = base::fail(std::string("not connected"));
  } else if (++r.attempts >= kAttempts) {
    outcome = base::fail(std::string("the server did not say which port it listens on"));
  }
  if (!outcome) return true;
  GlobalRequest done = std::move(r);
  globals_.pop_front();
  if (!done.cancel && *outcome) {
    forwards_->registerForward(**outcome, std::move(done.targetHost), done.targetPort, std::move(done.stats));
  }
  done.answer(std::move(*outcome));
  return true;
}

void SessionLoop::acceptForwards() {
  for (int rounds = 0; rounds < 16; ++rounds) {
    int port = 0;
    ssh_channel channel = ssh_channel_open_forward_port(session_.get(), 0, &port, nullptr, nullptr);
    if (!channel) return;
    acceptForward(channel, port);
  }
}

void SessionLoop::acceptForward(ssh_channel channel, int port) {
  auto entry = forwards_->entry(port);
  if (!entry) {
    closeUnjoined(channel);
    return;
  }
  entry->stats->addConnection();
  // The target's name and then the target itself may take their time to answer; the loop
  // goes on serving every other channel meanwhile.
  const int id = queue_->newChannelID();
  Connecting pending;
  pending.id = id;
  pending.channel = channel;
  pending.stats = entry->stats;
  pending.deadline = std::chrono::steady_clock::now() + kForwardConnectLimit;
  connecting_.push_back(std::move(pending));
  std::weak_ptr<LoopQueue> queue = queue_;
  resolver_->resolve(entry->host, entry->port, [queue, id](NameResolver::Answer answer) {
    auto q = queue.lock();
    if (!q) return;
    q->post([id, answer = std::move(answer)](SessionLoop* loop) mutable {
      if (loop) loop->resolved(id, std::move(answer));
    });
  });
}

// The connection starts once the name is known; one whose time ran out meanwhile is gone.
void SessionLoop::resolved(int id, NameResolver::Answer answer) {
  auto it = std::find_if(connecting_.begin(), connecting_.end(),
                         [id](const Connecting& c) { return c.id == id; });
  if (it == connecting_.end() || it->connector) return;
  auto connector =
      answer ? base::TcpConnector::start(std::move(*answer), base::ConnectOptions{})
             : base::Result<base::TcpConnector, base::SocketError>(base::fail(answer.error()));
  if (!connector) {
    closeUnjoined(it->channel);
    connecting_.erase(it);
    return;
  }
  it->connector.emplace(std::move(*connector));
  it->watched = it->connector->fd();
  ssh_event_add_fd(event_, it->watched, POLLOUT, onReadable, nullptr);
}

void SessionLoop::advanceConnects() {
  if (connecting_.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  for (auto it = connecting_.begin(); it != connecting_.end();) {
    if (!it->connector) {
      // Still looking up the name.
      if (now >= it->deadline) {
        closeUnjoined(it->channel);
        it = connecting_.erase(it);
      } else {
        ++it;
      }
      continue;
    }
    auto stepped = it->connector->step();
    const bool done = !stepped || *stepped || now >= it->deadline;
    if (!done && it->connector->fd() == it->watched) {
      ++it;
      continue;
    }
    ssh_event_remove_fd(event_, it->watched);
    it->watched = -1;
    if (!done) {
      // The next address of the target is being tried.
      it->watched = it->connector->fd();
      ssh_event_add_fd(event_, it->watched, POLLOUT, onReadable, nullptr);
      ++it;
      continue;
    }
    if (!stepped || !*stepped) {
      closeUnjoined(it->channel);
    } else {
      auto& c = add(queue_->newChannelID(), Kind::forward, it->channel);
      c.stats = it->stats;
      c.local.reset((*stepped)->release());
      // Data the server sent before the target answered waits in the library.
      c.held = true;
      watch(c, POLLIN);
    }
    it = connecting_.erase(it);
  }
}

}  // namespace corvanthel::ssh_engine::detail
