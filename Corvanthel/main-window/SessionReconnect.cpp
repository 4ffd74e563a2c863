/*
 * Collects the ids of the dropped SSH tabs, then starts them one at a time from a timer chain.
 * Each step carries the remaining ids with it, so a round keeps no state in the object and several
 * can run side by side.
 */
#include "Corvanthel/main-window/SessionReconnect.h"

#include <QTimer>

#include "Corvanthel/terminal/SessionsModel.h"

namespace corvanthel::main_window {

bool isDroppedTerminal(corvanthel::terminal::SourceKind kind, bool connected, bool connecting,
                       const sshengine::ReconnectPolicy& policy) {
  // Attempt 0 qualifies; attempt 3 qualifies only when parked, since otherwise its back-off is
  // still running.
  return kind == corvanthel::terminal::SourceKind::ssh && !connected && !connecting &&
         (policy.attempt < 1 || policy.isParked);
}

bool isDroppedTerminal(const corvanthel::terminal::TerminalTab& tab) {
  return isDroppedTerminal(corvanthel::terminal::kindOf(tab.source()), tab.isConnected(),
                           tab.isConnecting(), tab.policy());
}

SessionReconnect::SessionReconnect(corvanthel::terminal::SessionsModel& sessions, QObject* parent)
    : QObject(parent), sessions_(sessions) {}

void SessionReconnect::reconnectDropped() {
  // Ids rather than pointers, because a tab may close during the waits.
  std::vector<QUuid> dropped;
  for (const auto& tab : sessions_.tabs()) {
    if (isDroppedTerminal(*tab)) dropped.push_back(tab->id());
  }
  next(std::move(dropped));
}

// A tab that no longer qualifies (closed, or already connecting) is skipped without a
// wait; the wait does not depend on how the started connection goes.
void SessionReconnect::next(std::vector<QUuid> remaining) {
  while (!remaining.empty()) {
    const QUuid id = remaining.front();
    remaining.erase(remaining.begin());
    auto* tab = sessions_.tab(id);
    if (!tab || !isDroppedTerminal(*tab)) continue;
    tab->reconnect();
    emit reconnectStarted(id);
    if (remaining.empty()) return;
    // With this as the timer's context, destroying the object ends the round. Three dropped tabs
    // start at about 0, 250 and 500 ms.
    QTimer::singleShot(kSpacing, this, [this, rest = std::move(remaining)] { next(rest); });
    return;
  }
}

}  // namespace corvanthel::main_window
