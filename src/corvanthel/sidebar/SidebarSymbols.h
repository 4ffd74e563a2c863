#pragma once
// The symbols the sidebar draws, by the names the shared icon table knows them by.

#include <QColor>
#include <QPixmap>
#include <QString>

#include "vault-core/Enums.h"

namespace corvanthel::sidebar {

enum class Symbol {
  chevronRight,
  chevronDown,
  folder,
  plus,
  warning,
  terminal,     // ssh
  network,      // telnet
  localShell,   // localshell
  serverRack,   // ftp, ftps
  bucketDrive,  // s3
  cloud,        // gdrive
  key,
  forwarding,
  knownHosts,
};

// The platform symbol name ("chevron.right", "server.rack", ...).
QString symbolName(Symbol symbol);
Symbol symbolFor(vault_core::ConnType kind);

// The symbol at size x size device-independent pixels, every opaque pixel in `color`;
// a null pixmap when the icon theme lacks it.
QPixmap tintedSymbol(Symbol symbol, const QColor& color, int size, qreal devicePixelRatio = 1.0);

}  // namespace corvanthel::sidebar
