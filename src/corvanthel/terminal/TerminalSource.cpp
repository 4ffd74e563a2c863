/*
 * Turns the alternative a source variant holds into its kind, relying on the variant's declaration
 * order.
 */
#include "corvanthel/terminal/TerminalSource.h"

namespace corvanthel::terminal {

SourceKind kindOf(const TerminalSource& source) {
  switch (source.index()) {
    case 0:
      return SourceKind::ssh;
    case 1:
      return SourceKind::telnet;
    default:
      return SourceKind::local;
  }
}

}  // namespace corvanthel::terminal
