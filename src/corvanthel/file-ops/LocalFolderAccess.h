#pragma once
// The folder a local pane opens first. This desktop has no sandbox: the local disk is
// open as the user's own files are, a pane opens the home folder without asking, and
// nothing is ever granted or confined.

#include <string>

namespace corvanthel::file_ops {

class LocalFolderAccess {
 public:
  virtual ~LocalFolderAccess() = default;
  // Where a new local pane opens.
  virtual std::string startingFolder() const = 0;
};

// The desktop's access: the home folder.
class DesktopFolderAccess final : public LocalFolderAccess {
 public:
  std::string startingFolder() const override;
};

}  // namespace corvanthel::file_ops
