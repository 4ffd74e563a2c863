#pragma once
// The local disk in a file-manager pane: where it starts and its provider.

#include <memory>
#include <string>

#include "file-transfer/LocalFileProvider.h"

namespace corvanthel::file_routing {

struct LocalStart {
  std::string root;       // the folder the pane opens at
  bool confined = false;  // whether the pane may not leave it
};

// The label a pane shows while the local disk is put into it.
inline constexpr const char* kLocalConnectingLabel = "This computer";

// The user's home folder, free to leave.
LocalStart startingLocalFolder();

// The local disk at the start folder, for a tab's left pane.
std::shared_ptr<file_transfer::LocalFileProvider> openLocalSide();

}  // namespace corvanthel::file_routing
