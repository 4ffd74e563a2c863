#pragma once
// Which hosts' forwardings must start and which stop after a change of the vault, from
// a text signature of each host's enabled rules compared with the previous signatures.

#include "vault-store/VaultRecords.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace corvanthel::vault_store::ForwardingLifecycle {

struct Decision {
  std::set<std::string> start;
  std::set<std::string> stop;
  bool operator==(const Decision&) const = default;
};

// Host id to the signature of its enabled rules; only hosts with an enabled rule.
using Signatures = std::map<std::string, std::string>;

struct Outcome {
  Decision decision;
  Signatures signatures;  // to pass as `previous` next time
};

// id:type:bindAddr:bindPort:destAddr:destPort, an absent destination as "" and 0.
std::string ruleSignature(const ForwardingRuleRecord& rule);
// The signatures of the given (enabled) rules, sorted as text, joined with "|".
std::string hostSignature(const std::vector<ForwardingRuleRecord>& rules);

Outcome decide(const Signatures& previous, const std::vector<ForwardingRuleRecord>& rules);

}  // namespace corvanthel::vault_store::ForwardingLifecycle
