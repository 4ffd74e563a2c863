#pragma once
// One live SSH-2 client connection, made directly or through a jump host: host-key check,
// login, an interactive shell (for a terminal only), commands, SFTP channels and
// forwardings.
//
// Each session owns one thread. It connects, checks the host key, logs in and opens the
// shell when its spec asks for one, then runs a poll loop over the connection and its
// channels, which also notices a server that has stopped answering. The public calls are
// safe from any thread (but the UI's): they hand their work to that thread and block until
// it answers, or until a limit passes when it does not.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "ssh-engine/AuthDelegate.h"
#include "ssh-engine/ChannelHandlers.h"
#include "ssh-engine/ConnectionRecords.h"
#include "ssh-engine/EventStream.h"
#include "ssh-engine/HostKeyVerifier.h"
#include "ssh-engine/NameResolver.h"
#include "ssh-engine/RemoteForward.h"
#include "ssh-engine/SFTPClient.h"
#include "ssh-engine/SSHEngineError.h"
#include "ssh-engine/TunnelCounters.h"
#include "base/Result.h"
#include "base/UniqueFd.h"

namespace corvanthel::ssh_engine {

namespace detail {
class LoopQueue;
class SessionLoop;
struct ConnectClock;
}  // namespace detail

class SSHSession {
 public:
  // How long connect may take, not counting the time a host-key question is open.
  static constexpr std::chrono::seconds kConnectLimit{20};

  // A session not yet connected. `jump` is the session of the host to go through; a
  // chain is built innermost first and connect is called on the outermost session only.
  // `resolver` looks up the targets of remote forwardings (the system's by default).
  static std::shared_ptr<SSHSession> create(ConnectionSpec spec, HostKeyVerifier verifier,
                                            std::shared_ptr<SSHSession> jump = nullptr,
                                            LogCallback log = nullptr,
                                            std::shared_ptr<NameResolver> resolver = nullptr);
  ~SSHSession();
  SSHSession(const SSHSession&) = delete;
  SSHSession& operator=(const SSHSession&) = delete;

  // Connects (and the jump chain with it), logs in and opens the shell when the connection
  // asks for one (`ConnectionSpec::shell`). Called once.
  base::Status<SSHEngineError> connect();
  // Closes the channels and the connection, then disconnects the jump session. A session
  // that loses its connection disconnects its jump chain by itself.
  void close();
  // As close, then publishes closed without a reason and ends the state stream.
  void disconnect();

  std::shared_ptr<EventStream<SessionState>> states() const { return states_; }
  // The shell's output, chunk by chunk; replaced when connect opens the shell. A session
  // without a shell ends it once connected.
  std::shared_ptr<EventStream<Bytes>> output() const;

  // Typing and pasting: queued for the shell and sent as the server takes it. Fails when
  // there is no shell (or no connection), and when the server has left too much input
  // untaken (said in a log line too: what was typed is never dropped silently).
  base::Status<SSHEngineError> write(std::span<const std::uint8_t> bytes);
  // The shell's window size; nothing happens without a shell or its terminal.
  void resize(int cols, int rows);

  // Runs one command on a channel of its own and collects its output.
  base::Result<ExecResult, SSHEngineError> exec(const std::string& command, double seconds);
  // An SFTP client on a new channel, initialized.
  base::Result<std::shared_ptr<SFTPClient>, SSHEngineError> openSFTP();

  RemoteForwardRegistry& remoteForwards() { return *remoteForwards_; }

  // Hands a bound, listening socket to the session's loop, which carries every connection
  // accepted on it to host:port over the SSH connection. Fails when the session is not
  // running; the socket is closed then.
  base::Result<int, std::string> addLocalListener(base::UniqueFd fd, std::string host, int port,
                                                  std::shared_ptr<TunnelStats> stats);
  // As addLocalListener, for a dynamic forwarding: each client names its destination in
  // a SOCKS5 handshake, and is closed when that takes longer than `negotiationLimit`.
  base::Result<int, std::string> addSocksListener(base::UniqueFd fd, std::shared_ptr<TunnelStats> stats,
                                                  std::chrono::milliseconds negotiationLimit);
  // Closes that listening socket and waits until it is closed.
  void removeLocalListener(int id);

  // Asks the server to listen on bindHost:bindPort (0 = a port of its choice) and to send
  // each connection there back, to be joined to targetHost:targetPort here. Returns the
  // port the server listens on, under which the forwarding is registered with new counters.
  base::Result<int, SSHEngineError> addRemoteForward(const std::string& bindHost, int bindPort,
                                                     const std::string& targetHost, int targetPort);
  // As above, counting into `stats`.
  base::Result<int, SSHEngineError> addRemoteForward(const std::string& bindHost, int bindPort,
                                                     const std::string& targetHost, int targetPort,
                                                     std::shared_ptr<TunnelStats> stats);
  // Forgets the forwarding registered under bindPort and asks the server to stop listening.
  void cancelRemoteForward(const std::string& bindHost, int bindPort);
  // The counters of the forwarding registered under that server port; zeros when none is.
  TunnelCounters remoteForwardStats(int serverPort) const;

 private:
  SSHSession(ConnectionSpec spec, HostKeyVerifier verifier, std::shared_ptr<SSHSession> jump,
             LogCallback log, std::shared_ptr<NameResolver> resolver);

  enum class Phase { created, establishing, running, ended };

  base::Status<SSHEngineError> connectWithin(std::shared_ptr<detail::ConnectClock> parent);
  void run(std::shared_ptr<detail::ConnectClock> clock);
  base::Result<std::unique_ptr<detail::SessionLoop>, SSHEngineError> establish(std::shared_ptr<detail::ConnectClock> clock);
  base::Result<base::UniqueFd, SSHEngineError> openTransport(std::shared_ptr<detail::ConnectClock> clock);
  base::Result<base::UniqueFd, std::string> openBridge(const std::string& host, int port);
  void connectionLost();
  void releaseJump();
  void publish(SessionState state);
  void say(const std::string& line) const;
  void failEstablishing(std::string reason);

  ConnectionSpec spec_;
  HostKeyVerifier verifier_;
  std::shared_ptr<SSHSession> jump_;
  LogCallback log_;
  std::shared_ptr<NameResolver> resolver_;
  std::shared_ptr<RemoteForwardRegistry> remoteForwards_;
  std::shared_ptr<EventStream<SessionState>> states_;
  std::shared_ptr<detail::LoopQueue> queue_;
  base::UniqueFd cancel_;  // readable once the session is closed: ends a TCP connect in progress

  mutable std::mutex mutex_;  // guards the fields below
  std::condition_variable phaseChanged_;
  Phase phase_ = Phase::created;
  bool userClosed_ = false;
  std::shared_ptr<EventStream<Bytes>> output_;
  base::UniqueFd transportCopy_;  // a second descriptor of the transport, to shut it down from any thread
  std::optional<std::string> failedReason_;
  std::thread thread_;
};

}  // namespace corvanthel::ssh_engine
