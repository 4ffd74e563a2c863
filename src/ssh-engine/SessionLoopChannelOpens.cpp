// Channels on their way: session channels and direct-tcpip opens, until the server answers.
#include "ssh-engine/SessionLoop.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "ssh-engine/SessionLoopDetail.h"

namespace corvanthel::ssh_engine::detail {
namespace {

SSHEngineError notAnsweredInTime() { return SSHEngineError::of(SSHEngineErrorKind::timeout); }

// The terminal asked for starts with the server's own modes, whatever terminal (if any)
// this process was started from. libssh 0.10 sends an empty mode list itself; later
// releases send the modes of the process's standard input unless given a list.
int requestTerminal(ssh_channel channel, int cols, int rows) {
#if LIBSSH_VERSION_INT >= SSH_VERSION_INT(0, 11, 0)
  static constexpr unsigned char kNoModes[] = {0};  // TTY_OP_END alone
  return ssh_channel_request_pty_size_modes(channel, "xterm-256color", cols, rows, kNoModes,
                                            sizeof kNoModes);
#else
  return ssh_channel_request_pty_size(channel, "xterm-256color", cols, rows);
#endif
}

}  // namespace

SessionLoop::Channel* SessionLoop::openSession(int id, Kind kind, Start start) {
  ssh_channel channel = ssh_channel_new(session_.get());
  if (!channel) {
    start.answer(SSHEngineError::of(SSHEngineErrorKind::channelDenied));
    return nullptr;
  }
  // Callbacks are in place before the requests, so no early output waits in a buffer.
  auto& c = add(id, kind, channel);
  c.start = std::move(start);
  return &c;
}

int SessionLoop::stepStart(Channel& c) {
  Start& s = *c.start;
  if (!s.opened) {
    const int rc = ssh_channel_open_session(c.channel);
    if (rc != SSH_OK) return rc;
    s.opened = true;
    noteRoundTrip(std::chrono::steady_clock::now() - c.addedAt);
  }
  for (; s.next < s.requests.size(); ++s.next) {
    const int rc = s.requests[s.next](c);
    // A channel the server closed without answering will not be answered any more; one
    // that answered before closing (a command that ended at once) has started.
    if (rc == SSH_AGAIN && c.closed) return SSH_ERROR;
    if (rc != SSH_OK) return rc;
  }
  return SSH_OK;
}

// A refused open or request closes the channel before its error is answered. One whose time
// ran out is answered at once; a channel the server has yet to open is kept until it does,
// so that it is closed on the server too.
void SessionLoop::advanceStarts() {
  ClockOnce now;
  std::vector<int> refused;
  for (auto& [id, cp] : channels_) {
    Channel& c = *cp;
    if (!c.start) continue;
    Start& s = *c.start;
    if (!s.answer) {
      const int rc = ssh_channel_open_session(c.channel);
      if (rc == SSH_AGAIN) continue;
      s.opened = rc == SSH_OK;
      refused.push_back(id);
      continue;
    }
    const int rc = stepStart(c);
    if (rc == SSH_OK) {
      auto answer = std::move(s.answer);
      c.start.reset();
      answer(std::nullopt);
      continue;
    }
    if (rc == SSH_AGAIN && now() < s.deadline) continue;
    std::exchange(s.answer, nullptr)(rc == SSH_AGAIN ? notAnsweredInTime()
                                                     : SSHEngineError::of(SSHEngineErrorKind::channelDenied));
    if (rc == SSH_AGAIN && !s.opened) continue;
    refused.push_back(id);
  }
  for (int id : refused) drop(id);
}

std::optional<SSHEngineError> SessionLoop::openShell(int cols, int rows, std::shared_ptr<EventStream<Bytes>> output) {
  shellID_ = queue_->newChannelID();
  std::optional<std::optional<SSHEngineError>> outcome;
  Start start;
  start.deadline = std::chrono::steady_clock::now() + kAnswerLimit;
  start.answer = [&outcome](std::optional<SSHEngineError> error) { outcome = std::move(error); };
  start.requests.push_back([this, cols, rows, output](Channel& c) {
    const int rc = requestTerminal(c.channel, cols, rows);
    if (rc == SSH_OK || rc == SSH_AGAIN || connectionLost()) return rc;
    // Some accounts get a shell but no terminal (a bastion's "PermitTTY no"): the shell
    // goes on without one, and says so before its own output.
    c.noTerminal = true;
    static constexpr std::string_view kRefused = "PTY allocation request failed\r\n";
    output->push(Bytes(kRefused.begin(), kRefused.end()));
    return SSH_OK;
  });
  start.requests.push_back([](Channel& c) { return ssh_channel_request_shell(c.channel); });
  if (auto* c = openSession(shellID_, Kind::shell, std::move(start))) c->output = output;
  for (;;) {
    advanceStarts();
    if (outcome) return *outcome;
    ssh_event_dopoll(event_, pollTimeoutMs());
  }
}

void SessionLoop::startExec(int id, const std::string& command, std::shared_ptr<ExecWait> wait,
                            std::chrono::nanoseconds limit, Answer answer) {
  Start start;
  start.deadline = std::chrono::steady_clock::now() +
                   std::min(std::chrono::duration_cast<std::chrono::nanoseconds>(kAnswerLimit), limit);
  start.answer = std::move(answer);
  start.requests.push_back([command](Channel& c) { return ssh_channel_request_exec(c.channel, command.c_str()); });
  if (auto* c = openSession(id, Kind::exec, std::move(start))) c->execWait = std::move(wait);
}

void SessionLoop::openSFTP(int id, std::weak_ptr<SFTPClient> client, Answer answer) {
  Start start;
  start.deadline = std::chrono::steady_clock::now() + kAnswerLimit;
  start.answer = std::move(answer);
  start.requests.push_back([](Channel& c) { return ssh_channel_request_subsystem(c.channel, "sftp"); });
  if (auto* c = openSession(id, Kind::sftp, std::move(start))) c->sftp = std::move(client);
}

// The bridge is a direct-tcpip open like a forwarding's, answered when the server has
// answered it or by its deadline.
void SessionLoop::openBridge(const std::string& host, int port, BridgeAnswer answer) {
  if (port < 0 || port > 65535) return answer(base::fail(std::string("port out of range")));
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return answer(base::fail(std::string(std::strerror(errno))));
  }
  base::UniqueFd near(pair[0]);
  auto far = std::make_shared<base::UniqueFd>(pair[1]);
  setNonBlocking(near.get());
  setNonBlocking(far->get());
  ssh_channel channel = ssh_channel_new(session_.get());
  if (!channel) return answer(base::fail(std::string(ssh_get_error(session_.get()))));
  const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
  auto opened = [this, far, deadline, answer = std::move(answer)](int, bool ok) {
    if (ok) return answer(std::move(*far));
    if (std::chrono::steady_clock::now() >= deadline) {
      return answer(base::fail(std::string("the jump host did not answer in time")));
    }
    std::string error = connectionLost() ? std::string() : std::string(ssh_get_error(session_.get()));
    answer(base::fail(error.empty() ? std::string("the jump host refused the channel") : error));
  };
  auto& c = add(queue_->newChannelID(), Kind::bridge, channel);
  c.local = std::move(near);
  c.opening = DirectOpen{host, port, nullptr, {}, std::move(opened), deadline, false};
}

void SessionLoop::joinDirect(base::UniqueFd local, DirectOpen open) {
  ssh_channel channel = ssh_channel_new(session_.get());
  if (!channel) {
    if (open.opened) open.opened(local.get(), false);
    return;
  }
  auto& c = add(queue_->newChannelID(), Kind::forward, channel);
  c.stats = open.stats;
  c.local = std::move(local);
  c.opening = std::move(open);
}

namespace {

// One step of a direct-tcpip open: sends the request the first time, then looks for the
// server's answer without waiting for it.
int stepOpen(ssh_channel channel, const SessionLoop::DirectOpen& open) {
  return ssh_channel_open_forward(channel, open.host.c_str(), open.port, "127.0.0.1", 0);
}

}  // namespace

// An open with a deadline that passes is answered as failed at once; the channel stays until
// the server answers, and is closed then.
void SessionLoop::advanceOpens() {
  ClockOnce now;
  for (auto& [id, cp] : channels_) {
    Channel& c = *cp;
    if (!c.opening || c.ended) continue;
    const int rc = stepOpen(c.channel, *c.opening);
    if (rc == SSH_AGAIN) {
      if (c.opening->deadline && now() >= *c.opening->deadline && c.opening->opened) {
        std::exchange(c.opening->opened, nullptr)(c.local.get(), false);
        c.opening->givenUp = true;
      }
      continue;
    }
    DirectOpen open = std::move(*c.opening);
    c.opening.reset();
    if (rc == SSH_OK) noteRoundTrip(std::chrono::steady_clock::now() - c.addedAt);
    if (open.opened) open.opened(c.local.get(), rc == SSH_OK);
    if (rc == SSH_OK && open.givenUp) {
      c.ended = true;
      continue;
    }
    if (rc != SSH_OK) {
      // A refused channel was never open: it is let go without a close of its own, and
      // its socket closes without a byte read or written.
      ssh_remove_channel_callbacks(c.channel, &c.callbacks);
      ssh_channel_free(c.channel);
      c.channel = nullptr;
      c.ended = true;
      continue;
    }
    if (!open.firstUp.empty()) {
      if (c.stats) c.stats->addUp(static_cast<std::int64_t>(open.firstUp.size()));
      queueToServer(c, open.firstUp);
    }
  }
}

}  // namespace corvanthel::ssh_engine::detail
