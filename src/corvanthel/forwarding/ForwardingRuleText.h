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
// A byte count in binary units (1024 bytes to the kilobyte): "Zero KB", "1 byte",
// "512 bytes", "2 KB", "1.5 MB", "1.25 GB".
std::string byteCountText(std::int64_t bytes);
// "↑" and the bytes sent, " ↓" and the bytes received.
std::string trafficText(const ssh_engine::TunnelCounters& counters);

}  // namespace corvanthel::forwarding
