/*
 * Finds a deleted record that an SSH host depends on and decides what activating a host opens. The
 * checks run in a fixed order and the first hit gives the text. That text then feeds openingFor,
 * where its presence outweighs the kind of host.
 */
#include "corvanthel/sidebar/HostWarning.h"

#include <algorithm>

#include "corvanthel/shell/RecordQueries.h"

namespace corvanthel::sidebar {

namespace {

bool hasKey(const SidebarLists& lists, const std::optional<std::string>& keyId) {
  return keyId && std::find(lists.keyIds.begin(), lists.keyIds.end(), *keyId) != lists.keyIds.end();
}

}  // namespace

std::optional<std::string> hostWarning(const HostItem& host, const SidebarLists& lists) {
  if (host.connType != vault_core::ConnType::ssh || !host.identityId) return std::nullopt;
  const IdentityItem* identity = shell::recordWithId(lists.identities, *host.identityId);
  // This must come before the key check, which reads through the identity pointer.
  if (!identity)
    return std::string("This host's saved identity was deleted. Edit it to pick another.");
  // A key login with no key id at all also warns, because hasKey is false for an empty id.
  if (identity->authMethod == vault_core::AuthMethod::key && !hasKey(lists, identity->keyId)) {
    return "The key for identity \u201C" + identity->label +
           "\u201D was deleted. Edit the host to choose another key or login method.";
  }
  if (host.jumpHostId && !findHost(lists, *host.jumpHostId)) {
    return std::string("This host's jump host was deleted. Edit it to choose another or clear it.");
  }
  return std::nullopt;
}

HostOpening openingFor(const HostItem& host, const std::optional<std::string>& warning) {
  if (warning) return HostOpening::editor;
  switch (host.connType) {
    case vault_core::ConnType::ssh:
    case vault_core::ConnType::telnet:
    case vault_core::ConnType::localshell:
      return HostOpening::terminal;
    case vault_core::ConnType::ftp:
    case vault_core::ConnType::ftps:
    case vault_core::ConnType::s3:
      return HostOpening::fileTab;
    // This kind leaves the switch and opens the editor. With no default case, the compiler can
    // point out a newly added kind.
    case vault_core::ConnType::gdrive:
      break;
  }
  return HostOpening::editor;
}

// 22 becomes 23, while a port such as 2323 is kept.
std::int64_t telnetPort(std::int64_t storedPort) { return storedPort == 22 ? 23 : storedPort; }

std::string hostTooltip(const HostItem& host) {
  if (host.connType == vault_core::ConnType::localshell) return host.label;
  return host.label + " \u00B7 " + host.address;
}

}  // namespace corvanthel::sidebar
