#include "corvanthel/file-ops/LocalFolderAccess.h"

#include <QDir>
#include <QFileInfo>

#include "platform/Preferences.h"

namespace corvanthel::file_ops {

std::optional<std::map<QString, QByteArray>> bookmarkDataEntries(const QVariantMap& stored) {
  std::map<QString, QByteArray> entries;
  for (auto it = stored.begin(); it != stored.end(); ++it) {
    if (it.value().typeId() != QMetaType::QByteArray) return std::nullopt;
    entries.emplace(it.key(), it.value().toByteArray());
  }
  return entries;
}

DesktopFolderAccess::DesktopFolderAccess(platform::Preferences* prefs) : prefs_(prefs) {}

std::string DesktopFolderAccess::startingFolder() const {
  return QDir::homePath().toStdString();
}

std::optional<std::map<QString, QByteArray>> DesktopFolderAccess::stored() const {
  if (!prefs_) return std::nullopt;
  const auto map = prefs_->map(kLocalBookmarksKey);
  if (!map) return std::nullopt;
  return bookmarkDataEntries(*map);
}

std::optional<std::string> DesktopFolderAccess::resolve(const std::string& folder) const {
  const auto entries = stored();
  if (!entries) return std::nullopt;
  const auto found = entries->find(QString::fromStdString(folder));
  if (found == entries->end()) return std::nullopt;
  const QString path = QString::fromUtf8(found->second);
  const QFileInfo info(path);
  if (!info.isAbsolute() || !info.isDir() || !info.isReadable()) return std::nullopt;
  return path.toStdString();
}

void DesktopFolderAccess::remember(const std::string& folder) {
  if (!prefs_) return;
  const QString path = QString::fromStdString(folder);
  std::map<QString, QByteArray> entries = stored().value_or(std::map<QString, QByteArray>{});
  entries[path] = path.toUtf8();
  QVariantMap map;
  for (const auto& [key, data] : entries) map.insert(key, data);
  prefs_->setMap(kLocalBookmarksKey, map);
  prefs_->setText(kLastLocalFolderKey, path);
}

bool DesktopFolderAccess::hasLastFolder() const {
  if (!prefs_) return false;
  const auto last = prefs_->text(kLastLocalFolderKey);
  if (!last) return false;
  const auto entries = stored();
  return entries && entries->contains(*last);
}

}  // namespace corvanthel::file_ops
