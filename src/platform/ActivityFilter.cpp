#include "platform/ActivityFilter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace corvanthel::platform {
namespace {

bool isModifierKey(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
      return true;
    default:
      return false;
  }
}

}  // namespace

ActivityFilter::ActivityFilter(QObject* parent) : QObject(parent) {}

void ActivityFilter::install() { QCoreApplication::instance()->installEventFilter(this); }

bool ActivityFilter::countsAsActivity(const QEvent& event) {
  switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      // Qt reports the second click of a pair as a double click; both are presses.
      const auto button = static_cast<const QMouseEvent&>(event).button();
      return button == Qt::LeftButton || button == Qt::RightButton;
    }
    case QEvent::MouseMove:
      // A move with a button held is a drag, which does not count.
      return static_cast<const QMouseEvent&>(event).buttons() == Qt::NoButton;
    case QEvent::KeyPress:
      return !isModifierKey(static_cast<const QKeyEvent&>(event).key());
    case QEvent::Wheel:
      return true;
    default:
      return false;
  }
}

bool ActivityFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->spontaneous() && countsAsActivity(*event)) {
    emit activity();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace corvanthel::platform
