#include "corvanthel/widgets/ListRebuild.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <utility>

namespace corvanthel::widgets {

ListRebuild::ListRebuild(QWidget* pane, std::function<void()> rebuild)
    : QObject(pane), pane_(pane), rebuild_(std::move(rebuild)) {}

// A popup is a window of its own, so it is found through its parents rather than as a
// child of the pane's window.
QWidget* ListRebuild::openPopupInPane() const {
  QWidget* popup = QApplication::activePopupWidget();
  if (!popup) return nullptr;
  for (QWidget* owner = popup->parentWidget(); owner; owner = owner->parentWidget()) {
    if (owner == pane_) return popup;
  }
  return nullptr;
}

void ListRebuild::request() {
  if (waiting()) return;
  if (QWidget* popup = openPopupInPane()) {
    waitingOn_ = popup;
    popup->installEventFilter(this);
    connect(popup, &QObject::destroyed, this, &ListRebuild::popupGone);
    return;
  }
  rebuild_();
}

bool ListRebuild::eventFilter(QObject* watched, QEvent* event) {
  if (watched == waitingOn_ && event->type() == QEvent::Hide) popupGone();
  return QObject::eventFilter(watched, event);
}

// The rows go only after the popup has finished closing (and has run the action the user
// chose); another popup opened by then makes the rebuild wait again.
void ListRebuild::popupGone() {
  if (QWidget* popup = waitingOn_.data()) {
    popup->removeEventFilter(this);
    disconnect(popup, &QObject::destroyed, this, &ListRebuild::popupGone);
  }
  waitingOn_.clear();
  QTimer::singleShot(0, this, &ListRebuild::request);
}

}  // namespace corvanthel::widgets
