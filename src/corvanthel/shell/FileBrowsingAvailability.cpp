#include "Corvanthel/shell/FileBrowsingAvailability.h"

namespace corvanthel::shell {

BrowseAvailability fileBrowsingAvailability(ConnType kind) {
  switch (kind) {
    case ConnType::ssh:
      return BrowseSFTP{};
    case ConnType::ftp:
    case ConnType::ftps:
      return BrowseFTP{};
    case ConnType::s3:
      return BrowseS3{};
    case ConnType::gdrive:
      return BrowseUnavailable{"Google Drive support is coming soon."};
    case ConnType::telnet:
    case ConnType::localshell:
      break;
  }
  return BrowseUnavailable{std::string(text(kind)) + " connections can't be browsed as files."};
}

}  // namespace corvanthel::shell
