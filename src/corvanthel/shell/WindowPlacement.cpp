/*
 * Keeps a window's geometry in the preferences as Base64 text, because Qt hands it over as binary
 * and the preferences store a string.
 */
#include "corvanthel/shell/WindowPlacement.h"

#include <QByteArray>
#include <QWidget>

#include "corvanthel/shell/AppPreferences.h"
#include "platform/Preferences.h"

namespace corvanthel::shell {

bool restoreWindowPlacement(QWidget& window, const platform::Preferences& prefs) {
  const auto stored = prefs.text(prefkeys::windowPlacement);
  if (!stored) return false;
  const auto decoded = QByteArray::fromBase64Encoding(stored->toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  // Damaged Base64 ends here; text that decodes but is no geometry is refused by restoreGeometry,
  // whose false is returned.
  if (!decoded) return false;
  return window.restoreGeometry(*decoded);
}

void storeWindowPlacement(const QWidget& window, platform::Preferences& prefs) {
  prefs.setText(prefkeys::windowPlacement, QString::fromLatin1(window.saveGeometry().toBase64()));
}

}  // namespace corvanthel::shell
