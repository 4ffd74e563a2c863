#pragma once
// Whether the hosts of a connection kind can be browsed as files, and over what.

#include "vault-core/Enums.h"

#include <string>
#include <variant>

namespace corvanthel::shell {

struct BrowseSFTP {
  bool operator==(const BrowseSFTP&) const = default;
};
struct BrowseFTP {
  bool operator==(const BrowseFTP&) const = default;
};
struct BrowseS3 {
  bool operator==(const BrowseS3&) const = default;
};
struct BrowseUnavailable {
  std::string message;  // shown to the user unchanged
  bool operator==(const BrowseUnavailable&) const = default;
};

using BrowseAvailability = std::variant<BrowseSFTP, BrowseFTP, BrowseS3, BrowseUnavailable>;

BrowseAvailability fileBrowsingAvailability(vault_core::ConnType kind);

}  // namespace corvanthel::shell
