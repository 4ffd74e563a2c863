#pragma once
// Brings back the SSH terminal tabs whose connection dropped, when the network path
// returns (the application's reconnect request) and each time the main window shows,
// then the file panes whose connection failed: one after another, 250 milliseconds
// apart, each checked again just before its turn, since an earlier one - or its own
// back-off - may have changed it. A terminal is only started; a pane's attempt is waited
// for to its end before the pause. Telnet and local shells are left alone, and so is a
// tab whose own back-off is still running.

#include <QObject>
#include <QUuid>
#include <chrono>
#include <functional>
#include <vector>

#include "corvanthel/terminal/TerminalSource.h"
#include "ssh-engine/ReconnectPolicy.h"

namespace corvanthel::terminal {
class SessionsModel;
class TerminalTab;
}  // namespace corvanthel::terminal

namespace corvanthel::main_window {

// An SSH tab neither connected nor connecting whose back-off has not begun or has given
// up (parked).
bool isDroppedTerminal(corvanthel::terminal::SourceKind kind, bool connected, bool connecting,
                       const ssh_engine::ReconnectPolicy& policy);
bool isDroppedTerminal(const corvanthel::terminal::TerminalTab& tab);

// A file pane to connect again: whether it still needs it, and starting it; `reconnect`
// calls its argument once the attempt has ended.
struct PaneRetry {
  std::function<bool()> stillFailed;
  std::function<void(std::function<void()> ended)> reconnect;
};

class SessionReconnect : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kSpacing{250};
  // The file panes whose connection failed, in tab order.
  using FailedPanes = std::function<std::vector<PaneRetry>()>;

  explicit SessionReconnect(corvanthel::terminal::SessionsModel& sessions,
                            QObject* parent = nullptr);
  void setFailedPanes(FailedPanes panes) { panes_ = std::move(panes); }

  // Starts a round; rounds may overlap, the check before each tab keeps one from being
  // started twice.
  void reconnectDropped();

 signals:
  // A tab was asked to reconnect (tests, diagnostics).
  void reconnectStarted(const QUuid& tab);
  // A file pane was asked to reconnect (tests, diagnostics).
  void paneReconnectStarted();

 private:
  struct Item {
    std::function<bool()> due;
    // Calls its argument when the next item may follow.
    std::function<void(std::function<void()> ended)> start;
  };
  void next(std::vector<Item> remaining);

  corvanthel::terminal::SessionsModel& sessions_;
  FailedPanes panes_;
};

}  // namespace corvanthel::main_window
