/*
 * Runs one SSH connection on a thread of its own. connect() starts that thread and waits on a
 * ConnectClock while establish() reads the trust store, opens the transport (direct TCP or a
 * bridge through a jump session), checks the host key and logs in; the thread then becomes the
 * SessionLoop until the connection ends. Calls such as write(), exec() and openSFTP() look at
 * phase_ under mutex_, hand the loop work through queue_ and wait for its answer, so the libssh
 * session is used on the one thread. A session connects once, and close() ends it from any phase,
 * followed by its jump session.
 */
#include "ssh-engine/SSHSession.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cmath>

#include "base/Base64.h"
#include "ssh-engine/SessionLoop.h"
#include "base/TcpSocket.h"

namespace corvanthel::ssh_engine {

namespace detail {

// The connect limit, which stops while a host-key question is open or the trust store
// waits for the vault to be unlocked (in this session or in a hop of its jump chain).
struct ConnectClock {
  // The limit starts here, before the session's thread does. A jump session gets its own clock
  // when its connect begins, so its deadline falls later than that of the session it carries.
  explicit ConnectClock(std::shared_ptr<ConnectClock> parent)
      : parent(std::move(parent)), deadline(std::chrono::steady_clock::now() + SSHSession::kConnectLimit) {}

  // Pauses are counted, and only the first records the time. No waiter is woken: one sleeping
  // until the old deadline wakes there, finds paused above zero and sleeps on. The lock is
  // released before the parent is called, so two clocks are never locked together.
  void pause() {
    {
      std::lock_guard lock(m);
      if (paused++ == 0) pausedAt = std::chrono::steady_clock::now();
    }
    if (parent) parent->pause();
  }
  // Must match an earlier pause(). The last resume moves the deadline by the whole pause: with a
  // deadline at 30 s, a pause at 10 s and a resume at 25 s, it becomes 45 s. Waiters are woken to
  // take up the new deadline.
  void resume() {
    {
      std::lock_guard lock(m);
      if (--paused == 0) deadline += std::chrono::steady_clock::now() - pausedAt;
    }
    cv.notify_all();
    if (parent) parent->resume();
  }
  // run() calls this on success and on failure alike; without it connectWithin() would hang in
  // waitFinished() after a timeout.
  void finish() {
    {
      std::lock_guard lock(m);
      done = true;
    }
    cv.notify_all();
  }
  // False when the limit ran out first.
  bool waitDone() {
    std::unique_lock lock(m);
    for (;;) {
      // Tested before the deadline, so a connect that finishes just as the limit passes still
      // counts as in time.
      if (done) return true;
      if (paused > 0) {
        // No time limit applies while paused; resume() or finish() wakes this wait, and the loop
        // then looks at everything again.
        cv.wait(lock);
      } else if (std::chrono::steady_clock::now() >= deadline) {
        return false;
      } else {
        cv.wait_until(lock, deadline);
      }
    }
  }
  // Waits without regard to the deadline. It is for after a timeout, when the thread has been told
  // to stop but may not yet have stored its reason.
  void waitFinished() {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
  }

  // The clock of the session that connects through this one, or null at the end of the chain the
  // user called. Pauses travel towards it, so a question asked by a jump host stops the limits of
  // the sessions waiting behind it.
  std::shared_ptr<ConnectClock> parent;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  int paused = 0;
  std::chrono::steady_clock::time_point deadline;
  // Has a meaning only while paused is above zero.
  std::chrono::steady_clock::time_point pausedAt;
  std::optional<SSHEngineError> error;  // guarded by m; set before done
};

}  // namespace detail

namespace {

using detail::ConnectClock;
using detail::SessionLoop;
using detail::SessionPtr;

// The SFTP client's way to its channel on the session's loop.
class LoopSFTPChannel : public SFTPChannel {
 public:
  // Keeps the queue and a channel number rather than the loop itself, since a client may outlive
  // the loop. The posted work is given the loop when it runs and does nothing if that is null.
  LoopSFTPChannel(std::shared_ptr<detail::LoopQueue> queue, int id) : queue_(std::move(queue)), id_(id) {}
  std::optional<SFTPError> send(Bytes packet) override {
    // No error means only that the packet was queued, not that it was sent. A queue that refuses
    // work is reported as a lost connection.
    const bool posted = queue_->post([id = id_, p = std::move(packet)](SessionLoop* loop) {
      if (loop) loop->writeChannel(id, p);
    });
    if (!posted) return SFTPError{SFTPStatus::connectionLost, kSFTPChannelClosed};
    return std::nullopt;
  }
  void close() override {
    queue_->post([id = id_](SessionLoop* loop) {
      if (loop) loop->closeChannel(id);
    });
  }

 private:
  std::shared_ptr<detail::LoopQueue> queue_;
  int id_;
};

// Methods without a counterpart here, such as keyboard-interactive, are dropped, so the delegate
// never learns that the server offers them.
unsigned methodsOf(int libsshMethods) {
  unsigned m = 0;
  if (libsshMethods & SSH_AUTH_METHOD_PASSWORD) m |= kMethodPassword;
  if (libsshMethods & SSH_AUTH_METHOD_PUBLICKEY) m |= kMethodPublicKey;
  if (libsshMethods & SSH_AUTH_METHOD_HOSTBASED) m |= kMethodHostBased;
  return m;
}

// The host-key algorithms to negotiate: those of the key types already trusted first.
std::string hostKeyOrder(const std::vector<std::string>& trusted) {
  // The order is the preference for hosts with no trusted key. RSA appears only with its SHA-2
  // signature names.
  static const std::vector<std::string> all = {"ssh-ed25519",         "ecdsa-sha2-nistp521", "ecdsa-sha2-nistp384",
                                               "ecdsa-sha2-nistp256", "rsa-sha2-512",        "rsa-sha2-256"};
  std::vector<std::string> order;
  for (const auto& t : trusted) {
    // "ssh-rsa" names the key type, while the negotiation needs signature algorithms. Trusting
    // only "ssh-rsa" gives
    // "rsa-sha2-512,rsa-sha2-256,ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256".
    if (t == "ssh-rsa") {
      order.push_back("rsa-sha2-512");
      order.push_back("rsa-sha2-256");
    } else {
      order.push_back(t);
    }
  }
  // The other algorithms stay on offer behind the trusted ones, so a server that has changed its
  // key type still reaches the verifier instead of failing in negotiation.
  for (const auto& a : all) {
    if (std::find(order.begin(), order.end(), a) == order.end()) order.push_back(a);
  }
  std::string text;
  for (const auto& a : order) text += (text.empty() ? "" : ",") + a;
  return text;
}

// Reported apart from hostKeyRejected: here the store gave no verdict at all.
SSHEngineError storeFailed(const KnownHostStoreError& error) {
  return SSHEngineError::protocolError("the known-host store failed: " + error.message);
}

struct HostKey {
  std::string type;
  std::vector<std::uint8_t> blob;
};

// The server key's type name and wire-format blob; nothing when either cannot be had.
std::optional<HostKey> exportHostKey(ssh_key key) {
  const char* type = ssh_key_type_to_char(ssh_key_type(key));
  char* b64 = nullptr;
  // libssh allocates the base64 text, so it is released below once decoded, before the result is
  // looked at.
  if (!type || ssh_pki_export_pubkey_base64(key, &b64) != SSH_OK || !b64) return std::nullopt;
  auto blob = base::base64Decode(b64);
  ssh_string_free_char(b64);
  if (!blob || blob->empty()) return std::nullopt;
  return HostKey{type, std::move(*blob)};
}

// Makes one login attempt and returns libssh's code. The offer must match the alternative held in
// auth, or std::get throws. SSH_AUTH_DENIED lets the caller's loop ask for another offer, while
// SSH_AUTH_ERROR ends the login.
int tryOffer(ssh_session s, AuthOffer offer, const SSHAuth& auth) {
  switch (offer) {
    case AuthOffer::password:
      // A null user name makes libssh take the one set through SSH_OPTIONS_USER.
      return ssh_userauth_password(s, nullptr, std::get<PasswordAuth>(auth).password.c_str());
    case AuthOffer::privateKey:
      return ssh_userauth_publickey(s, nullptr, std::get<PrivateKeyAuth>(auth).key.get());
    case AuthOffer::certificate: {
      const auto& c = std::get<CertificateAuth>(auth);
      // Attaching a certificate changes the key it is attached to, so this works on a copy and
      // leaves the key in the connection's settings as it was.
      auto key = c.key.copy();
      if (!key) return SSH_AUTH_DENIED;
      ssh_key cert = nullptr;
      if (ssh_pki_import_cert_base64(c.certificate.base64().c_str(),
                                     ssh_key_type_from_name(c.certificate.keyType().c_str()), &cert) != SSH_OK) {
        return SSH_AUTH_DENIED;
      }
      // A certificate that does not belong to the key is refused like a rejected key.
      const int copied = ssh_pki_copy_cert_to_privkey(cert, key->get());
      // The key now carries its own copy of the certificate data. Freeing before the result is
      // tested covers both outcomes.
      ssh_key_free(cert);
      if (copied != SSH_OK) return SSH_AUTH_DENIED;
      return ssh_userauth_publickey(s, nullptr, key->get());
    }
  }
  return SSH_AUTH_DENIED;
}

// Work handed to the loop, waited for within the loop queue's limit; `late` when the loop
// did not answer in time.
template <class R>
R ask(detail::LoopQueue& queue, std::function<R(SessionLoop*)> work, R late) {
  // A missing answer is replaced by the caller's late value, so callers handle a timeout like any
  // other result of type R.
  auto answer = queue.call<R>(std::move(work));
  return answer ? std::move(*answer) : std::move(late);
}

// As ask, for work the loop answers once the server has: an open or a request.
template <class R>
R askLater(detail::LoopQueue& queue, std::function<void(SessionLoop*, std::function<void(R)>)> work, R late) {
  auto answer = queue.callLater<R>(std::move(work));
  return answer ? std::move(*answer) : std::move(late);
}

SSHEngineError notAnswered() {
  return SSHEngineError::protocolError("the session did not answer in time");
}

}  // namespace

std::shared_ptr<SSHSession> SSHSession::create(ConnectionSpec spec, HostKeyVerifier verifier,
                                               std::shared_ptr<SSHSession> jump, LogCallback log,
                                               std::shared_ptr<NameResolver> resolver) {
  // A null resolver stands for the system's one, so the session always holds a resolver it can
  // pass to the loop.
  if (!resolver) resolver = systemResolver();
  return std::shared_ptr<SSHSession>(new SSHSession(
      std::move(spec), std::move(verifier), std::move(jump), std::move(log), std::move(resolver)));
}

// Neither a thread nor a connection starts here. queue_ and remoteForwards_ are shared with the
// loop that establish() builds later. cancel_ starts at zero, hence unreadable, until close()
// writes to it; being non-blocking, it cannot hold close() up.
SSHSession::SSHSession(ConnectionSpec spec, HostKeyVerifier verifier,
                       std::shared_ptr<SSHSession> jump, LogCallback log,
                       std::shared_ptr<NameResolver> resolver)
    : spec_(std::move(spec)),
      verifier_(std::move(verifier)),
      jump_(std::move(jump)),
      log_(std::move(log)),
      resolver_(std::move(resolver)),
      remoteForwards_(std::make_shared<RemoteForwardRegistry>()),
      states_(std::make_shared<EventStream<SessionState>>()),
      queue_(std::make_shared<detail::LoopQueue>()),
      cancel_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      output_(std::make_shared<EventStream<Bytes>>()) {}

// The thread works on this object, so it must have ended before the members go. close() makes it
// end and join() waits for that; a session that never connected has no thread to join.
SSHSession::~SSHSession() {
  close();
  if (thread_.joinable()) thread_.join();
  // Release the jump chain one link at a time, so that a long chain never unwinds
  // recursively.
  auto next = std::move(jump_);
  // Goes on only while this is the last owner of the link. Its own jump_ is taken out first, so
  // its destructor finds none to follow. A link somebody else still holds stops the walk and
  // merely loses this reference.
  while (next && next.use_count() == 1) {
    auto inner = std::move(next->jump_);
    next.reset();
    next = std::move(inner);
  }
}

// establish() puts a new stream in place, so one fetched before connecting does not carry the
// shell's output. Fetch it again after connect().
std::shared_ptr<EventStream<Bytes>> SSHSession::output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

void SSHSession::publish(SessionState state) { states_->push(std::move(state)); }

void SSHSession::say(const std::string& line) const {
  if (log_) log_(line);
}

base::Status<SSHEngineError> SSHSession::connect() { return connectWithin(nullptr); }

// Connects once and blocks until the thread reports through the clock. The parent is the clock of
// the session that uses this one as its jump host, or null for a direct connect().
base::Status<SSHEngineError> SSHSession::connectWithin(std::shared_ptr<ConnectClock> parent) {
  auto clock = std::make_shared<ConnectClock>(std::move(parent));
  {
    std::lock_guard lock(mutex_);
    // phase_ never returns to created, so a second connect is refused, as is one after close().
    // Testing it and starting the thread under one lock keeps two callers from both starting one.
    if (phase_ != Phase::created || userClosed_) {
      return base::fail(SSHEngineError::of(SSHEngineErrorKind::notConnected));
    }
    phase_ = Phase::establishing;
    thread_ = std::thread([this, clock] { run(clock); });
  }
  const bool inTime = clock->waitDone();
  auto reason = [&] {
    std::lock_guard lock(mutex_);
    return failedReason_;
  };
  if (!inTime) {
    // close() breaks the call the thread may be blocked in. Waiting for the clock then makes sure
    // failedReason_ has its final value before it is read, and the caller gets a timeout whatever
    // error the thread ended with.
    close();
    publish(SessionState::closed(kReasonTimedOut));
    clock->waitFinished();
    if (auto r = reason()) publish(SessionState::closed(*r));
    return base::fail(SSHEngineError::of(SSHEngineErrorKind::timeout));
  }
  std::optional<SSHEngineError> error;
  {
    std::lock_guard lock(clock->m);
    error = clock->error;
  }
  if (error) {
    // There is no reason to publish when the user closed the session just after a login that had
    // worked.
    if (auto r = reason()) publish(SessionState::closed(*r));
    releaseJump();
    return base::fail(*error);
  }
  return base::Done{};
}

// A jump host that carried a hop which then failed is not left connected for nothing.
void SSHSession::releaseJump() {
  if (!jump_) return;
  bool running = false;
  {
    std::lock_guard lock(jump_->mutex_);
    running = jump_->phase_ == Phase::running;
  }
  // Called after the lock is released, because disconnect() locks the same mutex.
  if (running) jump_->disconnect();
}

// Only stores the reason. connectWithin() publishes it once the thread has finished establishing.
void SSHSession::failEstablishing(std::string reason) {
  std::lock_guard lock(mutex_);
  failedReason_ = std::move(reason);
}

// The body of the session's thread: establish, report to connect(), run the loop, take everything
// down. The loop is created, used and destroyed on this thread.
void SSHSession::run(std::shared_ptr<ConnectClock> clock) {
  auto loop = establish(clock);
  bool running = false;
  {
    std::lock_guard lock(mutex_);
    // A close() that arrived during the login wins: the finished loop is then dropped without
    // having run, and connect() returns notConnected.
    running = loop.ok() && !userClosed_;
    phase_ = running ? Phase::running : Phase::ended;
  }
  phaseChanged_.notify_all();
  {
    std::lock_guard lock(clock->m);
    if (!loop) {
      clock->error = loop.error();
    } else if (!running) {
      clock->error = SSHEngineError::of(SSHEngineErrorKind::notConnected);
    }
  }
  // Published before the clock is finished, so the connected state is already in the stream when
  // connect() returns.
  if (running) publish(SessionState::of(SessionStateKind::connected));
  clock->finish();
  bool lost = false;
  if (running) lost = (*loop)->run();
  // A forward started again on the same port once the end is known must find it free.
  if (running) (*loop)->closeListeners();
  // Said before the connection is let go: its end reaches the sessions it carried, and
  // one of them disconnecting this one must not turn the loss into a plain close.
  if (lost) connectionLost();
  // The queue goes first, because its work is handed a bare pointer to the loop that the next line
  // destroys.
  queue_->shutdown();
  if (loop) loop->reset();
  {
    // Set only after the loop is gone, so a close() waiting for this phase returns with the libssh
    // session already freed.
    std::lock_guard lock(mutex_);
    phase_ = Phase::ended;
  }
  phaseChanged_.notify_all();
}

// Takes the connection from nothing to a loop ready to run, each step needing the one before it. A
// failure stores a reason for connectWithin() and returns the error; whatever was opened so far is
// released by its owner on return.
base::Result<std::unique_ptr<SessionLoop>, SSHEngineError> SSHSession::establish(std::shared_ptr<ConnectClock> clock) {
  publish(SessionState::of(SessionStateKind::connecting));
  // Read before the server is reached: a store that waits for the vault to be unlocked
  // holds no connection open meanwhile, and its wait is not counted against the limit.
  clock->pause();
  const auto trusted = verifier_.trustedKeyTypes(spec_.host, spec_.port);
  clock->resume();
  if (!trusted) {
    failEstablishing(kReasonAuthOrChannel);
    return base::fail(storeFailed(trusted.error()));
  }
  auto transport = openTransport(clock);
  if (!transport) {
    failEstablishing(kReasonConnectFailed);
    return base::fail(transport.error());
  }
  {
    // libssh will own the original descriptor, so close() needs its own to shut the socket down
    // from another thread. A close() that came before the copy existed had nothing to shut down,
    // so that is made up for here; the lock ensures one side sees the other.
    std::lock_guard lock(mutex_);
    // Close-on-exec like the transport itself: a process started meanwhile (a local shell)
    // must not hold the connection open after the session has closed it.
    transportCopy_.reset(::fcntl(transport->get(), F_DUPFD_CLOEXEC, 0));
    if (userClosed_) ::shutdown(transportCopy_.get(), SHUT_RDWR);
  }
  say("\u2022 TCP connected; starting SSH handshake");
  publish(SessionState::of(SessionStateKind::authenticating));
  auto output = std::make_shared<EventStream<Bytes>>();
  {
    std::lock_guard lock(mutex_);
    output_ = output;
  }

  // failEstablishing() takes the mutex itself, so it runs before the lock below. After a user's
  // close the error that follows from it is replaced by notConnected.
  auto fail = [&](SSHEngineError error) -> base::Failure<SSHEngineError> {
    failEstablishing(kReasonAuthOrChannel);
    std::lock_guard lock(mutex_);
    if (userClosed_) error = SSHEngineError::of(SSHEngineErrorKind::notConnected);
    return base::fail(std::move(error));
  };

  SessionPtr session(ssh_new());
  if (!session) return fail(SSHEngineError::protocolError("out of memory"));
  ssh_session s = session.get();
  const bool no = false;
  // Connect's own limit ends the handshake; the library's limit only has to cover the
  // login after it, and is longer so that it never wins that race with an error
  // of its own.
  const long timeout = kConnectLimit.count() + 10;
  // libssh reads options through an untyped pointer, so each variable must have exactly the type
  // its option expects: bool, unsigned int and long here.
  const unsigned int port = static_cast<unsigned int>(spec_.port);
  // Keeps libssh from reading ssh configuration files, which could override the settings given
  // here.
  ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no);
  ssh_options_set(s, SSH_OPTIONS_HOST, spec_.host.c_str());
  ssh_options_set(s, SSH_OPTIONS_PORT, &port);
  ssh_options_set(s, SSH_OPTIONS_USER, spec_.username.c_str());
  // Trust is decided by verifier_ alone, so libssh is given no known-hosts files to consult.
  ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
  ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
  ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout);
  // A server may hold several keys. Asking first for a type already trusted avoids being shown one
  // the store has never seen; with nothing trusted, libssh's own order stands.
  if (!trusted->empty()) ssh_options_set(s, SSH_OPTIONS_HOSTKEYS, hostKeyOrder(*trusted).c_str());
  // The descriptor is given up here so that it is not closed a second time behind libssh.
  socket_t fd = transport->release();
  ssh_options_set(s, SSH_OPTIONS_FD, &fd);

  if (ssh_connect(s) != SSH_OK) {
    return fail(SSHEngineError::protocolError(ssh_get_error(s)));
  }

  // The server's host key.
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(s, &key) != SSH_OK || !key) {
    return fail(SSHEngineError::protocolError("no host key"));
  }
  auto hostKey = exportHostKey(key);
  ssh_key_free(key);
  // A key that cannot be read is never checked as an empty one: an empty key trusted once
  // would match every later failure.
  if (!hostKey) return fail(SSHEngineError::protocolError("the server's host key cannot be read"));
  const auto& [keyType, blob] = *hostKey;
  say("\u2022 Server host key: " + keyType + " " + sha256Fingerprint(blob));
  publish(SessionState::of(SessionStateKind::verifyingHostKey));
  // The verifier may put a question to the user, and the time taken to answer does not count
  // against the limit.
  clock->pause();
  auto verdict = verifier_.verify(spec_.host, spec_.port, keyType, blob);
  clock->resume();
  if (!verdict) return fail(storeFailed(verdict.error()));
  // The login begins only past this point, so neither the user name nor a credential goes to a
  // server whose key was refused.
  if (*verdict == HostKeyVerdict::rejected) return fail(SSHEngineError::of(SSHEngineErrorKind::hostKeyRejected));

  // Log in with the one method the connection names.
  const auto authFailed = SSHEngineError::authFailed(authMethodName(spec_.auth));
  AuthDelegate delegate(spec_.username, spec_.auth, log_);
  // The list of methods the server accepts is known only after a first request, which "none"
  // provides. A server that accepts "none" skips the loop altogether.
  int rc = ssh_userauth_none(s, nullptr);
  while (rc != SSH_AUTH_SUCCESS) {
    if (rc == SSH_AUTH_ERROR) return fail(authFailed);
    // A denied or partly accepted attempt comes round again with the server's current methods; the
    // loop ends in failure once the delegate has nothing more to offer.
    auto offer = delegate.nextOffer(methodsOf(ssh_userauth_list(s, nullptr)));
    if (!offer) return fail(authFailed);
    rc = tryOffer(s, *offer, spec_.auth);
  }

  auto loop = std::make_unique<SessionLoop>(std::move(session), queue_, remoteForwards_,
                                            spec_.liveness, resolver_);
  if (spec_.shell == RemoteShell::none) {
    // No shell will ever write to the stream, so it ends at once and readers do not wait on it.
    output->end();
  } else if (auto error = loop->openShell(spec_.cols, spec_.rows, output)) {
    return fail(*error);
  }
  return loop;
}

void SSHSession::connectionLost() {
  std::shared_ptr<EventStream<Bytes>> output;
  {
    std::lock_guard lock(mutex_);
    // Whichever of the user's close and the loss takes the lock first decides what is told. After
    // a user's close the end is not reported as a loss.
    if (userClosed_) return;
    userClosed_ = true;
    output = output_;
  }
  output->end();
  publish(SessionState::closed(kReasonConnectionLost));
  states_->end();
  // The hops that carried the lost connection are of no use to a new attempt: they close
  // now rather than whenever the session is let go.
  if (jump_) jump_->disconnect();
}

// Runs on the session's own thread and returns a connected descriptor, which looks the same to
// libssh whether it is a TCP socket or a bridge.
base::Result<base::UniqueFd, SSHEngineError> SSHSession::openTransport(std::shared_ptr<ConnectClock> clock) {
  if (jump_) {
    // Connects the whole chain from the far end, one nested call per jump. Passing the clock lets
    // a jump host's pauses stop this session's limit too, and a jump's error is returned
    // unchanged.
    auto connected = jump_->connectWithin(clock);
    if (!connected) return base::fail(connected.error());
    bool running = false;
    {
      std::lock_guard lock(jump_->mutex_);
      // The jump session may have ended between its successful connect and this point.
      running = jump_->phase_ == Phase::running;
    }
    if (!running) return base::fail(SSHEngineError::protocolError("jump host not connected"));
    auto bridge = jump_->openBridge(spec_.host, spec_.port);
    if (!bridge) {
      say("\u2022 TCP connect failed: " + bridge.error());
      return base::fail(SSHEngineError::of(SSHEngineErrorKind::unreachable));
    }
    return std::move(*bridge);
  }
  base::ConnectOptions options;
  options.reuseAddress = true;
  options.keepAlive = base::ConnectOptions::KeepAlive{60, 15, 4};
  // Sent bytes left unacknowledged give the connection up no later than the keepalives
  // would.
  options.userTimeout = spec_.liveness.interval * (spec_.liveness.unanswered + 1);
  // Becomes readable when close() writes to it. This is what ends an attempt that is still
  // connecting, when there is no transportCopy_ to shut down yet.
  options.cancelFd = cancel_.get();
  auto socket = base::TcpSocket::connect(spec_.host, spec_.port, base::Deadline::after(kConnectLimit), options);
  if (!socket) {
    say("\u2022 TCP connect failed: " + socket.error().message());
    return base::fail(SSHEngineError::of(SSHEngineErrorKind::unreachable));
  }
  return base::UniqueFd(socket->release());
}

// Called on the thread of the session being carried, which waits here while this session's loop
// opens the channel.
base::Result<base::UniqueFd, std::string> SSHSession::openBridge(const std::string& host, int port) {
  using R = base::Result<base::UniqueFd, std::string>;
  return askLater<R>(
      *queue_,
      [host, port](SessionLoop* loop, std::function<void(R)> answer) {
        if (!loop) return answer(base::fail(std::string("jump host not connected")));
        loop->openBridge(host, port, std::move(answer));
      },
      base::fail(std::string("the jump host did not answer in time")));
}

base::Result<int, std::string> SSHSession::addLocalListener(base::UniqueFd fd, std::string host, int port,
                                                           std::shared_ptr<TunnelStats> stats) {
  using R = base::Result<int, std::string>;
  {
    // A quick refusal. The session can still end after the lock is released, which the null loop
    // in the work below covers.
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::running) return base::fail(std::string("not connected"));
  }
  // std::function needs copyable captures and a UniqueFd can only be moved, hence the shared
  // holder. If the work never runs, the descriptor closes with the last reference to it.
  auto shared = std::make_shared<base::UniqueFd>(std::move(fd));
  return ask<R>(
      *queue_,
      [shared, host, port, stats](SessionLoop* loop) -> R {
        if (!loop) return base::fail(std::string("not connected"));
        return loop->addListener(std::move(*shared), host, port, stats);
      },
      base::fail(std::string("the session did not answer in time")));
}

base::Result<int, std::string> SSHSession::addSocksListener(base::UniqueFd fd, std::shared_ptr<TunnelStats> stats,
                                                           std::chrono::milliseconds negotiationLimit) {
  using R = base::Result<int, std::string>;
  {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::running) return base::fail(std::string("not connected"));
  }
  // Held by a shared pointer for the same reason as in addLocalListener().
  auto shared = std::make_shared<base::UniqueFd>(std::move(fd));
  return ask<R>(
      *queue_,
      [shared, stats, negotiationLimit](SessionLoop* loop) -> R {
        if (!loop) return base::fail(std::string("not connected"));
        return loop->addSocksListener(std::move(*shared), stats, negotiationLimit);
      },
      base::fail(std::string("the session did not answer in time")));
}

base::Result<int, SSHEngineError> SSHSession::addRemoteForward(const std::string& bindHost, int bindPort,
                                                               const std::string& targetHost, int targetPort) {
  return addRemoteForward(bindHost, bindPort, targetHost, targetPort, std::make_shared<TunnelStats>());
}

base::Result<int, SSHEngineError> SSHSession::addRemoteForward(const std::string& bindHost, int bindPort,
                                                               const std::string& targetHost, int targetPort,
                                                               std::shared_ptr<TunnelStats> stats) {
  using R = base::Result<int, SSHEngineError>;
  const auto notConnected = SSHEngineError::protocolError("not connected");
  // The request carries the port as an unsigned 32-bit number: nothing outside a port's
  // range is sent.
  if (bindPort < 0 || bindPort > 65535) {
    return base::fail(SSHEngineError::protocolError("port " + std::to_string(bindPort) + " is out of range"));
  }
  if (targetPort < 1 || targetPort > 65535) {
    return base::fail(
        SSHEngineError::protocolError("destination port " + std::to_string(targetPort) + " is out of range"));
  }
  {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::running) return base::fail(notConnected);
  }
  return askLater<R>(
      *queue_,
      [notConnected, bindHost, bindPort, targetHost, targetPort, stats](SessionLoop* loop,
                                                                        std::function<void(R)> answer) {
        if (!loop) return answer(base::fail(notConnected));
        loop->listenForward(bindHost, bindPort, targetHost, targetPort, stats,
                            [answer](base::Result<int, std::string> port) {
                              if (!port) return answer(base::fail(SSHEngineError::protocolError(port.error())));
                              answer(*port);
                            });
      },
      base::fail(notAnswered()));
}

void SSHSession::cancelRemoteForward(const std::string& bindHost, int bindPort) {
  // Removed before the phase is looked at, so the entry goes even when the session has already
  // ended and the server cannot be asked.
  remoteForwards_->remove(bindPort);
  {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::running) return;
  }
  if (bindPort < 0 || bindPort > 65535) return;
  // Waits for the server's answer within the queue's limit, but the outcome is ignored: the bool
  // only marks completion.
  queue_->callLater<bool>([bindHost, bindPort](SessionLoop* loop, std::function<void(bool)> answer) {
    if (!loop) return answer(true);
    loop->cancelForward(bindHost, bindPort, [answer] { answer(true); });
  });
}

TunnelCounters SSHSession::remoteForwardStats(int serverPort) const {
  auto entry = remoteForwards_->entry(serverPort);
  // An unknown port yields default counters, not an error.
  if (!entry) return {};
  return entry->stats->read();
}

void SSHSession::removeLocalListener(int id) {
  // Uses call() rather than post(), so this normally returns once the loop has let the listener
  // go. The bool only marks completion.
  queue_->call<bool>([id](SessionLoop* loop) {
    if (loop) loop->removeListener(id);
    return true;
  });
}

// May be called repeatedly and in any phase. While the session is running it waits for the
// session's thread to finish, so it must not be called from that thread then.
void SSHSession::close() {
  std::shared_ptr<EventStream<Bytes>> output;
  Phase phase;
  {
    std::lock_guard lock(mutex_);
    userClosed_ = true;
    output = output_;
    phase = phase_;
    // While establishing, cutting the socket is what frees a blocked handshake or login. A running
    // loop is left to end the connection in order first.
    if (transportCopy_.valid() && phase != Phase::running) ::shutdown(transportCopy_.get(), SHUT_RDWR);
  }
  output->end();
  const std::uint64_t one = 1;
  // Wakes a TCP connect that is still waiting on cancel_.
  [[maybe_unused]] auto n = ::write(cancel_.get(), &one, sizeof one);
  if (phase == Phase::running) {
    queue_->post([](SessionLoop* loop) {
      if (loop) loop->stop();
    });
    std::unique_lock lock(mutex_);
    if (!phaseChanged_.wait_for(lock, std::chrono::seconds(5), [&] { return phase_ == Phase::ended; })) {
      // A peer that does not let the loop finish: cut the connection under it.
      if (transportCopy_.valid()) ::shutdown(transportCopy_.get(), SHUT_RDWR);
      // No limit is needed on this second wait: with the socket shut down, the loop's reads and
      // writes no longer wait for the peer.
      phaseChanged_.wait(lock, [&] { return phase_ == Phase::ended; });
    }
  }
  if (jump_) jump_->disconnect();
}

// Adds the final closed state and ends the state stream. connectWithin() calls close() instead on
// a timeout, because it publishes a reason of its own.
void SSHSession::disconnect() {
  close();
  publish(SessionState::closed());
  states_->end();
}

base::Status<SSHEngineError> SSHSession::write(std::span<const std::uint8_t> bytes) {
  const auto notConnected = SSHEngineError::of(SSHEngineErrorKind::notConnected);
  {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::running) return base::fail(notConnected);
  }
  if (spec_.shell == RemoteShell::none)
    return base::fail(SSHEngineError::protocolError("this connection has no shell"));
  using R = std::optional<SSHEngineError>;
  // The bytes are copied into the work, since the caller's span need not last beyond this call. An
  // empty result means the loop accepted them.
  const R refused = ask<R>(
      *queue_,
      [notConnected, input = Bytes(bytes.begin(), bytes.end())](SessionLoop* loop) -> R {
        if (!loop) return notConnected;
        return loop->writeShell(input);
      },
      notAnswered());
  if (!refused) return base::Done{};
  // A plain notConnected is not logged; other refusals, a late answer included, are.
  if (*refused != notConnected) say("\u2022 Input not sent: " + refused->message());
  return base::fail(*refused);
}

void SSHSession::resize(int cols, int rows) {
  // A window not yet laid out can report zero, and such a size is not passed on to the server.
  if (cols <= 0 || rows <= 0) return;
  {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::running) return;
  }
  queue_->call<bool>([cols, rows](SessionLoop* loop) {
    if (loop) loop->resizeShell(cols, rows);
    return true;
  });
}

base::Result<ExecResult, SSHEngineError> SSHSession::exec(const std::string& command, double seconds) {
  const auto notConnected = SSHEngineError::of(SSHEngineErrorKind::notConnected);
  {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::running) return base::fail(notConnected);
  }
  // Tested before the cast, which is undefined for NaN or values out of range. The largest limit,
  // 1e9 s, is 1e18 ns and fits a signed 64-bit integer, which holds about 9.2e18.
  if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e9) {
    return base::fail(SSHEngineError::protocolError("invalid time limit"));
  }
  // The number is chosen here rather than by the loop, so the timeout path below can name the
  // channel to close.
  const int id = queue_->newChannelID();
  auto wait = std::make_shared<detail::ExecWait>();
  using R = std::optional<SSHEngineError>;
  const auto limit = std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
  // There are two waits: first for the command to be started, bounded by the queue, then for its
  // result, bounded by limit. The call can therefore last longer than the seconds given.
  auto started = askLater<R>(
      *queue_,
      [notConnected, id, command, wait, limit](SessionLoop* loop, std::function<void(R)> answer) {
        if (!loop) return answer(notConnected);
        loop->startExec(id, command, wait, limit, std::move(answer));
      },
      notAnswered());
  if (started) return base::fail(*started);
  auto result = wait->waitFor(limit);
  if (!result) {
    // Posted without waiting, so the caller gets its timeout at once while the loop closes the
    // channel.
    queue_->post([id](SessionLoop* loop) {
      if (loop) loop->closeChannel(id);
    });
    return base::fail(SSHEngineError::of(SSHEngineErrorKind::timeout));
  }
  return std::move(*result);
}

base::Result<std::shared_ptr<SFTPClient>, SSHEngineError> SSHSession::openSFTP() {
  const auto notConnected = SSHEngineError::of(SSHEngineErrorKind::notConnected);
  {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::running) return base::fail(notConnected);
  }
  const int id = queue_->newChannelID();
  auto channel = std::make_shared<LoopSFTPChannel>(queue_, id);
  auto client = std::make_shared<SFTPClient>(channel);
  using R = std::optional<SSHEngineError>;
  // The loop gets only a weak reference, so it does not keep alive a client its user has let go.
  std::weak_ptr<SFTPClient> weak = client;
  auto opened = askLater<R>(
      *queue_,
      [notConnected, id, weak](SessionLoop* loop, std::function<void(R)> answer) {
        if (!loop) return answer(notConnected);
        loop->openSFTP(id, weak, std::move(answer));
      },
      notAnswered());
  if (opened) return base::fail(*opened);
  // Runs on the calling thread and sends through the channel, so it must come after the loop has
  // opened it.
  if (auto started = client->initialize(); !started) {
    // The channel opened for a client that could not start is closed before the error
    // returns.
    channel->close();
    // Both statuses mean the connection itself is gone, so the caller sees the same error as for a
    // session that is not running.
    if (started.error().status == SFTPStatus::connectionLost || started.error().status == SFTPStatus::noConnection) {
      return base::fail(notConnected);
    }
    return base::fail(SSHEngineError::protocolError("SFTP start failed: " + started.error().description()));
  }
  return client;
}

}  // namespace corvanthel::ssh_engine
