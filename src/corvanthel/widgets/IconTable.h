#pragma once
// The symbols the screens name, by their platform symbol names ("apple.terminal",
// "lock", "xmark"…), mapped in one table to freedesktop icon names of the Adwaita theme
// (Debian's adwaita-icon-theme), and drawn tinted in one colour, so the window looks the
// same under any desktop and under a bare X server.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringView>
#include <optional>
#include <span>

namespace corvanthel::widgets {

struct IconMapping {
  const char* symbol;       // the platform symbol name the screens use
  const char* freedesktop;  // the icon theme's name for it
};

// Every mapping, one line per symbol.
std::span<const IconMapping> iconTable();

// The freedesktop name of a symbol; none for a symbol the table lacks.
std::optional<QString> freedesktopIconName(QStringView symbol);

// Makes the icon theme findable when the desktop names none that has the symbols (a bare
// X server, the offscreen platform). Call once after the application object exists.
void useBundledIconTheme();

// The symbol as an icon, or a null icon when the table or the theme lacks it.
QIcon symbolIcon(QStringView symbol);
// The symbol at size x size device-independent pixels with every opaque pixel in
// `color`; a null pixmap when the table or the theme lacks it.
QPixmap tintedSymbol(QStringView symbol, const QColor& color, int size,
                     qreal devicePixelRatio = 1.0);
// An icon of the tinted symbol, for tool buttons and actions.
QIcon tintedIcon(QStringView symbol, const QColor& color, int size, qreal devicePixelRatio = 1.0);

}  // namespace corvanthel::widgets
