// The loop's channels: each one's callbacks, its end and its release.
#include "ssh-engine/SessionLoop.h"

#include <utility>

namespace corvanthel::ssh_engine::detail {

SessionLoop::Channel& SessionLoop::add(int id, Kind kind, ssh_channel channel) {
  auto c = std::make_unique<Channel>();
  c->loop = this;
  c->kind = kind;
  c->id = id;
  c->channel = channel;
  c->addedAt = std::chrono::steady_clock::now();
  if (kind == Kind::sftp || kind == Kind::forward || kind == Kind::bridge) c->window.emplace();
  c->callbacks.userdata = c.get();
  c->callbacks.channel_data_function = onData;
  c->callbacks.channel_close_function = onClose;
  c->callbacks.channel_eof_function = onEof;
  c->callbacks.channel_exit_status_function = onExitStatus;
  ssh_callbacks_init(&c->callbacks);
  ssh_set_channel_callbacks(channel, &c->callbacks);
  auto& ref = *c;
  channels_[id] = std::move(c);
  return ref;
}

// A forwarding still hands its local socket what the library holds for it (libssh keeps
// those bytes readable after the close) and ends once they are delivered, in pumpForwards.
void SessionLoop::onClose(ssh_session, ssh_channel, void* user) {
  auto& c = *static_cast<Channel*>(user);
  c.closed = true;
  if (c.kind == Kind::forward) {
    c.eof = true;
  } else {
    c.ended = true;
  }
}

void SessionLoop::onEof(ssh_session, ssh_channel, void* user) { static_cast<Channel*>(user)->eof = true; }

void SessionLoop::onExitStatus(ssh_session, ssh_channel, int status, void* user) {
  static_cast<Channel*>(user)->collector.setExitStatus(status);
}

void SessionLoop::finish(Channel& c, bool lost) {
  switch (c.kind) {
    case Kind::shell:
      if (c.output) c.output->end();
      break;
    case Kind::exec:
      if (c.execWait) {
        if (lost) {
          c.execWait->set(base::fail(SSHEngineError::of(SSHEngineErrorKind::notConnected)));
        } else if (auto r = c.collector.complete()) {
          c.execWait->set(std::move(*r));
        }
      }
      break;
    case Kind::sftp:
      if (auto client = c.sftp.lock()) client->channelClosed();
      break;
    case Kind::bridge:
    case Kind::forward:
      break;
  }
}

void SessionLoop::release(Channel& c) {
  if (c.local.valid()) {
    if (c.watched != 0) ssh_event_remove_fd(event_, c.local.get());
    c.watched = 0;
    if (c.lingers) {
      lingering_.add(std::move(c.local));
    } else {
      c.local.reset();
    }
  }
  if (c.channel) {
    ssh_remove_channel_callbacks(c.channel, &c.callbacks);
    // A channel the server has not confirmed has no number on its side to close.
    if (!connectionLost() && confirmed(c)) ssh_channel_close(c.channel);
    ssh_channel_free(c.channel);
    c.channel = nullptr;
  }
}

void SessionLoop::reap() {
  for (auto it = channels_.begin(); it != channels_.end();) {
    Channel& c = *it->second;
    // A shell that ended with output still kept back ends once its reader has it all, and
    // a forwarding once its local socket has taken what the channel brought.
    // Input queued before the end still goes to the server, while it takes it.
    const bool outputLeft =
        (c.kind == Kind::shell && c.held) || deliveringToLocal(c) || unsent(c) > 0;
    // A channel still on its way is let go by advanceStarts, which answers for it.
    if (!c.ended || outputLeft || c.start) {
      ++it;
      continue;
    }
    finish(c, false);
    release(c);
    it = channels_.erase(it);
  }
}

bool SessionLoop::confirmed(const Channel& c) { return !c.opening && (!c.start || c.start->opened); }

void SessionLoop::drop(int id) {
  auto it = channels_.find(id);
  if (it == channels_.end()) return;
  release(*it->second);
  channels_.erase(it);
}

void SessionLoop::closeChannel(int id) {
  auto it = channels_.find(id);
  if (it == channels_.end()) return;
  it->second->ended = true;
}

}  // namespace corvanthel::ssh_engine::detail
