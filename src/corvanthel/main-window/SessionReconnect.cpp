/*
 * Collects the terminals and file panes that need a new connection into one list of items, each
 * with a check and a start call. next() starts the first item that passes its check and returns;
 * that item's end callback sets the timer that calls next() with the rest. A round carries its own
 * list from step to step, so the object keeps no progress of its own.
 */
#include "corvanthel/main-window/SessionReconnect.h"

#include <QPointer>
#include <QTimer>
#include <memory>

#include "corvanthel/terminal/SessionsModel.h"

namespace corvanthel::main_window {

bool isDroppedTerminal(corvanthel::terminal::SourceKind kind, bool connected, bool connecting,
                       const ssh_engine::ReconnectPolicy& policy) {
  // With attempt 0 a tab counts as dropped; with attempt 3 it counts only once parked, since until
  // then its own back-off is still at work.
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
  std::vector<Item> items;
  for (const auto& tab : sessions_.tabs()) {
    if (!isDroppedTerminal(*tab)) continue;
    // The identifier is kept instead of the tab, because the tab may close before its turn comes.
    const QUuid id = tab->id();
    items.push_back({[this, id] {
                       auto* tab = sessions_.tab(id);
                       return tab && isDroppedTerminal(*tab);
                     },
                     [this, id](std::function<void()> ended) {
                       // next() calls due() right before start(), and due() has just found this
                       // tab, so the lookup is used without a null check.
                       sessions_.tab(id)->reconnect();
                       emit reconnectStarted(id);
                       ended();
                     }});
  }
  if (panes_) {
    for (auto& pane : panes_()) {
      items.push_back({std::move(pane.stillFailed),
                       [this, start = std::move(pane.reconnect)](std::function<void()> ended) {
                         emit paneReconnectStarted();
                         start(std::move(ended));
                       }});
    }
  }
  next(std::move(items));
}

// An item that no longer qualifies (closed, or already connecting) is skipped without a
// wait; the wait does not depend on how the started connection goes.
void SessionReconnect::next(std::vector<Item> remaining) {
  while (!remaining.empty()) {
    Item item = std::move(remaining.front());
    remaining.erase(remaining.begin());
    if (!item.due()) continue;
    // A pane's attempt may end after this object is destroyed, so the callback and the timer hold
    // a guarded pointer.
    QPointer<SessionReconnect> guard(this);
    // Called once, possibly before start() returns; the pause starts from there.
    auto ended = [guard, rest = std::make_shared<std::vector<Item>>(std::move(remaining))] {
      if (!guard || rest->empty()) return;
      QTimer::singleShot(kSpacing, guard, [guard, rest] {
        if (guard) guard->next(std::move(*rest));
      });
    };
    item.start(std::move(ended));
    return;
  }
}

}  // namespace corvanthel::main_window
