/*
 * Groups the enabled rules by host, turns each group into one text and compares it with the text
 * from the previous call. A changed host is both stopped and started, so its forwardings restart.
 */
#include "vault-store/ForwardingLifecycle.h"

#include <algorithm>

namespace corvanthel::vault_store::ForwardingLifecycle {

std::string ruleSignature(const ForwardingRuleRecord& rule) {
  return rule.id + ":" + std::string(text(rule.type)) + ":" + rule.bindAddr + ":" +
         std::to_string(rule.bindPort) + ":" + rule.destAddr.value_or("") + ":" +
         std::to_string(rule.destPort.value_or(0));
}

std::string hostSignature(const std::vector<ForwardingRuleRecord>& rules) {
  std::vector<std::string> parts;
  parts.reserve(rules.size());
  for (const auto& rule : rules) parts.push_back(ruleSignature(rule));
  // Sorted so that the same rules listed in another order give the same signature and restart
  // nothing.
  std::sort(parts.begin(), parts.end());
  std::string joined;
  for (const auto& part : parts) {
    if (!joined.empty()) joined += "|";
    joined += part;
  }
  return joined;
}

Outcome decide(const Signatures& previous, const std::vector<ForwardingRuleRecord>& rules) {
  std::map<std::string, std::vector<ForwardingRuleRecord>> enabledByHost;
  for (const auto& rule : rules) {
    if (rule.enabled) enabledByHost[rule.hostId].push_back(rule);
  }
  Outcome outcome;
  for (const auto& [host, hostRules] : enabledByHost) {
    outcome.signatures[host] = hostSignature(hostRules);
  }
  for (const auto& [host, signature] : outcome.signatures) {
    const auto before = previous.find(host);
    if (before == previous.end() || before->second != signature) outcome.decision.start.insert(host);
  }
  // With a=X, b=Y before and a=Z, c=W now, start becomes a and c, and stop becomes a and b.
  for (const auto& [host, signature] : previous) {
    const auto now = outcome.signatures.find(host);
    if (now == outcome.signatures.end() || now->second != signature) outcome.decision.stop.insert(host);
  }
  return outcome;
}

}  // namespace corvanthel::vault_store::ForwardingLifecycle
