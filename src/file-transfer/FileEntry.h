#pragma once
// The values every file provider shares with its callers: one directory entry, what a
// provider can do, and the operations a pane offers.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace corvanthel::file_transfer {

using Timestamp = std::chrono::sys_seconds;

// One directory entry. Paths and names are the provider's bytes (a local name need not
// be UTF-8); the entry is identified by its path.
struct FileEntry {
  std::string name;
  std::string path;
  bool isDirectory = false;
  bool isSymlink = false;
  std::uint64_t size = 0;
  std::optional<Timestamp> modified;
  std::optional<std::uint16_t> posixPermissions;

  const std::string& id() const { return path; }
  bool operator==(const FileEntry&) const = default;
};

enum class FileOperation { newFolder, remove, move, copy, rename, setPermissions };

struct ProviderCapabilities {
  bool canRename = true;
  bool canSetPermissions = true;
  bool canCreateDirectory = true;
  bool hasSymlinks = true;
  bool hasRealDirectories = true;
  bool canDelete = true;
  bool canResumeUploads = true;
  bool canResumeDownloads = true;

  static constexpr ProviderCapabilities all() { return {}; }
  bool supports(FileOperation operation) const;
  bool operator==(const ProviderCapabilities&) const = default;
};

}  // namespace corvanthel::file_transfer
