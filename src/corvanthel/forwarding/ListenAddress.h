#pragma once
// Where a forwarding rule listens: the stored address, or the loopback address when none
// is stored, and whether other machines can reach that address. No Qt.

#include <optional>
#include <string>

#include "vault-core/Enums.h"

namespace corvanthel::forwarding {

// The stored address, or "127.0.0.1" when none is stored (a rule from an import, a merge
// or an older vault): an empty address never means every interface.
std::string listenAddress(const std::string& stored);
// Whether other machines can connect to a listener on `address`: anything but a loopback
// address (127.0.0.0/8, ::1, "localhost").
bool listensBeyondLoopback(const std::string& address);
// What the rule lists and the rule sheet say of a rule that listens beyond loopback,
// naming where; nothing for one that listens on loopback only.
std::optional<std::string> networkExposureText(vault_core::ForwardingType type,
                                               const std::string& storedAddress);

}  // namespace corvanthel::forwarding
