#pragma once
// The preference keys of the application shell with their reading rules. A missing or
// unusable stored value gives the key's default, which is never written back.

#include <QString>

namespace corvanthel::platform {
class Preferences;
}

namespace corvanthel::shell::prefkeys {

inline const QString themeID = QStringLiteral("themeID");
inline const QString terminalFontName = QStringLiteral("terminalFontName");
inline const QString terminalFontSize = QStringLiteral("terminalFontSize");
inline const QString terminalScrollback = QStringLiteral("terminalScrollback");
inline const QString copyModeHintSuppressed = QStringLiteral("copyModeHintSuppressed");
inline const QString biometricUnlockEnabled = QStringLiteral("biometricUnlockEnabled");
inline const QString autoBackupEnabled = QStringLiteral("autoBackupEnabled");
// The main window's size and place (shell/WindowPlacement), as Base64 text.
inline const QString windowPlacement = QStringLiteral("windowPlacement");

}  // namespace corvanthel::shell::prefkeys

namespace corvanthel::shell {

// Empty text means the monospaced system font.
QString terminalFontName(const platform::Preferences& prefs);
// Greater than 0 as stored, else 13.
double terminalFontSize(const platform::Preferences& prefs);
// 1 or more as stored, else 1000.
long long terminalScrollback(const platform::Preferences& prefs);
bool copyModeHintSuppressed(const platform::Preferences& prefs);
bool biometricUnlockEnabled(const platform::Preferences& prefs);
// A stored Boolean as it is; nothing, or a value that is not a Boolean, gives true.
bool autoBackupEnabled(const platform::Preferences& prefs);

}  // namespace corvanthel::shell
