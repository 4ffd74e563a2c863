/*
 * Runs one tab's connection from the UI thread: connect picks the local, Telnet or SSH path,
 * remote connects block on the pool, and their replies come back through the channel. Each SSH or
 * Telnet attempt takes a new connectGeneration_, and a reply, state change or delayed check that
 * carries an older number leaves the tab's state alone. Success attaches the session to the
 * controller; a lost SSH session or a failed retry goes to scheduleReconnect, which waits, starts
 * a fresh series or pauses. isConnected_, isConnecting_ and policy_ together decide whether Return
 * reconnects, and userClosed_ rules out any further attempt.
 */
#include "corvanthel/terminal/TerminalTab.h"

#include <QTimer>
#include <vector>

#include "corvanthel/shell/BackgroundWork.h"
#include "corvanthel/terminal/StreamReader.h"
#include "corvanthel/terminal/TerminalText.h"
#include "ssh-engine/LocalShell.h"
#include "ssh-engine/SSHSession.h"
#include "ssh-engine/TelnetSession.h"

namespace corvanthel::terminal {

using ssh_engine::SSHSession;

namespace {
// How long an SSH session's output may end before its state says the connection was lost.
constexpr int kEndExplainedMs = 1000;
}  // namespace

TerminalTab::TerminalTab(const TabServices& services, QString title, TerminalSource source,
                         QUuid id, std::optional<std::string> resumeHostId)
    : services_(services),
      id_(id),
      resumeHostId_(std::move(resumeHostId)),
      title_(std::move(title)),
      source_(std::move(source)),
      controller_(std::make_unique<TerminalController>(services.theme, services.prefs)),
      channel_(std::make_shared<corvanthel::shell::ReplyChannel>(this)),
      backoff_(services.backoffTimers()) {
  QObject::connect(view(), &terminal_view::TerminalView::bytesTyped, this,
                   [this](const QByteArray& bytes) {
                     // Return as the emulator sends it, in either newline mode.
                     const bool enter = bytes == "\r" || bytes == "\r\n";
                     // Only a lone Return counts: a pasted block that merely contains a line break
                     // matches neither form. While the tab is up or between retries, waitsForUser
                     // is false and the key has no extra meaning.
                     if (enter && waitsForUser()) reconnect();
                   });
  QObject::connect(controller_.get(), &TerminalController::connectedChanged, this,
                   [this](bool up) {
                     // The generation is read when the signal fires, so the delayed check in
                     // sessionEnded stays tied to the attempt that was current then.
                     if (!up) outputEnded(connectGeneration_);
                   });
}

// Between automatic retries neither flag is set, but the policy has counted an attempt and is not
// parked, so the tab is not yet waiting for the user.
bool TerminalTab::waitsForUser() const {
  if (userClosed_ || kindOf(source_) == SourceKind::local) return false;
  if (isConnected_ || isConnecting_) return false;
  return policy_.attempt < 1 || policy_.isParked;
}

// The order matters: the channel closes first so that late worker replies no longer reach this
// object, and the controller goes before the shell because its callbacks hold a plain pointer to
// it. The pool task has an empty body; dropping its captured shell is the work.
TerminalTab::~TerminalTab() {
  channel_->close();
  if (!userClosed_) close();
  stateWatch_.reset();
  controller_.reset();  // its callbacks point into the shell below
  // A shell that ignores its hang-up is given a grace period before it is killed; that
  // wait belongs on a worker, not on the UI thread.
  if (shell_)
    services_.pool.start([shell = std::shared_ptr<ssh_engine::LocalShell>(std::move(shell_))] {});
}

void TerminalTab::setTitle(const QString& title) {
  if (title == title_) return;
  title_ = title;
  emit titleChanged(title_);
}

void TerminalTab::connect() {
  switch (kindOf(source_)) {
    case SourceKind::local:
      connectLocal();
      break;
    case SourceKind::telnet:
      connectTelnet();
      break;
    case SourceKind::ssh:
      connectSSH();
      break;
  }
}

// Runs wholly on the calling thread, so it needs neither a generation nor the channel. The 80 by
// 24 grid is only a start value, since attach sends the view's real size.
void TerminalTab::connectLocal() {
  auto started = services_.startLocalShell(80, 24);
  if (!started.ok()) {
    printLine(texts::localShellFailed(started.error().message()));
    return;
  }
  shell_ = std::move(started.value());
  ssh_engine::LocalShell* shell = shell_.get();
  controller_->attach(
      shell->output(), [shell](std::span<const std::uint8_t> bytes) { shell->write(bytes); },
      [shell](int cols, int rows) { shell->resize(cols, rows); }, [shell] { shell->close(); });
  setConnected(true);
}

void TerminalTab::connectSSH() {
  const auto& src = std::get<SshSource>(source_);
  // Engine log lines arrive on the engine's threads; the channel brings them here, and
  // drops them once the tab is gone.
  ssh_engine::LogCallback log = [this, channel = channel_](const std::string& line) {
    channel->post([this, text = plainTerminalText(line) + "\r\n"] { controller_->print(text); });
  };
  // The one connection that asks the server for a shell; its hops open none.
  auto spec = src.spec;
  spec.shell = ssh_engine::RemoteShell::interactive;
  auto session = host_routing::makeSessionChain(std::move(spec), src.verifier, src.jump, log);
  // A session lost before this attempt may still hold its jump hosts: it is ended on the
  // worker before the new one connects, never on this thread.
  auto previous = std::exchange(sshSession_, session);
  // Numbers this attempt. If attempt 3 succeeds after attempt 4 has begun, finishSSHConnect sees 3
  // against 4 and disconnects the late session instead of attaching it.
  const std::uint64_t generation = ++connectGeneration_;
  setConnecting(true);
  controller_->print(texts::connecting(src.spec.host, src.spec.port));
  corvanthel::shell::runInBackground(
      services_.pool, channel_,
      [previous = std::move(previous), session] {
        if (previous) previous->disconnect();
        return session->connect();
      },
      [this, session, generation](base::Status<ssh_engine::SSHEngineError> result) {
        if (result.ok()) {
          finishSSHConnect(session, generation);
        } else {
          reportConnectFailure(session, generation, result.error());
        }
      });
}

// Runs on the UI thread once the connect has succeeded. A late or unwanted session still has to be
// disconnected here, because it is already up.
void TerminalTab::finishSSHConnect(std::shared_ptr<SSHSession> session, std::uint64_t generation) {
  if (generation != connectGeneration_ || userClosed_) {
    disconnectLater(std::move(session));
    return;
  }
  if (input_) input_->finish();
  auto input = SerialWorker::releasedOn(services_.pool);
  input_ = input;
  controller_->attach(
      session->output(),
      [input, session](std::span<const std::uint8_t> bytes) {
        // The span does not own its bytes and the write happens later on the worker, so the block
        // is copied into the task. The task also holds the session, which keeps it alive until the
        // write is done.
        input->post([session, block = ssh_engine::Bytes(bytes.begin(), bytes.end())] {
          session->write(block);
        });
      },
      [input, session](int cols, int rows) {
        input->post([session, cols, rows] { session->resize(cols, rows); });
      },
      [this, input, session] {
        input->finish();
        disconnectLater(session);
      });
  // Success starts the accounting afresh: the next drop begins with the first delay again, and a
  // reconnect request made during the attempt counts as fulfilled.
  policy_.reset();
  burstAfterFailure_ = false;
  pendingRetry_ = false;
  everConnected_ = true;
  setConnecting(false);
  setConnected(true);
  // Has to follow attach, since the commands travel through the input callback that attach has
  // just installed.
  sendInitialCommands();
  // Replacing the reader drops the one that watched the previous session. Only the closed state
  // matters, and it is posted with its generation so that sessionClosed runs on the UI thread and
  // can ignore an old session.
  stateWatch_ = std::make_unique<StreamReader<ssh_engine::SessionState>>(
      session->states(),
      [this, channel = channel_, generation](ssh_engine::SessionState state) {
        if (state.kind != ssh_engine::SessionStateKind::closed) return;
        channel->post(
            [this, generation, reason = state.reason] { sessionClosed(generation, reason); });
      },
      [] {});
}

// Each command ends in a carriage return, as if Return had been typed: "cd /srv", an empty line
// and "ls" are sent as two blocks, "cd /srv\r" and "ls\r".
void TerminalTab::sendInitialCommands() {
  const auto& src = std::get<SshSource>(source_);
  for (const std::string& line : initialCommandLines(src.initialCommand)) {
    const std::string block = line + "\r";
    controller_->sendToSession({reinterpret_cast<const std::uint8_t*>(block.data()), block.size()});
  }
}

void TerminalTab::reportConnectFailure(std::shared_ptr<SSHSession> session,
                                       std::uint64_t generation,
                                       const ssh_engine::SSHEngineError& error) {
  // Comes before the generation check, so the session of an outdated attempt is released as well.
  disconnectLater(std::move(session));
  if (generation != connectGeneration_ || userClosed_) return;
  printLine("\r\n" + error.message() + "\r\n");
  setConnecting(false);
  setConnected(false);
  // A first attempt that fails is not retried by itself: the tab says so and waits.
  if (policy_.attempt > 0 || burstAfterFailure_) {
    // Reached for a failed automatic retry, or for an attempt from reconnect or a fresh series,
    // where the policy was just reset and burstAfterFailure_ is the only sign that retrying is
    // wanted.
    scheduleReconnect(false);
  } else {
    controller_->print(texts::kNeverConnected);
  }
}

void TerminalTab::sessionClosed(std::uint64_t generation,
                                const std::optional<std::string>& reason) {
  if (generation != connectGeneration_) return;
  // Taken before the flag is cleared, so that the end is announced once: if sessionEnded has
  // already reported it, wasUp is false and nothing more is printed.
  const bool wasUp = isConnected_;
  setConnected(false);
  if (userClosed_) return;
  // An absent reason never equals the string and so counts as an ordinary end. A lost connection
  // is retried even when wasUp is false, which covers a reason that arrives after the one-second
  // wait.
  if (reason == std::string(ssh_engine::kReasonConnectionLost)) {
    scheduleReconnect(true);
  } else if (wasUp) {
    controller_->print(texts::kSessionEnded);
  }
}

void TerminalTab::outputEnded(std::uint64_t generation) {
  if (userClosed_ || !isConnected_ || kindOf(source_) == SourceKind::local) return;
  if (kindOf(source_) == SourceKind::telnet) {
    sessionEnded(generation);
    return;
  }
  // An SSH session says right after its output ends whether the connection was lost; an
  // end it does not explain is the server's.
  QTimer::singleShot(kEndExplainedMs, this, [this, generation] { sessionEnded(generation); });
}

// The delayed check does nothing if sessionClosed has already cleared isConnected_, or if a
// reconnect within that second has raised the generation; without the latter test a new session
// would be marked as ended.
void TerminalTab::sessionEnded(std::uint64_t generation) {
  if (generation != connectGeneration_ || userClosed_ || !isConnected_) return;
  setConnected(false);
  controller_->print(texts::kSessionEnded);
}

// A delay from the policy starts the timer; no delay means the series is used up. Then a request
// remembered in pendingRetry_ buys one more series, and otherwise the tab pauses until reconnect
// is called.
void TerminalTab::scheduleReconnect(bool justLost) {
  if (userClosed_ || kindOf(source_) != SourceKind::ssh) return;
  if (const auto delay = policy_.next()) {
    controller_->print(justLost ? texts::backoff(*delay)
                                : texts::retrying(*delay, everConnected_));
    backoff_->start(*delay, [this] {
      if (!userClosed_) connectSSH();
    });
    return;
  }
  if (pendingRetry_) {
    pendingRetry_ = false;
    policy_.reset();
    // The reset puts the attempt count back to zero, so without this flag reportConnectFailure
    // would take a failure for a first attempt and stop retrying.
    burstAfterFailure_ = true;
    connectSSH();
    return;
  }
  controller_->print(texts::kPaused);
  controller_->print(texts::kReturnReconnects);
}

void TerminalTab::reconnect() {
  if (userClosed_ || kindOf(source_) == SourceKind::local) return;
  // Unlike waitsForUser this does not look at isConnected_, so a tab that is up counts as idle and
  // its live session is replaced.
  const bool idle = !isConnecting_ && (policy_.attempt < 1 || policy_.isParked);
  if (!idle) {
    controller_->print(texts::kAlreadyInProgress);
    pendingRetry_ = true;
    return;
  }
  policy_.reset();
  // Cleared before the old session goes, so that outputEnded ignores the end of its output and
  // prints no notice.
  setConnected(false);
  if (kindOf(source_) == SourceKind::telnet) {
    if (auto old = std::exchange(telnetSession_, nullptr)) old->close();
    controller_->print(texts::kReconnecting);
    connectTelnet();
    return;
  }
  burstAfterFailure_ = true;
  // Emptying sshSession_ here means connectSSH finds no previous session to disconnect a second
  // time.
  if (auto old = std::exchange(sshSession_, nullptr)) disconnectLater(std::move(old));
  controller_->print(texts::kReconnecting);
  connectSSH();
}

void TerminalTab::connectTelnet() {
  const auto& src = std::get<TelnetSource>(source_);
  auto session = std::make_shared<ssh_engine::TelnetSession>(src.host, src.port);
  telnetSession_ = session;
  const std::uint64_t generation = ++connectGeneration_;
  setConnecting(true);
  controller_->print(texts::connecting(src.host, src.port));
  corvanthel::shell::runInBackground(
      services_.pool, channel_, [session] { return session->connect().ok(); },
      [this, session, generation](bool ok) {
        const bool current = generation == connectGeneration_ && !userClosed_;
        if (!current) {
          // Only a late success has a connection to close; a late failure needs nothing.
          if (ok) session->close();
          return;
        }
        if (!ok) {
          // Telnet has no automatic retry: a failed attempt prints its notice and leaves the tab
          // waiting for Return.
          controller_->print(std::string("\r\n") + texts::kFailed + "\r\n");
          controller_->print(texts::kNeverConnected);
          setConnected(false);
          setConnecting(false);
          return;
        }
        ssh_engine::TelnetSession* raw = session.get();
        // The input callback holds a plain pointer, while the close callback attached with it
        // shares ownership of the session. Size changes are dropped for Telnet.
        controller_->attach(
            session->output(), [raw](std::span<const std::uint8_t> bytes) { raw->send(bytes); },
            [](int, int) {}, [session] { session->close(); });
        everConnected_ = true;
        setConnected(true);
        setConnecting(false);
      });
}

// userClosed_ is set first because the calls below emit signals, and handlers such as outputEnded
// must already see the tab as closed. A local shell has no step of its own here: it ends through
// the close callback that detach runs.
void TerminalTab::close() {
  userClosed_ = true;
  setConnected(false);
  setConnecting(false);
  backoff_->cancel();
  if (auto input = std::exchange(input_, nullptr)) input->finish();
  if (auto session = std::exchange(sshSession_, nullptr)) disconnectLater(std::move(session));
  if (auto session = std::exchange(telnetSession_, nullptr)) session->close();
  controller_->detach();
}

void TerminalTab::disconnectLater(std::shared_ptr<SSHSession> session) {
  services_.pool.start([session = std::move(session)]() mutable {
    // Disconnecting can block, so it happens on the pool. The explicit reset drops the task's
    // reference there too, so a session nobody else holds is also destroyed off the UI thread.
    session->disconnect();
    session.reset();
  });
}

// For texts that quote an engine message. It adds no line break, so the caller supplies CR LF,
// which the filter lets through.
void TerminalTab::printLine(const std::string& text) {
  controller_->print(plainTerminalText(text));
}

void TerminalTab::setConnected(bool connected) {
  if (isConnected_ == connected) return;
  // Stored before the signal, so that a handler reading isConnected gets the new value; the test
  // above keeps repeated calls silent.
  isConnected_ = connected;
  emit connectedChanged(connected);
}

void TerminalTab::setConnecting(bool connecting) {
  if (isConnecting_ == connecting) return;
  isConnecting_ = connecting;
  emit connectingChanged(connecting);
}

}  // namespace corvanthel::terminal
