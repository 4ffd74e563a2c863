#pragma once
// Which local folders a pane may open, and the folder a local pane opens first. This
// desktop has no sandbox: the local disk is open as the user's own files are, a pane
// opens the home folder without asking, and nothing is ever confined. What the
// preferences remember ("sftpLocalBookmarks": folder path to its stored form, here the
// path itself; "sftpLastLocalFolder": the folder chosen last) is read through
// bookmarkDataEntries, which takes a stored map only when every value in it is bytes.

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <map>
#include <optional>
#include <string>

namespace corvanthel::platform {
class Preferences;
}

namespace corvanthel::file_ops {

inline const QString kLocalBookmarksKey = QStringLiteral("sftpLocalBookmarks");
inline const QString kLastLocalFolderKey = QStringLiteral("sftpLastLocalFolder");

// The stored map as folder → bytes; nothing as soon as one value is not bytes.
std::optional<std::map<QString, QByteArray>> bookmarkDataEntries(const QVariantMap& stored);

class LocalFolderAccess {
 public:
  virtual ~LocalFolderAccess() = default;
  // Where a new local pane opens.
  virtual std::string startingFolder() const = 0;
  // The remembered folder as a path a pane can open: only while it is still an existing,
  // readable folder.
  virtual std::optional<std::string> resolve(const std::string& folder) const = 0;
  // Remembers a folder the user chose for a pane; it becomes the last one.
  virtual void remember(const std::string& folder) = 0;
  // Whether the last chosen folder is remembered.
  virtual bool hasLastFolder() const = 0;
};

// The desktop's access: the home folder, plain paths in the preferences.
class DesktopFolderAccess final : public LocalFolderAccess {
 public:
  // Without preferences nothing is remembered.
  explicit DesktopFolderAccess(platform::Preferences* prefs);

  std::string startingFolder() const override;
  std::optional<std::string> resolve(const std::string& folder) const override;
  void remember(const std::string& folder) override;
  bool hasLastFolder() const override;

 private:
  std::optional<std::map<QString, QByteArray>> stored() const;

  platform::Preferences* prefs_;
};

}  // namespace corvanthel::file_ops
