/*
 * Formats rules, kinds and counters as display strings, keeping no state between calls.
 */
#include "corvanthel/forwarding/ForwardingRuleText.h"

#include <algorithm>
#include <cctype>

#include "corvanthel/shell/ByteCounts.h"

#include "corvanthel/forwarding/ListenAddress.h"

namespace corvanthel::forwarding {

std::string ruleSummary(const vault_store::ForwardingRuleRecord& rule) {
  std::string text = listenAddress(rule.bindAddr) + ":" + std::to_string(rule.bindPort);
  // A dynamic rule has no fixed destination, since each SOCKS client names its own, so it returns
  // before the destination is read.
  if (rule.type == vault_core::ForwardingType::dynamic) return text + " (SOCKS)";
  return text + " \u2192 " + rule.destAddr.value_or("?") + ":" +
         std::to_string(rule.destPort.value_or(0));
}

std::string typeBadge(vault_core::ForwardingType type) {
  std::string badge(text(type));
  // std::toupper is undefined for most negative values, hence the unsigned char parameter.
  std::transform(badge.begin(), badge.end(), badge.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return badge;
}

std::string trafficText(const ssh_engine::TunnelCounters& counters) {
  auto count = [](std::int64_t bytes) {
    // Clamped before the cast, which would turn -1 into 18446744073709551615 bytes.
    return shell::byteCountText(static_cast<std::uint64_t>(std::max<std::int64_t>(bytes, 0)))
        .toStdString();
  };
  return "\u2191" + count(counters.bytesUp) + " \u2193" + count(counters.bytesDown);
}

}  // namespace corvanthel::forwarding
