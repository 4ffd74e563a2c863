#pragma once
// The symbols the sidebar draws, each mapped to one freedesktop icon name (the Adwaita
// theme has them all), and drawn tinted in one colour.

#include <QColor>
#include <QPixmap>
#include <QString>

#include "VaultCore/Enums.h"

namespace sidebar {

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

QString iconName(Symbol symbol);
Symbol symbolFor(ConnType kind);

// The symbol at size x size device-independent pixels, every opaque pixel in `color`;
// a null pixmap when the icon theme lacks it.
QPixmap tintedSymbol(Symbol symbol, const QColor& color, int size, qreal devicePixelRatio = 1.0);

}  // namespace sidebar
