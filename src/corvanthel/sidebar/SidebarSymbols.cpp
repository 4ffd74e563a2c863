/*
 * Takes a caller from a connection kind to a symbol, from a symbol to the name the shared icon
 * table is asked for, and from that name to a tinted pixmap. tintedSymbol runs symbolName itself,
 * while a caller that starts from a connection kind has to go through symbolFor first.
 */
#include "corvanthel/sidebar/SidebarSymbols.h"

#include "corvanthel/widgets/IconTable.h"

namespace corvanthel::sidebar {

QString symbolName(Symbol symbol) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point at a
  // symbol added without a name. The last one breaks out to the final return, which also gives a
  // value outside the enum a name.
  switch (symbol) {
    case Symbol::chevronRight:
      return QStringLiteral("chevron.right");
    case Symbol::chevronDown:
      return QStringLiteral("chevron.down");
    case Symbol::folder:
      return QStringLiteral("folder");
    case Symbol::plus:
      return QStringLiteral("plus");
    case Symbol::warning:
      return QStringLiteral("exclamationmark.triangle.fill");
    case Symbol::terminal:
      return QStringLiteral("terminal");
    case Symbol::network:
      return QStringLiteral("network");
    case Symbol::localShell:
      return QStringLiteral("apple.terminal");
    case Symbol::serverRack:
      return QStringLiteral("server.rack");
    case Symbol::bucketDrive:
      return QStringLiteral("externaldrive.connected.to.line.below");
    case Symbol::cloud:
      return QStringLiteral("icloud");
    case Symbol::key:
      return QStringLiteral("key");
    case Symbol::forwarding:
      return QStringLiteral("arrow.left.arrow.right");
    case Symbol::knownHosts:
      break;
  }
  return QStringLiteral("checkmark.shield");
}

Symbol symbolFor(vault_core::ConnType kind) {
  switch (kind) {
    case vault_core::ConnType::ssh:
      return Symbol::terminal;
    case vault_core::ConnType::telnet:
      return Symbol::network;
    case vault_core::ConnType::localshell:
      return Symbol::localShell;
    // Both file transfer kinds share one symbol.
    case vault_core::ConnType::ftp:
    case vault_core::ConnType::ftps:
      return Symbol::serverRack;
    case vault_core::ConnType::s3:
      return Symbol::bucketDrive;
    case vault_core::ConnType::gdrive:
      break;
  }
  return Symbol::cloud;
}

QPixmap tintedSymbol(Symbol symbol, const QColor& color, int size, qreal devicePixelRatio) {
  return corvanthel::widgets::tintedSymbol(symbolName(symbol), color, size, devicePixelRatio);
}

}  // namespace corvanthel::sidebar
