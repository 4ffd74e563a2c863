/*
 * Leads from a connection type to a symbol, from the symbol to a freedesktop icon name, and from
 * the name to a pixmap in one colour. tintedSymbol looks the name up itself, so a caller needs
 * just a Symbol, which symbolFor supplies for a host's connection type.
 */
#include "Corvanthel/sidebar/SidebarSymbols.h"

#include <QIcon>
#include <QPainter>

namespace sidebar {

QString iconName(Symbol symbol) {
  switch (symbol) {
    case Symbol::chevronRight:
      return QStringLiteral("pan-end-symbolic");
    case Symbol::chevronDown:
      return QStringLiteral("pan-down-symbolic");
    case Symbol::folder:
      return QStringLiteral("folder-symbolic");
    case Symbol::plus:
      return QStringLiteral("list-add-symbolic");
    case Symbol::warning:
      return QStringLiteral("dialog-warning-symbolic");
    case Symbol::terminal:
      return QStringLiteral("utilities-terminal-symbolic");
    case Symbol::network:
      return QStringLiteral("network-wired-symbolic");
    case Symbol::localShell:
      return QStringLiteral("computer-symbolic");
    case Symbol::serverRack:
      return QStringLiteral("network-server-symbolic");
    case Symbol::bucketDrive:
      return QStringLiteral("drive-harddisk-symbolic");
    case Symbol::cloud:
      return QStringLiteral("weather-overcast-symbolic");
    case Symbol::key:
      return QStringLiteral("dialog-password-symbolic");
    case Symbol::forwarding:
      return QStringLiteral("network-transmit-receive-symbolic");
    case Symbol::knownHosts:
      break;
  }
  return QStringLiteral("security-high-symbolic");
}

// gdrive leaves the switch and gets the cloud from the final return, as would a type without a
// case of its own.
Symbol symbolFor(ConnType kind) {
  switch (kind) {
    case ConnType::ssh:
      return Symbol::terminal;
    case ConnType::telnet:
      return Symbol::network;
    case ConnType::localshell:
      return Symbol::localShell;
    case ConnType::ftp:
    case ConnType::ftps:
      return Symbol::serverRack;
    case ConnType::s3:
      return Symbol::bucketDrive;
    case ConnType::gdrive:
      break;
  }
  return Symbol::cloud;
}

QPixmap tintedSymbol(Symbol symbol, const QColor& color, int size, qreal devicePixelRatio) {
  const QIcon icon = QIcon::fromTheme(iconName(symbol));
  if (icon.isNull()) return {};
  QPixmap pixmap = icon.pixmap(QSize(size, size), devicePixelRatio);
  if (pixmap.isNull()) return {};
  QPainter painter(&pixmap);
  // SourceIn takes the colour from the fill and scales it by the alpha already there: a
  // half-transparent edge pixel stays half transparent and a clear one stays clear.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  // The size is in device pixels but the painter counts device-independent ones, so at a ratio of
  // 2 the rectangle is larger than the image and the excess is clipped.
  painter.fillRect(QRect(QPoint(0, 0), pixmap.size()), color);
  return pixmap;
}

}  // namespace sidebar
