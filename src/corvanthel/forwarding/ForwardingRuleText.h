#pragma once
// How a forwarding rule reads in the rule lists (the forwarding pane and the host sheet's
// tunnels): its summary, its kind's badge and its live traffic. No Qt.

#include <cstdint>
#include <string>

#include "ssh-engine/TunnelCounters.h"
#include "vault-store/VaultRecords.h"

namespace corvanthel::forwarding {

// "127.0.0.1:5433 → localhost:5432", or "127.0.0.1:1080 (SOCKS)" for a dynamic rule; a
// missing destination reads "?" and 0, a missing listen address the loopback address.
std::string ruleSummary(const vault_store::ForwardingRuleRecord& rule);
// The kind's stored text in capitals: LOCAL, REMOTE or DYNAMIC.
std::string typeBadge(vault_core::ForwardingType type);
// "↑" and the bytes sent, " ↓" and the bytes received, as every byte count reads
// ("↑0 bytes ↓1.5 KiB").
std::string trafficText(const ssh_engine::TunnelCounters& counters);

}  // namespace corvanthel::forwarding
