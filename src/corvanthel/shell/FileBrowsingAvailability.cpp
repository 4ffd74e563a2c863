/*
 * Picks the file protocol for a connection kind, or the message to show where there is none.
 */
#include "corvanthel/shell/FileBrowsingAvailability.h"

namespace corvanthel::shell {

BrowseAvailability fileBrowsingAvailability(vault_core::ConnType kind) {
  switch (kind) {
    case vault_core::ConnType::ssh:
      return BrowseSFTP{};
    case vault_core::ConnType::ftp:
    case vault_core::ConnType::ftps:
      return BrowseFTP{};
    case vault_core::ConnType::s3:
      return BrowseS3{};
    case vault_core::ConnType::gdrive:
      return BrowseUnavailable{"Google Drive support is coming soon."};
    case vault_core::ConnType::telnet:
    case vault_core::ConnType::localshell:
      break;
  }
  // Kinds that break end here, as would a value outside the enumerators, so each path returns
  // something.
  return BrowseUnavailable{std::string(text(kind)) + " connections can't be browsed as files."};
}

}  // namespace corvanthel::shell
