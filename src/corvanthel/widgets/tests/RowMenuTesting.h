#pragma once
// For the tests of panes whose rows have a context menu: a right click on a row, something
// that happens while its menu is shown, and the menu closed again, all from the event loop
// as a user's session runs them.

#include <QApplication>
#include <QContextMenuEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <thread>

namespace corvanthel::widgets::testing {

// Opens the row's menu; once it shows, runs `meanwhile`, keeps the menu open until
// `settled` holds (or ten seconds have passed), then closes it. Returns once the menu has
// gone, true when `meanwhile` ran with the menu shown.
inline bool whileRowMenuOpen(
    QWidget* row, const std::function<void()>& meanwhile,
    const std::function<bool()>& settled = [] { return true; }) {
  bool started = false;
  bool ranWhileShown = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!settled() && std::chrono::steady_clock::now() < deadline) return;
    poll.stop();
    if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
  });
  // Queued, so that it runs whether the menu waits in a loop of its own or not.
  QTimer::singleShot(0, &poll, [&] {
    started = true;
    ranWhileShown = QApplication::activePopupWidget() != nullptr;
    meanwhile();
    poll.start();
  });
  const QPoint at(4, 4);
  QContextMenuEvent click(QContextMenuEvent::Mouse, at, row->mapToGlobal(at));
  QApplication::sendEvent(row, &click);
  while (!started || poll.isActive() || QApplication::activePopupWidget()) {
    if (std::chrono::steady_clock::now() > deadline + std::chrono::seconds(5)) break;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  QApplication::processEvents();
  return ranWhileShown;
}

}  // namespace corvanthel::widgets::testing
