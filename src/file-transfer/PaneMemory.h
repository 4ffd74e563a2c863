#pragma once
// What the file panes remember per place: the last folder shown and the view settings.
// A place is named by a memory key: "h:" + a saved host's identifier, or "l:" + the
// real path of a local folder.

#include "base/Result.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvanthel::file_transfer {

struct PaneViewPrefs {
  std::string sortKey;  // "name", "ext", "size" or "modified"; any text is kept
  bool ascending = true;
  bool showHidden = false;

  bool operator==(const PaneViewPrefs&) const = default;
};

struct PaneMemoryDecodeError {
  std::string detail;
  std::string message() const { return "The remembered pane state is malformed: " + detail; }
};

struct PaneMemory {
  std::map<std::string, std::string> folders;   // memory key -> provider path
  std::map<std::string, PaneViewPrefs> views;   // memory key -> view settings

  bool operator==(const PaneMemory&) const = default;
  bool empty() const { return folders.empty() && views.empty(); }

  static std::string hostKey(const std::string& hostId);
  static std::string localKey(const std::string& localId);
  static std::string prefixedKey(const std::string& id, const std::string& prefix);

  std::optional<std::string> folder(const std::string& key) const;
  void setFolder(const std::string& path, const std::string& key);
  std::optional<PaneViewPrefs> viewPrefs(const std::string& key) const;
  void setViewPrefs(const PaneViewPrefs& prefs, const std::string& key);
  // Removes "h:" + id from both maps; a key that is not there is ignored.
  void forgetHost(const std::string& hostId);
  void forgetHosts(const std::vector<std::string>& hostIds);

  // {"folders": {...}, "views": {key: {"sortKey", "ascending", "showHidden"}}}
  nlohmann::ordered_json toJson() const;
  // Missing or null maps are empty; a mistyped member anywhere fails the whole value;
  // members of other names are ignored.
  static base::Result<PaneMemory, PaneMemoryDecodeError> fromJson(const nlohmann::json& json);
};

}  // namespace corvanthel::file_transfer
