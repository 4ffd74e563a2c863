// The loop itself: the work other threads hand it, its turn, and its wait for the next event.
#include "ssh-engine/SessionLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/TcpSocket.h"
#include "ssh-engine/SessionLoopDetail.h"

namespace corvanthel::ssh_engine::detail {

LoopQueue::LoopQueue() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

bool LoopQueue::post(LoopTask task) {
  bool wasEmpty = false;
  {
    std::lock_guard lock(mutex_);
    if (!open_) return false;
    wasEmpty = tasks_.empty();
    tasks_.push_back(std::move(task));
  }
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
      batch.swap(tasks_);
    }
    if (batch.empty()) return;
    for (auto& task : batch) task(loop);
  }
}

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
    if (value_) return;
    value_.emplace(std::move(r));
  }
  cv_.notify_all();
}

std::optional<base::Result<ExecResult, SSHEngineError>> ExecWait::waitFor(std::chrono::nanoseconds limit) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, limit, [&] { return value_.has_value(); })) return std::nullopt;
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
                         std::shared_ptr<RemoteForwardRegistry> forwards, Liveness liveness,
                         std::shared_ptr<NameResolver> resolver)
    : session_(std::move(session)),
      queue_(std::move(queue)),
      forwards_(std::move(forwards)),
      liveness_(liveness),
      resolver_(std::move(resolver)),
      quietSince_(std::chrono::steady_clock::now()) {
  ssh_set_counters(session_.get(), &received_, nullptr);
  event_ = ssh_event_new();
  ssh_event_add_session(event_, session_.get());
  ssh_event_add_fd(event_, queue_->wakeFd(), POLLIN, onWake, nullptr);
  // The loop never waits inside the library: a call whose answer has not come returns
  // SSH_AGAIN and is made again on a later turn.
  ssh_set_blocking(session_.get(), 0);
}

SessionLoop::~SessionLoop() {
  const bool lost = connectionLost();
  // Whoever still waits for an answer gets one.
  const auto gone = SSHEngineError::of(SSHEngineErrorKind::notConnected);
  for (auto& [id, c] : channels_) {
    if (c->start && c->start->answer) std::exchange(c->start->answer, nullptr)(gone);
    if (c->opening && c->opening->opened) std::exchange(c->opening->opened, nullptr)(c->local.get(), false);
  }
  for (auto& request : globals_) {
    if (request.answer) std::exchange(request.answer, nullptr)(base::fail(std::string("not connected")));
  }
  globals_.clear();
  for (auto& [id, c] : channels_) {
    finish(*c, lost);
    release(*c);
  }
  channels_.clear();
  for (auto& pending : connecting_) {
    if (pending.watched >= 0) ssh_event_remove_fd(event_, pending.watched);
    if (lost) {
      ssh_channel_free(pending.channel);
    } else {
      closeUnjoined(pending.channel);
    }
  }
  connecting_.clear();
  closeListeners();
  for (auto& [id, client] : socks_) ssh_event_remove_fd(event_, client.fd.get());
  socks_.clear();
  ssh_event_remove_fd(event_, queue_->wakeFd());
  ssh_event_remove_session(event_, session_.get());
  ssh_event_free(event_);
}

// Notes what the poll saw, so that only sockets that are ready are read or accepted on.
int SessionLoop::onReadable(socket_t, int revents, void* user) {
  if (user) *static_cast<short*>(user) |= static_cast<short>(revents);
  return 0;
}

int SessionLoop::onWake(socket_t fd, int, void*) {
  std::uint64_t n = 0;
  [[maybe_unused]] auto r = ::read(fd, &n, sizeof n);
  return 0;
}

bool SessionLoop::connectionLost() const {
  return silent_ || ssh_is_connected(session_.get()) == 0 ||
         (ssh_get_status(session_.get()) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
}

bool SessionLoop::libraryBacklogged() const {
  return (ssh_get_status(session_.get()) & SSH_WRITE_PENDING) != 0;
}

void SessionLoop::orderChannels() {
  order_.clear();
  bulkIDs_.clear();
  for (auto& [id, c] : channels_) {
    if (interactive(c->kind)) {
      order_.push_back(c.get());
    } else {
      bulkIDs_.push_back(id);
    }
  }
  bulkIDs_ = bulk_.order(std::move(bulkIDs_));
  for (const int id : bulkIDs_) order_.push_back(channels_.at(id).get());
}

bool SessionLoop::run() {
  for (;;) {
    bulk_.startTurn(libraryBacklogged());
    queue_->runAll(this);
    advanceGlobals();
    advanceStarts();
    acceptLocal();
    serveSocks();
    advanceOpens();
    advanceConnects();
    orderChannels();
    sendQueued();
    pumpForwards();
    for (Channel* c : order_) pullHeld(*c);
    growWindows();
    reap();
    lingering_.serve();
    updateWatches();
    checkLiveness();
    if (stop_) return false;
    if (connectionLost()) return true;
    // Once this session has asked for a remote forwarding, the server may open channels
    // for it at any time, even after it was cancelled: each is answered, and those of
    // ports no longer registered are closed.
    if (remoteForwarding_ || !forwards_->empty()) acceptForwards();
    waitForEvents();
  }
}

// While events keep coming, channel data for local sockets is gathered into large sends;
// once nothing is ready it goes out, and the loop looks at its channels once more before it
// sleeps, since a send may have let one finish (a forwarding whose server side ended).
//
// An open or a request looking for its answer makes the library read the connection too;
// what it read then may be another one's answer, which nothing on the socket would wake the
// loop for: while answers are awaited, such a turn is followed by another at once.
//
// A turn that used its whole bulk allowance is followed by another at once: bulk data may
// still wait for it.
void SessionLoop::waitForEvents() {
  const bool readOutside = (awaitingAnswers() && received_.in_bytes != polled_) || bulk_.exhausted();
  const bool ready = ssh_event_dopoll(event_, 0) != SSH_AGAIN;
  polled_ = received_.in_bytes;
  if (ready || readOutside) return;
  if (sendGathered()) return;
  acknowledgeReceived();
  ssh_event_dopoll(event_, pollTimeoutMs());
  polled_ = received_.in_bytes;
}

// A server that holds small packets back until the earlier ones are acknowledged (Nagle's
// rule, which sshd keeps for sessions without a terminal) would otherwise wait for this
// side's delayed-ACK timer, some 40 ms, whenever the loop has nothing to send: the close
// of one forwarded connection then holds up the data of the next. Before it sleeps, the
// loop acknowledges what it read since it last slept.
void SessionLoop::acknowledgeReceived() {
  if (received_.in_bytes == acknowledged_) return;
  acknowledged_ = received_.in_bytes;
  base::acknowledgeNow(ssh_get_fd(session_.get()));
}

bool SessionLoop::awaitingAnswers() const {
  if (!globals_.empty()) return true;
  return std::any_of(channels_.begin(), channels_.end(),
                     [](const auto& entry) { return entry.second->start || entry.second->opening; });
}

int SessionLoop::pollTimeoutMs() const {
  // The descriptors wake the loop; a connect in progress and a SOCKS client that is still
  // negotiating are looked at again by their deadlines.
  auto timeout = std::chrono::milliseconds(1000);
  const auto now = std::chrono::steady_clock::now();
  const auto until = [&](std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1);
    timeout = std::clamp(left, std::chrono::milliseconds(0), timeout);
  };
  for (const auto& pending : connecting_) until(pending.deadline);
  for (const auto& [id, client] : socks_) until(client.deadline);
  for (const auto& request : globals_) until(request.deadline);
  for (const auto& [id, c] : channels_) {
    if (c->start && c->start->answer) until(c->start->deadline);
    if (c->opening && c->opening->opened && c->opening->deadline) until(*c->opening->deadline);
  }
  until(nextProbe());
  if (const auto check = lingering_.nextCheck()) until(*check);
  return static_cast<int>(timeout.count());
}

// What each socket is watched for follows its channel's state; changed only here, between
// polls, never from inside the library's callbacks.
void SessionLoop::updateWatches() {
  const bool backlogged = libraryBacklogged();
  for (auto& [id, cp] : channels_) {
    Channel& c = *cp;
    if (!c.local.valid()) continue;
    short events = 0;
    // A socket is read only once what it gave before has gone to the server, and a bulk
    // one only once the library has written out what it holds.
    const bool mayRead = !(backlogged && !interactive(c.kind));
    if (!c.ended && !c.opening && !c.windowShut && unsent(c) == 0 && mayRead) events |= POLLIN;
    // A channel that has ended still hands its last bytes to the socket.
    if (c.localFull) events |= POLLOUT;
    watch(c, events);
  }
}

void SessionLoop::watch(Channel& c, short events) {
  if (events == c.watched) return;
  if (c.watched != 0) ssh_event_remove_fd(event_, c.local.get());
  if (events != 0) ssh_event_add_fd(event_, c.local.get(), events, onReadable, &c.ready);
  c.watched = events;
}

}  // namespace corvanthel::ssh_engine::detail
