#pragma once
// The one thread of an SSH session after login: a poll loop over its libssh session, its
// channels (shell, commands, SFTP, jump bridges) and a wake-up descriptor through which
// other threads hand it work. Internal to the engine.

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "ssh-engine/BulkAllowance.h"
#include "ssh-engine/ChannelHandlers.h"
#include "ssh-engine/ConnectionRecords.h"
#include "ssh-engine/EventStream.h"
#include "ssh-engine/LingeringSockets.h"
#include "ssh-engine/NameResolver.h"
#include "ssh-engine/OutputHold.h"
#include "ssh-engine/ReceiveWindow.h"
#include "ssh-engine/RemoteForward.h"
#include "ssh-engine/SFTPClient.h"
#include "ssh-engine/SSHEngineError.h"
#include "ssh-engine/Socks5Negotiator.h"
#include "base/TcpSocket.h"
#include "base/UniqueFd.h"

namespace corvanthel::ssh_engine::detail {

class SessionLoop;
// Work for the loop; it gets nullptr when the loop has ended (the session is gone).
using LoopTask = std::function<void(SessionLoop*)>;

// How long a caller waits for the loop to answer: longer than the loop gives the server
// to answer an open or a request (kAnswerLimit), so that the loop's own error arrives first.
inline constexpr std::chrono::seconds kCallLimit{45};
// How long the loop waits for the server to open a channel or to answer a request before
// it tells the caller that the server did not answer in time.
inline constexpr std::chrono::seconds kAnswerLimit{30};

class LoopQueue {
 public:
  LoopQueue();
  bool post(LoopTask task);
  void runAll(SessionLoop* loop);
  // Refuses further work; what is queued runs with nullptr.
  void shutdown();
  int wakeFd() const { return wake_.get(); }
  int newChannelID() { return nextChannel_++; }

  // Runs `f` on the loop and waits for its answer, at most `limit`; nothing when the
  // limit passed first: `f` then does not start, or its answer is dropped. `f` gets
  // nullptr when the loop has ended (or never ran). It owns what it uses, since it may
  // run after its caller has given up.
  template <class R>
  std::optional<R> call(std::function<R(SessionLoop*)> f, std::chrono::milliseconds limit = kCallLimit) {
    return callLater<R>([f = std::move(f)](SessionLoop* loop, std::function<void(R)> answer) { answer(f(loop)); },
                        limit);
  }

  // As call, for work that the loop finishes later (an open the server has yet to
  // answer): `f` starts it and hands `answer` on; the first answer given counts. With
  // nullptr, `f` answers at once.
  template <class R>
  std::optional<R> callLater(std::function<void(SessionLoop*, std::function<void(R)>)> f,
                             std::chrono::milliseconds limit = kCallLimit) {
    struct Box {
      std::mutex m;
      std::condition_variable cv;
      std::optional<R> value;
      bool abandoned = false;
    };
    auto box = std::make_shared<Box>();
    auto answer = [box](R r) {
      {
        std::lock_guard lock(box->m);
        if (box->value || box->abandoned) return;
        box->value.emplace(std::move(r));
      }
      box->cv.notify_all();
    };
    const bool posted = post([box, f, answer](SessionLoop* loop) {
      {
        std::lock_guard lock(box->m);
        if (box->abandoned) return;
      }
      f(loop, answer);
    });
    if (!posted) f(nullptr, answer);
    std::unique_lock lock(box->m);
    if (box->cv.wait_for(lock, limit, [&] { return box->value.has_value(); })) return std::move(*box->value);
    box->abandoned = true;
    return std::nullopt;
  }

 private:
  std::mutex mutex_;
  std::deque<LoopTask> tasks_;
  bool open_ = true;
  base::UniqueFd wake_;
  std::atomic<int> nextChannel_{1};
};

// What a caller of exec waits on.
class ExecWait {
 public:
  void set(base::Result<ExecResult, SSHEngineError> r);
  // Nothing when the time ran out.
  std::optional<base::Result<ExecResult, SSHEngineError>> waitFor(std::chrono::nanoseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<base::Result<ExecResult, SSHEngineError>> value_;
};

// What the loop holds for readers that fall behind: past kShellOutputLimit (OutputHold.h)
// it stops taking a channel's data, so that the server's window closes, and takes it
// again once the reader has caught up. One read may go past a limit by up to kPumpChunk
// bytes.
inline constexpr std::size_t kLocalPendingLimit = 256 * 1024;
inline constexpr std::size_t kPumpChunk = 64 * 1024;
// Channel data for a local socket is gathered up to this much and sent in one call: a fast
// stream then costs a few large sends (and wakes its reader as often) instead of one per
// packet. What is gathered goes out before the loop waits, and after kLocalSendDelay at the
// latest while other channels keep the loop busy.
inline constexpr std::size_t kLocalSendBatch = 128 * 1024;
inline constexpr std::chrono::milliseconds kLocalSendDelay{2};
// The bulk data one turn of the loop hands the library for the server (see BulkAllowance):
// what a keystroke typed meanwhile may have to wait behind.
inline constexpr std::size_t kBulkPerTurn = 128 * 1024;
// How long a connection to a remote forwarding's local target may take, its name's
// look-up included.
inline constexpr std::chrono::seconds kForwardConnectLimit{10};
// What a channel keeps for the server while its window is shut (typed or pasted input,
// SFTP requests, a jump hop's bytes): past this a write is refused with an error.
inline constexpr std::size_t kToServerLimit = 16 * 1024 * 1024;
// What one read of a SOCKS client takes while it negotiates: more than any greeting and
// request, so the bytes held for after the connect stay small.
inline constexpr std::size_t kSocksReadChunk = 4096;

struct SessionDeleter {
  void operator()(ssh_session s) const;
};
using SessionPtr = std::unique_ptr<ssh_session_struct, SessionDeleter>;

class SessionLoop {
 public:
  SessionLoop(SessionPtr session, std::shared_ptr<LoopQueue> queue,
              std::shared_ptr<RemoteForwardRegistry> forwards, Liveness liveness,
              std::shared_ptr<NameResolver> resolver);
  ~SessionLoop();
  SessionLoop(const SessionLoop&) = delete;
  SessionLoop& operator=(const SessionLoop&) = delete;

  // Runs until stop() or the end of the connection; true when the connection was lost.
  bool run();
  // Closes the listening sockets of the local forwards at once, so that their ports are
  // free by the time the end of the session is announced.
  void closeListeners();
  void stop() { stop_ = true; }

  // How an open or a request ends: nothing when it succeeded. Every one is answered,
  // with an error when the server refused it, did not answer in time or the loop ended.
  using Answer = std::function<void(std::optional<SSHEngineError>)>;

  // The interactive shell: a session channel with a pseudo-terminal of that size, or
  // without one (said in a line of its output) when the server refuses the terminal.
  // Called before run(), which it stands in for until the server has answered.
  std::optional<SSHEngineError> openShell(int cols, int rows, std::shared_ptr<EventStream<Bytes>> output);
  // Queues input for the shell; refused when the shell is gone or holds too much unsent.
  std::optional<SSHEngineError> writeShell(std::span<const std::uint8_t> bytes);
  void resizeShell(int cols, int rows);
  // A channel running `command`; `answer` is told once the server has started it (or
  // failed to within `limit`), `wait` once it has ended.
  void startExec(int id, const std::string& command, std::shared_ptr<ExecWait> wait,
                 std::chrono::nanoseconds limit, Answer answer);
  void openSFTP(int id, std::weak_ptr<SFTPClient> client, Answer answer);
  void writeChannel(int id, const Bytes& bytes);
  void closeChannel(int id);
  // A direct-tcpip channel to host:port bridged to a socket; once the server has opened
  // it, `answer` gets the other end of the socket pair, for the next hop's session.
  using BridgeAnswer = std::function<void(base::Result<base::UniqueFd, std::string>)>;
  void openBridge(const std::string& host, int port, BridgeAnswer answer);
  // Watches a bound, listening socket; each connection accepted on it is carried over a
  // direct-tcpip channel to host:port. The returned id ends it with removeListener.
  int addListener(base::UniqueFd fd, std::string host, int port, std::shared_ptr<TunnelStats> stats);
  // As addListener, but each client first names its own destination in a SOCKS5
  // handshake, which is closed when it takes longer than `negotiationLimit`.
  int addSocksListener(base::UniqueFd fd, std::shared_ptr<TunnelStats> stats,
                       std::chrono::milliseconds negotiationLimit);
  void removeListener(int id);

  // Joins an accepted socket to a new direct-tcpip channel to host:port without holding up
  // the loop while the server answers. The socket is not read before the channel is open;
  // then `opened` is told the outcome (with the socket, to answer its client), `firstUp`
  // goes into the channel and the bytes are copied both ways. A refused open closes the
  // socket.
  struct DirectOpen {
    std::string host;
    int port = 0;
    std::shared_ptr<TunnelStats> stats;
    Bytes firstUp;
    std::function<void(int fd, bool opened)> opened;
    // When `opened` is told of a failure if the server has not answered by then; the
    // channel is closed once it does.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool givenUp = false;  // the deadline passed: `opened` was told
  };
  void joinDirect(base::UniqueFd local, DirectOpen open);

  // Remote forwarding: asks the server to listen on host:port (0 = a port of its choice)
  // and answers with the port it listens on; registers the target under it before any
  // connection can arrive. Cancelling is answered once the server has answered.
  using ForwardAnswer = std::function<void(base::Result<int, std::string>)>;
  void listenForward(const std::string& host, int port, std::string targetHost, int targetPort,
                     std::shared_ptr<TunnelStats> stats, ForwardAnswer answer);
  void cancelForward(const std::string& host, int port, std::function<void()> answered);

 private:
  enum class Kind { shell, exec, sftp, bridge, forward };
  // A terminal, a command's input and a jump hop's bridge (which carries a whole session,
  // terminal included) go before the bulk of forwarded connections and SFTP.
  static bool interactive(Kind kind) { return kind == Kind::shell || kind == Kind::exec || kind == Kind::bridge; }
  struct Channel;
  // A session channel on its way: opened, then its requests made one after the other,
  // each tried again on every turn of the loop until the server has answered it. A step
  // returns what the library does (SSH_OK, SSH_AGAIN, SSH_ERROR).
  struct Start {
    std::vector<std::function<int(Channel&)>> requests;
    std::size_t next = 0;  // the request being made
    bool opened = false;
    std::chrono::steady_clock::time_point deadline;
    Answer answer;  // empty once given: the channel is closed as soon as the server lets it
  };
  struct Channel {
    SessionLoop* loop = nullptr;
    Kind kind = Kind::shell;
    int id = 0;
    ssh_channel channel = nullptr;
    ssh_channel_callbacks_struct callbacks{};
    bool ended = false;
    std::shared_ptr<EventStream<Bytes>> output;
    ExecCollector collector;
    std::shared_ptr<ExecWait> execWait;
    std::weak_ptr<SFTPClient> sftp;
    base::UniqueFd local;
    std::shared_ptr<TunnelStats> stats;
    Bytes pendingToLocal;
    // Since when pendingToLocal holds bytes that were not offered to the socket yet.
    std::optional<std::chrono::steady_clock::time_point> gatheredSince;
    bool localFull = false;  // the socket took less than it was offered: wait for POLLOUT
    bool held = false;     // the library keeps data of this channel that was not taken yet
    bool waiting = false;  // for the shell's reader to catch up
    bool eof = false;      // the server sends no more data on this channel
    bool closed = false;   // the server has closed the channel: nothing more goes into it
    // Everything the server sent has reached the local socket, whose peer is still there:
    // the socket lingers (see LingeringSockets) instead of closing at once.
    bool lingers = false;
    // A direct-tcpip channel the server has not answered yet; its socket is not read.
    std::optional<DirectOpen> opening;
    // A session channel the server has not opened, or not granted its requests, yet.
    std::optional<Start> start;
    bool windowShut = false;  // the server takes no more data for now: the socket is not read
    bool noTerminal = false;  // a shell the server gave no pseudo-terminal
    // What waits for the server's window; toServerSent bytes of it have gone.
    Bytes toServer;
    std::size_t toServerSent = 0;
    short watched = 0;        // the events the poll loop watches on `local`
    short ready = 0;          // the events the last polls reported on `local`
    // A bulk channel's window, sized to the path (see ReceiveWindow); none for the
    // interactive ones, which keep the library's own.
    std::optional<ReceiveWindow> window;
    // What the library granted the server, and the bytes it holds unread for the reader.
    GrantedWindow granted;
    std::size_t unread = 0;
    bool overrun = false;  // the server sent past the window: what comes is dropped
    std::chrono::steady_clock::time_point addedAt;  // when its open was sent
  };
  // A channel the server opened for a remote forwarding, while its local target's name is
  // looked up (no connector yet) and while it connects.
  struct Connecting {
    int id = 0;
    ssh_channel channel = nullptr;
    std::shared_ptr<TunnelStats> stats;
    std::optional<base::TcpConnector> connector;
    int watched = -1;  // the descriptor the poll loop watches for it
    std::chrono::steady_clock::time_point deadline;
  };

  // A request about the whole connection: a remote forwarding or its end. The library keeps
  // one such request at a time and takes the next answer for it, so they go one after the
  // other, each once the one before was answered.
  struct GlobalRequest {
    bool cancel = false;
    std::string host;
    int port = 0;
    // listen: where the forwarding's connections go.
    std::string targetHost;
    int targetPort = 0;
    std::shared_ptr<TunnelStats> stats;
    int attempts = 0;
    bool sent = false;   // the library has sent it and waits for its answer
    bool clean = true;   // the session had no error of its own when it was sent
    std::chrono::steady_clock::time_point deadline;
    ForwardAnswer answer;  // empty once given
  };

  // A local or dynamic forwarding's listening socket.
  struct Listener {
    base::UniqueFd fd;
    std::string host;  // the destination, resolved by the server (local forwarding)
    int port = 0;
    std::shared_ptr<TunnelStats> stats;
    std::optional<std::chrono::milliseconds> socks;  // dynamic: the negotiation's limit
    short ready = 0;                                 // what the last polls reported
  };
  // A dynamic forwarding's client while it negotiates its destination.
  struct SocksClient {
    base::UniqueFd fd;
    Socks5Negotiator negotiator;
    std::shared_ptr<TunnelStats> stats;
    std::chrono::steady_clock::time_point deadline;
    short ready = 0;  // what the last polls reported
  };

  // The loop's turn and its wait for the next event (SessionLoop.cpp).
  void updateWatches();
  void watch(Channel& c, short events);
  bool connectionLost() const;
  // The library holds bytes that the socket did not take yet.
  bool libraryBacklogged() const;
  // Sets out the channels in the order this turn serves them (order_): the interactive
  // ones, then the bulk ones from where the allowance left off.
  void orderChannels();
  int pollTimeoutMs() const;
  void acknowledgeReceived();
  // Waits for the next event; the gathered bytes go out first when none is ready now.
  void waitForEvents();
  // Whether an open or a request still waits for the server's answer.
  bool awaitingAnswers() const;
  static int onWake(socket_t fd, int revents, void* user);
  static int onReadable(socket_t fd, int revents, void* user);

  // The channels' callbacks, their end and their release (SessionLoopChannels.cpp).
  Channel& add(int id, Kind kind, ssh_channel channel);
  static bool confirmed(const Channel& c);
  void drop(int id);
  void finish(Channel& c, bool lost);
  void release(Channel& c);
  void reap();
  static void onClose(ssh_session, ssh_channel, void* user);
  static void onEof(ssh_session, ssh_channel, void* user);
  static void onExitStatus(ssh_session, ssh_channel, int status, void* user);

  // Channels until the server has opened them (SessionLoopChannelOpens.cpp).
  // Starts a session channel; the server's answers are awaited in advanceStarts.
  Channel* openSession(int id, Kind kind, Start start);
  void advanceStarts();
  // One turn of a start: SSH_AGAIN while the server has yet to answer.
  int stepStart(Channel& c);
  void advanceOpens();

  // Channel data both ways (SessionLoopChannelIO.cpp).
  // Input for the server: queued, then sent as far as the channel's window reaches,
  // without waiting on the server or the socket.
  bool queueToServer(Channel& c, std::span<const std::uint8_t> bytes);
  // Sends at most `limit` bytes; returns how many went.
  std::size_t sendToServer(Channel& c, std::size_t limit = SIZE_MAX);
  // Runs `move(limit)`, which moves a channel's bytes and gives how many: an interactive
  // channel's in full, a bulk one's within what is left of the turn's allowance, which
  // they are taken from.
  template <class Move>
  void moveWithinAllowance(Channel& c, Move move);
  // Interactive channels in full, bulk ones within the turn's allowance.
  void sendQueued();
  static std::size_t unsent(const Channel& c) { return c.toServer.size() - c.toServerSent; }
  // Flow control: how much of a channel's data may be taken now, taking it, and taking
  // what the library kept back once there is room again.
  std::size_t roomFor(const Channel& c) const;
  std::size_t take(Channel& c, std::span<const std::uint8_t> bytes);
  void waitForReader(Channel& c);
  void pullHeld(Channel& c);
  void readerCaughtUp(int id);
  void passToLocal(Channel& c, std::span<const std::uint8_t> bytes);
  void sendPending(Channel& c);
  static bool deliveringToLocal(const Channel& c);
  // Sends what each channel has gathered; true when any bytes were offered.
  bool sendGathered();
  void pumpForwards();
  // Grants the bulk channels the windows they are due (see ReceiveWindow).
  void growWindows();
  void grantWindow(Channel& c, std::uint32_t window);
  // Bytes the library handed over outside the data callback, for the channel's reader.
  void deliver(Channel& c, std::span<const std::uint8_t> bytes);
  // An open was answered `took` after it was sent: the round trip is at most that.
  void noteRoundTrip(std::chrono::steady_clock::duration took);
  // A server that sent more than the window it was granted ends the channel: true when
  // `fresh` new bytes are past it.
  bool overran(Channel& c, std::size_t fresh);
  // A read of the library's, with what it does to the window and the unread bytes.
  int readHeld(Channel& c, std::uint8_t* into, std::uint32_t count, bool nonblocking);
  // Reads a local socket into its channel, at most `limit` bytes; returns how many.
  std::size_t pumpUp(Channel& c, std::size_t limit);
  static int onData(ssh_session, ssh_channel, void* data, std::uint32_t len, int isStderr, void* user);
  // Hands a stream's bytes to the channel's reader; returns how many were taken.
  std::size_t takeData(Channel& c, std::span<const std::uint8_t> bytes, bool isStderr);

  // Local and dynamic forwarding (SessionLoopLocalForwarding.cpp).
  void acceptLocal();
  void joinLocal(Listener& l, base::UniqueFd client);
  void acceptSocks(Listener& l, base::UniqueFd client);
  void serveSocks();
  // One client's bytes; false once it is done negotiating (joined or closed).
  bool negotiate(SocksClient& client);

  // Remote forwarding (SessionLoopRemoteForwarding.cpp).
  void advanceGlobals();
  // One turn of the first global request: true once it was answered (it is then done, or
  // asked again), false while the server has yet to answer.
  bool stepGlobal();
  void acceptForwards();
  void acceptForward(ssh_channel channel, int port);
  void resolved(int id, NameResolver::Answer answer);
  void advanceConnects();

  // Liveness (SessionLoopKeepalive.cpp): a keepalive after each quiet interval; a server
  // silent through all of them has gone.
  std::chrono::steady_clock::time_point nextProbe() const;
  void checkLiveness();
  void probe();

  // Counts what the library reads from the connection; outlives the session, which
  // counts into it until it is freed.
  ssh_counter_struct received_{};
  SessionPtr session_;
  std::shared_ptr<LoopQueue> queue_;
  std::shared_ptr<RemoteForwardRegistry> forwards_;
  ssh_event event_ = nullptr;
  std::map<int, std::unique_ptr<Channel>> channels_;
  BulkAllowance bulk_{kBulkPerTurn};
  // This turn's serving order and the bulk ids it was made from, kept to reuse their room.
  std::vector<Channel*> order_;
  std::vector<int> bulkIDs_;
  std::vector<Connecting> connecting_;
  // The least time an open took to be answered: the session's round trip, or more.
  std::optional<std::chrono::steady_clock::duration> roundTrip_;
  // Where a grant's read puts what the library held (see grantWindow).
  std::vector<std::uint8_t> grantScratch_;
  std::map<int, Listener> listeners_;
  std::map<int, SocksClient> socks_;
  LingeringSockets lingering_;
  std::deque<GlobalRequest> globals_;
  int shellID_ = 0;
  bool remoteForwarding_ = false;
  bool stop_ = false;
  Liveness liveness_;
  std::shared_ptr<NameResolver> resolver_;
  std::size_t heard_ = 0;  // received_.in_bytes when last looked at
  std::size_t polled_ = 0;  // received_.in_bytes after the last poll
  std::size_t acknowledged_ = 0;  // received_.in_bytes when the loop last slept
  std::chrono::steady_clock::time_point quietSince_;
  int probes_ = 0;               // keepalives sent since the server last sent a byte
  // The library may still hold a keepalive's answer, or wait for one: it is matched before
  // the next global request is sent (see stepGlobal).
  bool probeUnsettled_ = false;
  bool silent_ = false;          // the server left every keepalive unanswered
};

}  // namespace corvanthel::ssh_engine::detail
