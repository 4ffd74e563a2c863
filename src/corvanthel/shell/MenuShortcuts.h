#pragma once
// Menu shortcuts on this desktop: a command key becomes Ctrl+Shift+key, because the
// terminals own Ctrl+letter.

#include <QKeySequence>

namespace corvanthel::shell {

inline QKeySequence linuxShortcut(Qt::Key key) {
  return QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, key));
}

}  // namespace corvanthel::shell
