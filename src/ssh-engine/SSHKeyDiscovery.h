#pragma once
// The OpenSSH private keys in one folder, offered for import: each readable key with its
// public line, each passphrase-protected one as encrypted. Never asks for a passphrase.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvanthel::ssh_engine {

struct DiscoveredKey {
  enum class Status { importable, encrypted };

  std::filesystem::path url;
  std::string name;
  Status status = Status::importable;
  std::optional<std::string> publicLine;  // importable only
  std::optional<std::string> algorithm;   // importable only: the public line's first word

  bool operator==(const DiscoveredKey&) const = default;
};

class SSHKeyDiscovery {
 public:
  // The keys of the folder's visible files (no subfolders), in ascending order of file
  // name. Never fails: an unlistable folder gives an empty list, an unusable file is
  // left out. Reads files from disk on the calling thread.
  static std::vector<DiscoveredKey> scan(const std::filesystem::path& folder);
};

}  // namespace corvanthel::ssh_engine
