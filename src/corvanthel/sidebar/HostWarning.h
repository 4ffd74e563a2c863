#pragma once
// Whether an SSH host leans on a record that has been deleted (its saved identity, the
// key of a key-login identity, its jump host), and what activating a host opens.

#include <optional>
#include <string>

#include "corvanthel/sidebar/SidebarLists.h"

namespace corvanthel::sidebar {

// The first broken reference of an SSH host, as its warning text; nothing for a sound
// host and for every other kind.
std::optional<std::string> hostWarning(const HostItem& host, const SidebarLists& lists);

enum class HostOpening {
  editor,    // a warning, or a kind that cannot be opened here: the host editor
  terminal,  // ssh, telnet, localshell
  fileTab,   // ftp, ftps, s3: a new file-manager tab
};

HostOpening openingFor(const HostItem& host, const std::optional<std::string>& warning);

// Telnet hosts saved with the SSH port are reached on the Telnet port.
std::int64_t telnetPort(std::int64_t storedPort);

// "label · address", or the label alone for a local shell.
std::string hostTooltip(const HostItem& host);

}  // namespace corvanthel::sidebar
