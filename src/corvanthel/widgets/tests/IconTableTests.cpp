/*
 * Checks the lookup from symbol names to icon names and the tinted drawing of those icons. One
 * test walks the whole table and reads the rendered pixels, one compares the icon names of a few
 * symbols, and the last tries a name that has no icon. The drawing test selects the bundled theme
 * before it asks for its first pixmap.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QMap>
#include <QSet>

#include "corvanthel/widgets/IconTable.h"

namespace {

// Every symbol of the table must be drawable from the installed theme, or the window
// shows empty buttons.
TEST(IconTable, EverySymbolIsDrawnFromTheInstalledTheme) {
  corvanthel::widgets::useBundledIconTheme();
  QSet<QString> seen;
  for (const corvanthel::widgets::IconMapping& mapping : corvanthel::widgets::iconTable()) {
    const QString symbol = QString::fromLatin1(mapping.symbol);
    EXPECT_FALSE(seen.contains(symbol)) << mapping.symbol << " is listed twice";
    seen.insert(symbol);
    const QPixmap pixmap = corvanthel::widgets::tintedSymbol(symbol, QColor(0x11, 0xaa, 0x33), 16);
    // This one stops the test, as a null pixmap leaves no pixels for the checks below.
    ASSERT_FALSE(pixmap.isNull()) << mapping.symbol << " (" << mapping.freedesktop
                                  << ") is missing: install adwaita-icon-theme and libqt6svg6";
    const QImage image = pixmap.toImage();
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // Only fully opaque pixels must match the tint exactly: at smoothed edges the alpha is
        // partial and rounding may shift the colour.
        if (c.alpha() == 255) {
          ++opaque;
          EXPECT_EQ(c.rgb(), QColor(0x11, 0xaa, 0x33).rgb()) << mapping.symbol;
        }
      }
    }
    // A pixmap can be non-null and still blank, so at least five solid pixels are asked for.
    EXPECT_GT(opaque, 4) << mapping.symbol << " draws nothing";
  }
}

// The sidebar tells the kinds of host apart by their symbols alone: SSH, Telnet, the
// local shell, FTP, S3 and Google Drive, and a forwarding beside them.
TEST(IconTable, EachKindOfHostAndTheForwardingHaveIconsOfTheirOwn) {
  const char* symbols[] = {"terminal",
                           "network",
                           "apple.terminal",
                           "server.rack",
                           "externaldrive.connected.to.line.below",
                           "icloud",
                           "arrow.left.arrow.right"};
  // Keyed by icon name, so that a clash can report both symbols.
  QMap<QString, QString> symbolOfIcon;
  for (const char* symbol : symbols) {
    const auto icon = corvanthel::widgets::freedesktopIconName(QString::fromLatin1(symbol));
    ASSERT_TRUE(icon) << symbol;
    EXPECT_FALSE(symbolOfIcon.contains(*icon))
        << symbol << " draws the same " << icon->toStdString() << " as "
        << symbolOfIcon.value(*icon).toStdString();
    symbolOfIcon.insert(*icon, QString::fromLatin1(symbol));
  }
}

TEST(IconTable, UnknownSymbolsHaveNoIcon) {
  // A known name goes first: a lookup that found nothing at all would pass the two checks after
  // it.
  EXPECT_EQ(corvanthel::widgets::freedesktopIconName(u"lock"), "system-lock-screen-symbolic");
  EXPECT_EQ(corvanthel::widgets::freedesktopIconName(u"no.such.symbol"), std::nullopt);
  EXPECT_TRUE(corvanthel::widgets::tintedSymbol(u"no.such.symbol", Qt::red, 16).isNull());
}

}  // namespace
