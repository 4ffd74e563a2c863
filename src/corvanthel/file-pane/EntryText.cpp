#include "corvanthel/file-pane/EntryText.h"

#include "file-transfer/ConnectionLoss.h"

namespace corvanthel::file_pane {
namespace {

bool isUnsafeForDisplay(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;  // C0, DEL, C1
  if (c == 0x2028 || c == 0x2029) return true;            // line and paragraph separators
  if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return true;  // bidi
  return c == 0x200E || c == 0x200F || c == 0x061C;                               // direction marks
}

}  // namespace

QString displayName(std::string_view name) {
  if (name.empty()) return QString(QChar(0xFFFD));
  // fromUtf8 replaces every invalid sequence with U+FFFD already; every character
  // replaced here lies in the basic plane, so UTF-16 units can be checked one by one.
  QString shown = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  for (QChar& unit : shown) {
    if (isUnsafeForDisplay(unit.unicode())) unit = QChar(0xFFFD);
  }
  return shown;
}

QString extensionText(const file_transfer::FileEntry& entry) {
  if (entry.isDirectory) return {};
  const std::string_view name = entry.name;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  const std::string_view ext = name.substr(dot + 1);
  return QString::fromUtf8(ext.data(), static_cast<qsizetype>(ext.size())).toLower();
}

QString listingErrorText(const file_transfer::ProviderError& error, ListingUse use) {
  using Kind = file_transfer::FileProviderError::Kind;
  if (const auto* own = error.as<file_transfer::FileProviderError>()) {
    if (own->kind() == Kind::outsideRoot && use == ListingUse::anotherFolder) return {};
    return QString::fromStdString(own->errorDescription());
  }
  if (file_transfer::isConnectionLoss(error)) return QStringLiteral("Not connected to the server.");
  const QString general = use == ListingUse::currentFolder
                              ? QStringLiteral("Couldn't list this folder.")
                              : QStringLiteral("Couldn't open that folder.");
  if (error.isCancelled()) return general;
  // The cause as the layer below words it (permission denied, a refused listing, a
  // bucket the profile may not list), so each failure shows its own reason.
  const QString cause = displayName(error.description()).trimmed();
  return cause.isEmpty() ? general : general + QLatin1Char(' ') + cause;
}

}  // namespace corvanthel::file_pane
