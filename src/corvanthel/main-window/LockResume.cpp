#include "corvanthel/main-window/LockResume.h"

#include <utility>

namespace corvanthel::main_window {

// The terminals' places in the order stay: the restore lays the order over the tabs that
// are open, the running terminals among them.
shell::SessionLayout layoutClosedByLock(shell::SessionLayout closed) {
  closed.terminals.clear();
  return closed;
}

}  // namespace corvanthel::main_window
