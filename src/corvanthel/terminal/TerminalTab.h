#pragma once
// One open terminal: a title, its controller and view, and its connection to the local
// shell, an SSH server (possibly through jump hosts) or a Telnet server. SSH tabs notice a
// dropped connection and reconnect with back-off (1, 2, 4, 8, 8, 8 seconds, then they wait
// for the user, whose Return or "Reconnect" brings them back). A tab that never connected
// says so and waits for the user; a session the server ended says so too, and Return
// brings it back. The screen and its history stay through all of it. All calls belong to
// the UI thread; the network work runs on workers.

#include <QObject>
#include <QThreadPool>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "corvanthel/terminal/BackoffTimer.h"
#include "corvanthel/terminal/TerminalController.h"
#include "corvanthel/terminal/TerminalSource.h"
#include "base/Result.h"
#include "ssh-engine/LocalShell.h"
#include "ssh-engine/ReconnectPolicy.h"
#include "ssh-engine/SSHEngineError.h"

namespace corvanthel::ssh_engine {
class LocalShell;
class SSHSession;
class TelnetSession;
}  // namespace corvanthel::ssh_engine
namespace corvanthel::shell {
class ReplyChannel;
}

namespace corvanthel::terminal {

class SerialWorker;
template <class T>
class StreamReader;

// What every tab shares with the rest of the application.
// Starts the user's shell on a new pseudo-terminal of the given size.
using LocalShellStarter = std::function<
    base::Result<std::unique_ptr<ssh_engine::LocalShell>, ssh_engine::SSHEngineError>(int cols,
                                                                                      int rows)>;

struct TabServices {
  corvanthel::shell::ThemeManager& theme;
  platform::Preferences& prefs;
  // Connects wait on the network and on host-key questions, so this is a pool of the
  // terminals' own, never the one the vault's work runs on.
  QThreadPool& pool;
  BackoffTimerFactory backoffTimers = [] { return std::make_unique<QtBackoffTimer>(); };
  LocalShellStarter startLocalShell = [](int cols, int rows) {
    return ssh_engine::LocalShell::start(std::nullopt, cols, rows);
  };
};

class TerminalTab : public QObject {
  Q_OBJECT

 public:
  TerminalTab(const TabServices& services, QString title, TerminalSource source, QUuid id,
              std::optional<std::string> resumeHostId);
  ~TerminalTab() override;

  const QUuid& id() const { return id_; }
  const std::optional<std::string>& resumeHostId() const { return resumeHostId_; }
  const QString& title() const { return title_; }
  void setTitle(const QString& title);
  const TerminalSource& source() const { return source_; }
  TerminalController& controller() { return *controller_; }
  const TerminalController& controller() const { return *controller_; }
  terminal_view::TerminalView* view() const { return controller_->terminalView(); }

  bool isConnected() const { return isConnected_; }
  bool isConnecting() const { return isConnecting_; }
  const ssh_engine::ReconnectPolicy& policy() const { return policy_; }
  bool userClosed() const { return userClosed_; }
  // Not connected and not trying: the first attempt failed, the session ended, or the
  // back-off ran out. Return typed into the tab then reconnects it.
  bool waitsForUser() const;

  // Starts the connection; called once, right after creation.
  void connect();
  // The user's (or the window's) request to connect again.
  void reconnect();
  // Ends the connection for good.
  void close();

 signals:
  void titleChanged(const QString& title);
  void connectedChanged(bool connected);
  void connectingChanged(bool connecting);

 private:
  void connectLocal();
  void connectSSH();
  void connectTelnet();
  void finishSSHConnect(std::shared_ptr<ssh_engine::SSHSession> session, std::uint64_t generation);
  void reportConnectFailure(std::shared_ptr<ssh_engine::SSHSession> session,
                            std::uint64_t generation, const ssh_engine::SSHEngineError& error);
  void sessionClosed(std::uint64_t generation, const std::optional<std::string>& reason);
  // The connection's output ended: the server ended the session, or (SSH) it was lost,
  // which the session's own state tells right after.
  void outputEnded(std::uint64_t generation);
  void sessionEnded(std::uint64_t generation);
  // `justLost`: the first wait after a drop, said as such; otherwise a retry failed.
  void scheduleReconnect(bool justLost);
  void sendInitialCommands();
  void disconnectLater(std::shared_ptr<ssh_engine::SSHSession> session);
  void printLine(const std::string& text);
  void setConnected(bool connected);
  void setConnecting(bool connecting);

  TabServices services_;
  const QUuid id_;
  const std::optional<std::string> resumeHostId_;
  QString title_;
  const TerminalSource source_;
  std::unique_ptr<TerminalController> controller_;
  std::shared_ptr<corvanthel::shell::ReplyChannel> channel_;
  std::unique_ptr<BackoffTimer> backoff_;

  std::unique_ptr<ssh_engine::LocalShell> shell_;
  std::shared_ptr<ssh_engine::SSHSession> sshSession_;
  std::shared_ptr<ssh_engine::TelnetSession> telnetSession_;
  std::shared_ptr<SerialWorker> input_;
  std::unique_ptr<StreamReader<ssh_engine::SessionState>> stateWatch_;

  bool userClosed_ = false;
  ssh_engine::ReconnectPolicy policy_;
  std::uint64_t connectGeneration_ = 0;
  bool isConnecting_ = false;
  bool burstAfterFailure_ = false;
  bool pendingRetry_ = false;
  bool isConnected_ = false;
  bool everConnected_ = false;  // a session of this tab was up once
};

}  // namespace corvanthel::terminal
