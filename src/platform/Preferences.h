#pragma once
// The user's preferences store (an INI file through QSettings) and the two local change
// notifications that open terminal views listen to. Values are read one key at a time
// at the moment they are needed; the typed readers follow the conventions of the store
// (a missing key reads as 0, false or nothing) and never write anything back.

#include <QObject>
#include <QVariantMap>
#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

namespace corvanthel::platform {

class Preferences : public QObject {
  Q_OBJECT

 public:
  // The user's own store: $XDG_CONFIG_HOME/Corvanthel/Corvanthel.conf.
  Preferences();
  // A store in the given file (tests point it at a temporary file).
  explicit Preferences(const QString& iniPath);
  ~Preferences() override;

  bool contains(const QString& key) const;

  // Text; nothing when the key is missing.
  std::optional<QString> text(const QString& key) const;
  // Floating-point number; 0 for a missing key or a text that is no number.
  double number(const QString& key) const;
  // Whole number; 0 for a missing key; a fractional number is truncated.
  qint64 integer(const QString& key) const;
  // Boolean; false for a missing key. "true", "yes" or a non-zero number read as true.
  bool boolean(const QString& key) const;
  // The stored value when it is a Boolean ("true" or "false"); nothing otherwise.
  std::optional<bool> storedBoolean(const QString& key) const;

  // A map of texts to values; nothing when the key is missing or holds no map.
  std::optional<QVariantMap> map(const QString& key) const;
  void setMap(const QString& key, const QVariantMap& value);

  void setText(const QString& key, const QString& value);
  void setNumber(const QString& key, double value);
  void setInteger(const QString& key, qint64 value);
  void setBoolean(const QString& key, bool value);

  // Announce a change after the new value has been stored.
  void postTerminalPrefsChanged();
  void postThemeChanged();

 signals:
  void terminalPrefsChanged();
  void themeChanged();

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace corvanthel::platform
