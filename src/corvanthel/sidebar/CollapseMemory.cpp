/*
 * Keeps each set of collapsed ids as one compact JSON string in the preferences. Loading reads
 * both keys, while a save rewrites its own key as a whole, so folding a vault leaves the stored
 * groups untouched.
 */
#include "corvanthel/sidebar/CollapseMemory.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "platform/Preferences.h"

namespace corvanthel::sidebar {

namespace {

std::set<std::string> readIdSet(const platform::Preferences& prefs, const QString& key) {
  const auto stored = prefs.text(key);
  if (!stored) return {};
  const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8());
  if (!doc.isArray()) return {};
  std::set<std::string> ids;
  for (const auto& value : doc.array()) {
    // One element that is not a string discards the whole set: ["a", 3] reads as empty, not as "a"
    // alone.
    if (!value.isString()) return {};
    ids.insert(value.toString().toStdString());
  }
  return ids;
}

void writeIdSet(platform::Preferences& prefs, const QString& key,
                const std::set<std::string>& ids) {
  QJsonArray array;
  // The set iterates in sorted order, so equal sets give identical text.
  for (const auto& id : ids) array.append(QString::fromStdString(id));
  prefs.setText(key, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

}  // namespace

CollapseState loadCollapseState(const platform::Preferences& prefs) {
  return {readIdSet(prefs, kCollapsedVaultsKey), readIdSet(prefs, kCollapsedGroupsKey)};
}

void saveCollapsedVaults(platform::Preferences& prefs, const std::set<std::string>& ids) {
  writeIdSet(prefs, kCollapsedVaultsKey, ids);
}

void saveCollapsedGroups(platform::Preferences& prefs, const std::set<std::string>& ids) {
  writeIdSet(prefs, kCollapsedGroupsKey, ids);
}

}  // namespace corvanthel::sidebar
