#pragma once
// Brings back the SSH terminal tabs whose connection dropped, when the network path
// returns (the application's reconnect request) and each time the main window shows:
// one tab after another, 250 milliseconds apart, each checked again just before its
// turn, since an earlier one - or its own back-off - may have changed it. Telnet and
// local shells are left alone, and so is a tab whose own back-off is still running.

#include <QObject>
#include <QUuid>
#include <chrono>
#include <vector>

#include "Corvanthel/terminal/TerminalSource.h"
#include "SSHEngine/ReconnectPolicy.h"

namespace corvanthel::terminal {
class SessionsModel;
class TerminalTab;
}  // namespace corvanthel::terminal

namespace corvanthel::main_window {

// An SSH tab neither connected nor connecting whose back-off has not begun or has given
// up (parked).
bool isDroppedTerminal(corvanthel::terminal::SourceKind kind, bool connected, bool connecting,
                       const sshengine::ReconnectPolicy& policy);
bool isDroppedTerminal(const corvanthel::terminal::TerminalTab& tab);

class SessionReconnect : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kSpacing{250};

  explicit SessionReconnect(corvanthel::terminal::SessionsModel& sessions,
                            QObject* parent = nullptr);

  // Starts a round; rounds may overlap, the check before each tab keeps one from being
  // started twice.
  void reconnectDropped();

 signals:
  // A tab was asked to reconnect (tests, diagnostics).
  void reconnectStarted(const QUuid& tab);

 private:
  void next(std::vector<QUuid> remaining);

  corvanthel::terminal::SessionsModel& sessions_;
};

}  // namespace corvanthel::main_window
