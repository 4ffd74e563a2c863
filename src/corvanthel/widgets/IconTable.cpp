/*
 * Turns a symbol name into a drawable icon in steps: the table gives the theme's name, Qt's icon
 * theme gives the icon, and a painter recolours its pixels. A miss at an earlier step comes back
 * as an empty result that the later steps pass on, so callers get a null icon or pixmap rather
 * than an error. The theme setup changes Qt's application-wide icon settings, so it has to run
 * before the lookups that depend on it.
 */
#include "corvanthel/widgets/IconTable.h"

#include <QPainter>

namespace corvanthel::widgets {

namespace {

// Chosen for the shape each symbol stands for, among the theme's symbolic icons.
constexpr IconMapping kTable[] = {
    {"terminal", "utilities-terminal-symbolic"},
    {"apple.terminal", "computer-symbolic"},
    {"arrow.up.arrow.down", "view-sort-ascending-symbolic"},
    {"rectangle.badge.plus", "list-add-symbolic"},
    {"square.and.arrow.up.on.square", "send-to-symbolic"},
    {"touchid", "auth-fingerprint-symbolic"},
    {"lock", "system-lock-screen-symbolic"},
    {"arrow.left.arrow.right", "network-transmit-receive-symbolic"},
    {"xmark", "window-close-symbolic"},
    {"pin.fill", "view-pin-symbolic"},
    {"key", "dialog-password-symbolic"},
    {"key.fill", "dialog-password-symbolic"},
    {"checkmark.shield", "security-high-symbolic"},
    {"network", "network-wired-symbolic"},
    {"folder", "folder-symbolic"},
    {"doc.text", "text-x-generic-symbolic"},
    {"server.rack", "network-server-symbolic"},
    {"desktopcomputer", "computer-symbolic"},
    {"exclamationmark.triangle", "dialog-warning-symbolic"},
    {"arrow.clockwise", "view-refresh-symbolic"},
    {"plus", "list-add-symbolic"},
    {"magnifyingglass", "system-search-symbolic"},
    {"shield.lefthalf.filled", "security-medium-symbolic"},
    {"exclamationmark.shield.fill", "security-low-symbolic"},
    {"xmark.circle.fill", "window-close-symbolic"},
    {"checkmark.circle.fill", "emblem-ok-symbolic"},
    {"chevron.right", "pan-end-symbolic"},
    {"chevron.down", "pan-down-symbolic"},
    {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    {"externaldrive.connected.to.line.below", "drive-harddisk-symbolic"},
    {"icloud", "weather-overcast-symbolic"},
    {"pencil", "document-edit-symbolic"},
    {"square.and.arrow.down", "document-save-symbolic"},
    {"arrow.uturn.backward", "edit-undo-symbolic"},
    {"chevron.left", "pan-start-symbolic"},
    {"trash", "user-trash-symbolic"},
    {"bolt.fill", "thunderbolt-symbolic"},
    {"chevron.up", "pan-up-symbolic"},
    {"chevron.backward", "go-previous-symbolic"},
    {"chevron.forward", "go-next-symbolic"},
    {"eye", "view-reveal-symbolic"},
    {"eye.slash", "view-conceal-symbolic"},
    {"rectangle.2.swap", "object-flip-horizontal-symbolic"},
    {"arrow.turn.up.left", "go-up-symbolic"},
    {"doc", "text-x-generic-symbolic"},
    {"clock", "preferences-system-time-symbolic"},
    {"pause.circle", "media-playback-pause-symbolic"},
    {"bolt.horizontal.circle", "network-error-symbolic"},
    {"checkmark.circle", "emblem-ok-symbolic"},
    {"forward", "media-skip-forward-symbolic"},
    {"xmark.circle", "dialog-error-symbolic"},
    {"minus.circle", "list-remove-symbolic"},
    {"wand.and.stars", "star-new-symbolic"},
    {"doc.on.doc", "edit-copy-symbolic"},
    {"checkmark", "object-select-symbolic"},
    {"arrow.up", "go-up-symbolic"},
    {"arrow.down", "go-down-symbolic"},
    {"scissors", "edit-cut-symbolic"},
    {"folder.badge.plus", "folder-new-symbolic"},
    {"arrow.counterclockwise", "edit-undo-symbolic"},
    {"internaldrive", "drive-harddisk-symbolic"},
};

constexpr const char* kBundledTheme = "Adwaita";

// Platforms without a desktop theme (offscreen, a bare X server) search only the
// resources; the freedesktop folders are $XDG_DATA_DIRS/icons.
void addFreedesktopSearchPaths() {
  QStringList paths = QIcon::themeSearchPaths();
  // An unset and an empty variable both read as empty here, and both get the standard default
  // folders.
  QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
  if (dataDirs.isEmpty()) dataDirs = QStringLiteral("/usr/local/share:/usr/share");
  // Skipping empty parts keeps a stray colon from adding "/icons" at the root: "/a::/b" gives just
  // "/a/icons" and "/b/icons".
  for (const QString& dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    const QString icons = dir + QStringLiteral("/icons");
    // New folders go behind the existing ones, so paths already set keep their precedence, and a
    // folder already listed is not searched twice.
    if (!paths.contains(icons)) paths << icons;
  }
  QIcon::setThemeSearchPaths(paths);
}

}  // namespace

// The span views a static array, so it stays valid for the whole run and needs no copy.
std::span<const IconMapping> iconTable() { return kTable; }

std::optional<QString> freedesktopIconName(QStringView symbol) {
  // The match is exact and case-sensitive, and the first hit wins. Several symbols may share one
  // icon, as "key" and "key.fill" do, so the mapping can't be reversed.
  for (const IconMapping& mapping : kTable) {
    if (symbol == QLatin1String(mapping.symbol)) return QString::fromLatin1(mapping.freedesktop);
  }
  return std::nullopt;
}

void useBundledIconTheme() {
  // One icon, the one "lock" maps to, stands in for the whole set: a desktop theme that has it is
  // left untouched.
  if (QIcon::hasThemeIcon(QStringLiteral("system-lock-screen-symbolic"))) return;
  addFreedesktopSearchPaths();
  // The search paths must be in place first, or the fallback theme could not be found in the
  // folders just added. A fallback leaves the current theme in charge of the icons it does have.
  QIcon::setFallbackThemeName(QString::fromLatin1(kBundledTheme));
  // If the fallback did not make the icon available, the bundled name becomes the main theme
  // instead.
  if (!QIcon::hasThemeIcon(QStringLiteral("system-lock-screen-symbolic"))) {
    QIcon::setThemeName(QString::fromLatin1(kBundledTheme));
  }
}

QIcon symbolIcon(QStringView symbol) {
  const auto name = freedesktopIconName(symbol);
  if (!name) return {};
  return QIcon::fromTheme(*name);
}

QPixmap tintedSymbol(QStringView symbol, const QColor& color, int size, qreal devicePixelRatio) {
  const QIcon icon = symbolIcon(symbol);
  if (icon.isNull()) return {};
  // With size 16 and ratio 2 this asks for 32 x 32 real pixels that still measure 16 x 16 in
  // layout units.
  QPixmap pixmap = icon.pixmap(QSize(size, size), devicePixelRatio);
  if (pixmap.isNull()) return {};
  QPainter painter(&pixmap);
  // SourceIn keeps the alpha already in the pixmap and replaces only the colour: clear pixels stay
  // clear, and a half-transparent edge stays half transparent in the new colour.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  // The painter counts in layout units but pixmap.size() in real pixels, so at ratio 2 the
  // rectangle is larger than needed; the pixmap clips it and is still covered in full.
  painter.fillRect(QRect(QPoint(0, 0), pixmap.size()), color);
  return pixmap;
}

QIcon tintedIcon(QStringView symbol, const QColor& color, int size, qreal devicePixelRatio) {
  const QPixmap pixmap = tintedSymbol(symbol, color, size, devicePixelRatio);
  if (pixmap.isNull()) return {};
  return QIcon(pixmap);
}

}  // namespace corvanthel::widgets
