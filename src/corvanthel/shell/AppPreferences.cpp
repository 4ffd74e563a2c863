/*
 * Reads each setting from the store anew on every call and swaps in the default on the way out;
 * nothing is cached here.
 */
#include "corvanthel/shell/AppPreferences.h"

#include "platform/Preferences.h"

namespace corvanthel::shell {

QString terminalFontName(const platform::Preferences& prefs) {
  return prefs.text(prefkeys::terminalFontName).value_or(QString());
}

double terminalFontSize(const platform::Preferences& prefs) {
  const double size = prefs.number(prefkeys::terminalFontSize);
  // The comparison is also false for NaN, which therefore gives 13 too.
  return size > 0 ? size : 13.0;
}

long long terminalScrollback(const platform::Preferences& prefs) {
  const long long lines = prefs.integer(prefkeys::terminalScrollback);
  return lines >= 1 ? lines : 1000;
}

bool copyModeHintSuppressed(const platform::Preferences& prefs) {
  return prefs.boolean(prefkeys::copyModeHintSuppressed);
}

bool biometricUnlockEnabled(const platform::Preferences& prefs) {
  return prefs.boolean(prefkeys::biometricUnlockEnabled);
}

bool autoBackupEnabled(const platform::Preferences& prefs) {
  // A plain bool could not tell a stored false from nothing stored, hence the optional.
  return prefs.storedBoolean(prefkeys::autoBackupEnabled).value_or(true);
}

}  // namespace corvanthel::shell
