/*
 * Typed access to one INI-format settings store. The numeric getters and boolean() parse the
 * stored text leniently and fall back to zero or false, while the optional-returning getters can
 * tell a missing key from a stored value. Each setter syncs at once, but none announces the
 * change: callers raise the change signals through the post methods.
 */
#include "platform/Preferences.h"

#include <cmath>

namespace corvanthel::platform {

Preferences::Preferences()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("Corvanthel"),
                                            QStringLiteral("Corvanthel"))) {}

Preferences::Preferences(const QString& iniPath)
    : settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

Preferences::~Preferences() = default;

bool Preferences::contains(const QString& key) const { return settings_->contains(key); }

std::optional<QString> Preferences::text(const QString& key) const {
  if (!settings_->contains(key)) {
    return std::nullopt;
  }
  return settings_->value(key).toString();
}

double Preferences::number(const QString& key) const {
  bool ok = false;
  const double value = settings_->value(key).toString().trimmed().toDouble(&ok);
  // A missing key, text that is no number, "nan" and "inf" all give 0.
  return ok && std::isfinite(value) ? value : 0.0;
}

// Whole numbers are parsed directly, since a double would round those beyond 2^53. Other forms go
// through a double and lose their fraction: "2.9" gives 2, "1e3" gives 1000.
qint64 Preferences::integer(const QString& key) const {
  const QString stored = settings_->value(key).toString().trimmed();
  bool ok = false;
  const qint64 whole = stored.toLongLong(&ok);
  if (ok) {
    return whole;
  }
  const double value = stored.toDouble(&ok);
  // The bound lies just below 2^63 (about 9.223e18), which keeps the cast within range.
  if (!ok || !std::isfinite(value) || std::fabs(value) >= 9.2e18) {
    return 0;
  }
  return static_cast<qint64>(value);
}

bool Preferences::boolean(const QString& key) const {
  const QString stored = settings_->value(key).toString().trimmed().toLower();
  if (stored == QLatin1String("true") || stored == QLatin1String("yes")) {
    return true;
  }
  // Any nonzero number is true, so "1" is true; "no" does not parse, gives 0 and is false.
  return number(key) != 0.0;
}

// Stricter than boolean(): "TRUE", "yes" or "1" count as no stored choice.
std::optional<bool> Preferences::storedBoolean(const QString& key) const {
  if (!settings_->contains(key)) {
    return std::nullopt;
  }
  const QString stored = settings_->value(key).toString();
  if (stored == QLatin1String("true")) {
    return true;
  }
  if (stored == QLatin1String("false")) {
    return false;
  }
  return std::nullopt;
}

std::optional<QVariantMap> Preferences::map(const QString& key) const {
  if (!settings_->contains(key)) return std::nullopt;
  const QVariant value = settings_->value(key);
  if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
  return value.toMap();
}

void Preferences::setMap(const QString& key, const QVariantMap& value) {
  settings_->setValue(key, value);
  settings_->sync();
}

void Preferences::setText(const QString& key, const QString& value) {
  settings_->setValue(key, value);
  settings_->sync();
}

void Preferences::setNumber(const QString& key, double value) {
  settings_->setValue(key, value);
  settings_->sync();
}

void Preferences::setInteger(const QString& key, qint64 value) {
  settings_->setValue(key, value);
  settings_->sync();
}

void Preferences::setBoolean(const QString& key, bool value) {
  settings_->setValue(key, value);
  settings_->sync();
}

void Preferences::postTerminalPrefsChanged() { emit terminalPrefsChanged(); }

void Preferences::postThemeChanged() { emit themeChanged(); }

}  // namespace corvanthel::platform
