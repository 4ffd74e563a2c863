/*
 * Keeps the remembered folder and view settings of each place in two maps under the same keys, and
 * turns them into JSON and back. Lookups and setters use a key exactly as given, so callers build
 * it with hostKey or localKey first. Decoding fills a fresh object that is returned only once both
 * maps have passed, so one bad entry yields an error and no partial memory.
 */
#include "file-transfer/PaneMemory.h"

namespace corvanthel::file_transfer {
namespace {

using DecodeResult = base::Result<PaneMemory, PaneMemoryDecodeError>;

// A returned value means failure and nullopt means success. `out` is assigned only after all three
// members pass, so a failed decode leaves it as it was.
std::optional<PaneMemoryDecodeError> decodeViewPrefs(const std::string& key,
                                                     const nlohmann::json& json,
                                                     PaneViewPrefs& out) {
  if (!json.is_object()) {
    return PaneMemoryDecodeError{"views[" + key + "] is not an object"};
  }
  const auto sortKey = json.find("sortKey");
  const auto ascending = json.find("ascending");
  const auto showHidden = json.find("showHidden");
  // The comparison with end() must come first, since the iterator can't be dereferenced when the
  // member is missing. The defaults in PaneViewPrefs don't stand in for a missing member here.
  if (sortKey == json.end() || !sortKey->is_string()) {
    return PaneMemoryDecodeError{"views[" + key + "].sortKey is missing or not a string"};
  }
  if (ascending == json.end() || !ascending->is_boolean()) {
    return PaneMemoryDecodeError{"views[" + key + "].ascending is missing or not a Boolean"};
  }
  if (showHidden == json.end() || !showHidden->is_boolean()) {
    return PaneMemoryDecodeError{"views[" + key + "].showHidden is missing or not a Boolean"};
  }
  out = PaneViewPrefs{sortKey->get<std::string>(), ascending->get<bool>(), showHidden->get<bool>()};
  return std::nullopt;
}

}  // namespace

// The prefix keeps hosts and local folders apart in the shared maps: the id "x" becomes "h:x" as a
// host and "l:x" as a local folder.
std::string PaneMemory::prefixedKey(const std::string& id, const std::string& prefix) {
  return prefix + id;
}

std::string PaneMemory::hostKey(const std::string& hostId) { return prefixedKey(hostId, "h:"); }

std::string PaneMemory::localKey(const std::string& localId) { return prefixedKey(localId, "l:"); }

std::optional<std::string> PaneMemory::folder(const std::string& key) const {
  const auto it = folders.find(key);
  return it == folders.end() ? std::nullopt : std::optional(it->second);
}

// The value comes first and the key second. Both are strings, so swapped arguments still compile.
// An earlier folder under the key is overwritten.
void PaneMemory::setFolder(const std::string& path, const std::string& key) { folders[key] = path; }

std::optional<PaneViewPrefs> PaneMemory::viewPrefs(const std::string& key) const {
  const auto it = views.find(key);
  return it == views.end() ? std::nullopt : std::optional(it->second);
}

void PaneMemory::setViewPrefs(const PaneViewPrefs& prefs, const std::string& key) {
  views[key] = prefs;
}

void PaneMemory::forgetHost(const std::string& hostId) {
  const auto key = hostKey(hostId);
  folders.erase(key);
  views.erase(key);
}

void PaneMemory::forgetHosts(const std::vector<std::string>& hostIds) {
  for (const auto& id : hostIds) {
    forgetHost(id);
  }
}

nlohmann::ordered_json PaneMemory::toJson() const {
  nlohmann::ordered_json json;
  // Both objects are created before the loops, so an empty memory is written as
  // {"folders":{},"views":{}} and not as null.
  json["folders"] = nlohmann::ordered_json::object();
  for (const auto& [key, path] : folders) {
    json["folders"][key] = path;
  }
  json["views"] = nlohmann::ordered_json::object();
  for (const auto& [key, prefs] : views) {
    nlohmann::ordered_json entry;
    entry["sortKey"] = prefs.sortKey;
    entry["ascending"] = prefs.ascending;
    entry["showHidden"] = prefs.showHidden;
    json["views"][key] = std::move(entry);
  }
  return json;
}

DecodeResult PaneMemory::fromJson(const nlohmann::json& json) {
  if (!json.is_object()) {
    return base::fail(PaneMemoryDecodeError{"the value is not an object"});
  }
  PaneMemory memory;
  if (const auto folders = json.find("folders"); folders != json.end() && !folders->is_null()) {
    if (!folders->is_object()) {
      return base::fail(PaneMemoryDecodeError{"folders is not an object"});
    }
    for (const auto& [key, path] : folders->items()) {
      if (!path.is_string()) {
        return base::fail(PaneMemoryDecodeError{"folders[" + key + "] is not a string"});
      }
      // The key is stored as read, with no check that it starts with "h:" or "l:".
      memory.folders[key] = path.get<std::string>();
    }
  }
  if (const auto views = json.find("views"); views != json.end() && !views->is_null()) {
    if (!views->is_object()) {
      return base::fail(PaneMemoryDecodeError{"views is not an object"});
    }
    for (const auto& [key, value] : views->items()) {
      PaneViewPrefs prefs;
      // The branch is taken on an error. For example, a numeric sortKey under "h:x" gives
      // "views[h:x].sortKey is missing or not a string", and the folders already decoded are
      // dropped with it.
      if (auto error = decodeViewPrefs(key, value, prefs)) {
        return base::fail(std::move(*error));
      }
      memory.views[key] = std::move(prefs);
    }
  }
  return memory;
}

}  // namespace corvanthel::file_transfer
