/*
 * Drives one libssh session and its channels from a loop. Other threads post tasks to a locked
 * queue, whose eventfd wakes the poll; run() executes them, moves bytes between local sockets and
 * channels, retires ended channels and then polls again. Incoming data arrives during libssh calls
 * through static callbacks, which pass it to a stream, collector, SFTP client or local socket.
 * Session and channel state has no lock, so other threads must reach it through tasks. Callbacks
 * and failed writes mark a channel ended, and reap() later reports the end and frees it.
 */
#include "SSHEngine/SessionLoop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "SSHEngine/TcpConnect.h"

namespace sshengine::detail {
namespace {

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

constexpr std::size_t kPumpChunk = 64 * 1024;

}  // namespace

// Non-blocking, so a read of an already cleared counter in onWake() returns at once instead of
// stalling the loop.
LoopQueue::LoopQueue() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// Returns false once the queue is shut down, and the task is then not run.
bool LoopQueue::post(LoopTask task) {
  bool wasEmpty = false;
  {
    std::lock_guard lock(mutex_);
    if (!open_) return false;
    wasEmpty = tasks_.empty();
    tasks_.push_back(std::move(task));
  }
  // One wake per empty-to-filled change is enough: tasks added behind the first are taken in the
  // same swap. If the loop takes the task before this write, the result is one harmless extra
  // wake.
  if (wasEmpty) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
  }
  return true;
}

void LoopQueue::runAll(SessionLoop* loop) {
  for (;;) {
    std::deque<LoopTask> batch;
    {
      std::lock_guard lock(mutex_);
      // Swapping the batch out lets tasks run without the lock, so a task may itself post; the
      // outer loop picks up what it added.
      batch.swap(tasks_);
    }
    if (batch.empty()) return;
    for (auto& task : batch) task(loop);
  }
}

// Closes the queue before draining it, so no task can be accepted and then left behind. The
// remaining tasks run with a null loop, which each must handle as "the session is gone".
void LoopQueue::shutdown() {
  {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  runAll(nullptr);
}

void ExecWait::set(base::Result<ExecResult, SSHEngineError> r) {
  {
    std::lock_guard lock(mutex_);
    // The first result wins; later calls change nothing.
    if (value_) return;
    value_.emplace(std::move(r));
  }
  cv_.notify_all();
}

std::optional<base::Result<ExecResult, SSHEngineError>> ExecWait::waitFor(std::chrono::nanoseconds limit) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, limit, [&] { return value_.has_value(); })) return std::nullopt;
  // Moves the result out but leaves value_ engaged, so a later set() is still ignored and the
  // result is good for one taker.
  return std::move(*value_);
}

void SessionDeleter::operator()(ssh_session s) const {
  if (!s) return;
  // libssh forgets a descriptor handed to it with SSH_OPTIONS_FD on some failure paths
  // without closing it; the same socket still open after the disconnect is closed here
  // (the inode tells it apart from a new descriptor that reused the number).
  const socket_t fd = ssh_get_fd(s);
  struct stat before {};
  const bool known = fd != SSH_INVALID_SOCKET && ::fstat(fd, &before) == 0;
  ssh_disconnect(s);
  struct stat after {};
  if (known && ssh_get_fd(s) == SSH_INVALID_SOCKET && ::fstat(fd, &after) == 0 && after.st_ino == before.st_ino &&
      after.st_dev == before.st_dev) {
    ::close(fd);
  }
  ssh_free(s);
}

SessionLoop::SessionLoop(SessionPtr session, std::shared_ptr<LoopQueue> queue,
                         std::shared_ptr<RemoteForwardRegistry> forwards)
    : session_(std::move(session)), queue_(std::move(queue)), forwards_(std::move(forwards)) {
  // The session's socket and the queue's eventfd share one event, so a single poll wakes for
  // network traffic and for posted tasks.
  event_ = ssh_event_new();
  ssh_event_add_session(event_, session_.get());
  ssh_event_add_fd(event_, queue_->wakeFd(), POLLIN, onWake, nullptr);
}

SessionLoop::~SessionLoop() {
  // Read once, before teardown, so that every channel is finished with the same verdict.
  const bool lost = connectionLost();
  for (auto& [id, c] : channels_) {
    // Consumers are told of the end before the channel is freed, and channels are freed while the
    // session and event still exist.
    finish(*c, lost);
    release(*c);
  }
  channels_.clear();
  ssh_event_remove_fd(event_, queue_->wakeFd());
  ssh_event_remove_session(event_, session_.get());
  ssh_event_free(event_);
}

// Does nothing but let the poll return; pumpForwards() reads the local socket in the next round.
int SessionLoop::onReadable(socket_t, int, void*) { return 0; }

int SessionLoop::onWake(socket_t fd, int, void*) {
  std::uint64_t n = 0;
  // Reading resets the eventfd counter. Without it the descriptor would stay readable and the poll
  // would return at once every time.
  [[maybe_unused]] auto r = ::read(fd, &n, sizeof n);
  return 0;
}

bool SessionLoop::connectionLost() const {
  return ssh_is_connected(session_.get()) == 0 || (ssh_get_status(session_.get()) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
}

// Returns false when asked to stop and true when the connection is lost. Tasks and pumping come
// before reap(), so a channel they end is retired in the same round, before the loop can sleep.
bool SessionLoop::run() {
  for (;;) {
    queue_->runAll(this);
    pumpForwards();
    reap();
    if (stop_) return false;
    if (connectionLost()) return true;
    if (!forwards_->empty()) acceptForwards();
    bool pending = false;
    for (auto& [id, c] : channels_) pending = pending || !c->pendingToLocal.empty();
    // Local sockets are watched for input only, so one that becomes writable again wakes nobody.
    // While bytes wait for such a socket the poll is cut to 5 ms to retry the send; otherwise it
    // may sleep up to a second.
    ssh_event_dopoll(event_, pending ? 5 : 1000);
  }
}

SessionLoop::Channel& SessionLoop::add(int id, Kind kind, ssh_channel channel) {
  // Allocated on the heap because libssh keeps pointers to the callbacks and to the channel
  // record; changes to the map do not move them.
  auto c = std::make_unique<Channel>();
  c->kind = kind;
  c->id = id;
  c->channel = channel;
  c->callbacks.userdata = c.get();
  c->callbacks.channel_data_function = onData;
  c->callbacks.channel_close_function = onClose;
  c->callbacks.channel_exit_status_function = onExitStatus;
  // Sets the structure's size field, which libssh checks, so it must come before the registration
  // below.
  ssh_callbacks_init(&c->callbacks);
  ssh_set_channel_callbacks(channel, &c->callbacks);
  auto& ref = *c;
  channels_[id] = std::move(c);
  return ref;
}

int SessionLoop::onData(ssh_session, ssh_channel, void* data, std::uint32_t len, int isStderr, void* user) {
  auto& c = *static_cast<Channel*>(user);
  const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data), len);
  switch (c.kind) {
    case Kind::shell:
      if (!isStderr && c.output) c.output->push(Bytes(bytes.begin(), bytes.end()));
      break;
    case Kind::exec:
      if (isStderr) {
        c.collector.addStderr(bytes);
      } else {
        c.collector.addStdout(bytes);
      }
      break;
    case Kind::sftp:
      if (!isStderr) {
        if (auto client = c.sftp.lock()) client->receive(bytes);
      }
      break;
    case Kind::bridge:
    case Kind::forward:
      if (!isStderr) {
        if (c.stats) c.stats->addDown(static_cast<std::int64_t>(len));
        c.pendingToLocal.insert(c.pendingToLocal.end(), bytes.begin(), bytes.end());
        // Sends what the socket takes now and keeps the rest in order: if 10000 bytes wait and
        // 6000 are accepted, 4000 stay. New bytes are appended first, so they cannot overtake
        // older ones. Errors just stop the loop here; pumpForwards() retries and tells a full
        // socket from a broken one.
        while (!c.pendingToLocal.empty()) {
          const auto n = ::send(c.local.get(), c.pendingToLocal.data(), c.pendingToLocal.size(), MSG_NOSIGNAL);
          if (n <= 0) break;
          c.pendingToLocal.erase(c.pendingToLocal.begin(), c.pendingToLocal.begin() + n);
        }
      }
      break;
  }
  // Reports every byte as consumed, including ignored stderr, so libssh does not keep them
  // buffered.
  return static_cast<int>(len);
}

// Only sets a mark, because freeing the channel here would pull it from under the libssh call that
// is still running.
void SessionLoop::onClose(ssh_session, ssh_channel, void* user) { static_cast<Channel*>(user)->ended = true; }

void SessionLoop::onExitStatus(ssh_session, ssh_channel, int status, void* user) {
  static_cast<Channel*>(user)->collector.setExitStatus(status);
}

// Tells the channel's consumer that no more will come, without freeing anything. The `lost` flag
// matters for commands: on a lost connection the waiter gets notConnected, even if some output was
// collected.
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
      // The client is held weakly, so one that is already gone is skipped.
      if (auto client = c.sftp.lock()) client->channelClosed();
      break;
    case Kind::bridge:
    case Kind::forward:
      break;
  }
}

void SessionLoop::release(Channel& c) {
  if (c.local.valid()) {
    // Taken out of the event before it is closed, so the poll never watches a closed number or a
    // new descriptor that reuses it.
    ssh_event_remove_fd(event_, c.local.get());
    c.local.reset();
  }
  if (c.channel) {
    // The callbacks point into `c`, which the caller is about to destroy, so they are detached
    // before close and free can trigger them.
    ssh_remove_channel_callbacks(c.channel, &c.callbacks);
    if (!connectionLost()) ssh_channel_close(c.channel);
    ssh_channel_free(c.channel);
    c.channel = nullptr;
  }
}

void SessionLoop::reap() {
  for (auto it = channels_.begin(); it != channels_.end();) {
    Channel& c = *it->second;
    if (!c.ended) {
      ++it;
      continue;
    }
    // Passes false because the channel ended by itself, so a command's waiter receives the
    // collected result.
    finish(c, false);
    release(c);
    it = channels_.erase(it);
  }
}

// Opens a channel, registers it and then sends the request that gives it its purpose. Each failure
// returns channelDenied and leaves no channel behind.
std::optional<SSHEngineError> SessionLoop::openSession(int id, Kind kind,
                                                       const std::function<bool(ssh_channel)>& request,
                                                       const std::function<void(Channel&)>& setUp) {
  const auto denied = SSHEngineError::of(SSHEngineErrorKind::channelDenied);
  ssh_channel channel = ssh_channel_new(session_.get());
  if (!channel) return denied;
  if (ssh_channel_open_session(channel) != SSH_OK) {
    ssh_channel_free(channel);
    return denied;
  }
  // Callbacks are in place before the request, so no early output waits in a buffer.
  setUp(add(id, kind, channel));
  if (!request(channel)) {
    // Uses drop(), which skips finish(): the caller learns of the refusal from the returned error,
    // and the stream, waiter or client receives no end signal.
    drop(id);
    return denied;
  }
  return std::nullopt;
}

void SessionLoop::drop(int id) {
  auto it = channels_.find(id);
  if (it == channels_.end()) return;
  release(*it->second);
  channels_.erase(it);
}

std::optional<SSHEngineError> SessionLoop::openShell(int cols, int rows, std::shared_ptr<EventStream<Bytes>> output) {
  // Remembered so that writeShell() and resizeShell() can find the shell; if the open fails, the
  // number matches no channel and both do nothing.
  shellID_ = queue_->newChannelID();
  return openSession(
      shellID_, Kind::shell,
      [&](ssh_channel ch) {
        return ssh_channel_request_pty_size(ch, "xterm-256color", cols, rows) == SSH_OK &&
               ssh_channel_request_shell(ch) == SSH_OK;
      },
      [&](Channel& c) { c.output = output; });
}

void SessionLoop::writeShell(std::span<const std::uint8_t> bytes) {
  auto it = channels_.find(shellID_);
  if (it == channels_.end() || it->second->ended) return;
  if (ssh_channel_write(it->second->channel, bytes.data(), static_cast<std::uint32_t>(bytes.size())) < 0) {
    // Typed input that cannot be delivered is dropped; the channel's end is reported.
    return;
  }
}

void SessionLoop::resizeShell(int cols, int rows) {
  auto it = channels_.find(shellID_);
  if (it == channels_.end() || it->second->ended) return;
  ssh_channel_change_pty_size(it->second->channel, cols, rows);
}

std::optional<SSHEngineError> SessionLoop::startExec(int id, const std::string& command,
                                                     std::shared_ptr<ExecWait> wait) {
  return openSession(
      id, Kind::exec, [&](ssh_channel ch) { return ssh_channel_request_exec(ch, command.c_str()) == SSH_OK; },
      [&](Channel& c) { c.execWait = wait; });
}

std::optional<SSHEngineError> SessionLoop::openSFTP(int id, std::weak_ptr<SFTPClient> client) {
  // A channel whose subsystem is refused is closed before the error returns.
  return openSession(
      id, Kind::sftp, [&](ssh_channel ch) { return ssh_channel_request_subsystem(ch, "sftp") == SSH_OK; },
      [&](Channel& c) { c.sftp = client; });
}

void SessionLoop::writeChannel(int id, const Bytes& bytes) {
  auto it = channels_.find(id);
  if (it == channels_.end() || it->second->ended) return;
  if (ssh_channel_write(it->second->channel, bytes.data(), static_cast<std::uint32_t>(bytes.size())) < 0) {
    // A failed write ends the channel, so reap() notifies its consumer; writeShell() leaves this
    // to the close callback.
    it->second->ended = true;
  }
}

void SessionLoop::closeChannel(int id) {
  auto it = channels_.find(id);
  if (it == channels_.end()) return;
  // Marks the channel only; reap() finishes and frees it later in the round.
  it->second->ended = true;
}

// Opens a channel to host:port through this session and returns one end of a socket pair as its
// local face. The caller owns that end; the loop keeps the other and pumps bytes between it and
// the channel.
base::Result<UniqueFd, std::string> SessionLoop::openBridge(const std::string& host, int port) {
  if (port < 0 || port > 65535) return base::fail(std::string("port out of range"));
  ssh_channel channel = ssh_channel_new(session_.get());
  if (!channel) return base::fail(std::string(ssh_get_error(session_.get())));
  if (ssh_channel_open_forward(channel, host.c_str(), port, "127.0.0.1", 0) != SSH_OK) {
    // Copied before the free, since the text belongs to the session and later calls may replace
    // it.
    std::string error = ssh_get_error(session_.get());
    ssh_channel_free(channel);
    return base::fail(error.empty() ? std::string("the jump host refused the channel") : error);
  }
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    std::string error = std::strerror(errno);
    ssh_channel_close(channel);
    ssh_channel_free(channel);
    return base::fail(error);
  }
  // The loop's end must not block, or one slow bridge would stall every channel of the session.
  setNonBlocking(pair[0]);
  setNonBlocking(pair[1]);
  auto& c = add(queue_->newChannelID(), Kind::bridge, channel);
  c.local.reset(pair[0]);
  ssh_event_add_fd(event_, pair[0], POLLIN, onReadable, nullptr);
  return UniqueFd(pair[1]);
}

void SessionLoop::acceptForwards() {
  int port = 0;
  // A timeout of zero makes this a check that does not wait. It takes at most one connection per
  // round, and `port` tells which forward it belongs to.
  ssh_channel channel = ssh_channel_open_forward_port(session_.get(), 0, &port, nullptr, nullptr);
  if (!channel) return;
  auto entry = forwards_->entry(port);
  if (!entry) {
    ssh_channel_close(channel);
    ssh_channel_free(channel);
    return;
  }
  // Counted before the local connect, so an attempt whose target cannot be reached is included.
  entry->stats->addConnection();
  auto local = tcpConnect(entry->host, entry->port, std::chrono::seconds(10), -1);
  if (!local) {
    ssh_channel_close(channel);
    ssh_channel_free(channel);
    return;
  }
  setNonBlocking(local->get());
  auto& c = add(queue_->newChannelID(), Kind::forward, channel);
  c.stats = entry->stats;
  c.local = std::move(*local);
  ssh_event_add_fd(event_, c.local.get(), POLLIN, onReadable, nullptr);
}

// Bytes from local sockets (jump bridges, remote-forward targets) into their channels,
// and what is still waiting for the local side.
void SessionLoop::pumpForwards() {
  std::uint8_t buffer[kPumpChunk];
  for (auto& [id, cp] : channels_) {
    Channel& c = *cp;
    if ((c.kind != Kind::bridge && c.kind != Kind::forward) || c.ended || !c.local.valid()) continue;
    while (!c.pendingToLocal.empty()) {
      const auto n = ::send(c.local.get(), c.pendingToLocal.data(), c.pendingToLocal.size(), MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      // Anything but a full socket means that the local side is gone, so the channel ends.
      if (n <= 0) {
        c.ended = true;
        break;
      }
      c.pendingToLocal.erase(c.pendingToLocal.begin(), c.pendingToLocal.begin() + n);
    }
    // At most 16 reads of 64 KiB, or 1 MiB per channel and call, so a busy socket cannot keep the
    // others waiting. Unread bytes leave the socket readable, and the next poll returns at once.
    for (int rounds = 0; rounds < 16 && !c.ended; ++rounds) {
      const auto n = ::recv(c.local.get(), buffer, sizeof buffer, 0);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      // Zero means that the local peer closed its side, which ends the channel just as an error
      // does.
      if (n <= 0) {
        c.ended = true;
        break;
      }
      if (c.stats) c.stats->addUp(n);
      if (ssh_channel_write(c.channel, buffer, static_cast<std::uint32_t>(n)) < 0) c.ended = true;
    }
  }
}

}  // namespace sshengine::detail
