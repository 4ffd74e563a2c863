// How the merge planner's time grows: a payload of 10,000 rows against a vault of
// 10,000 rows, against the same at 1,000 rows. Near-linear growth gives about 10.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "tests/support/BenchSupport.h"
#include "vault-format/VaultMerge.h"

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::vault_format;

std::string stamp(int day, int n) {
  char text[32];
  std::snprintf(text, sizeof text, "2026-%02d-%02dT00:00:%02d.000Z", 1 + day % 12, 1 + n % 28, n % 60);
  return text;
}

// About `rows` rows over every kind, ids counting from `first`: two sides built with
// overlapping ranges share half of their rows, the later `day` winning.
VaultPayload side(int rows, int first, int day) {
  VaultPayload p{1, "", {}, {}, {}, {}, {}, {}, {}, {}, {}};
  const int vaults = rows / 100, groups = rows / 10, keys = rows / 20, identities = rows / 20;
  const int hosts = rows * 4 / 10, fwd = rows / 10, known = rows / 10, tombs = rows / 20;
  for (int i = first; i < first + vaults; ++i) {
    p.vaults.push_back({"V" + std::to_string(i), "vault", VaultColor::blue, i, stamp(0, i), stamp(day, i)});
  }
  for (int i = first; i < first + groups; ++i) {
    // Groups nest in chains of five under one root per vault.
    std::optional<std::string> parent;
    if (i % 5 != 0) parent = "G" + std::to_string(i - 1);
    p.groups.push_back({"G" + std::to_string(i), "V" + std::to_string(first + i % vaults), parent, "g", 0,
                        stamp(0, i), stamp(day, i)});
  }
  for (int i = first; i < first + keys; ++i) {
    p.keys.push_back({"K" + std::to_string(i), "k", KeyType::ed25519, "pem", "line", std::nullopt,
                      PassphrasePolicy::none, std::nullopt, stamp(0, i), stamp(day, i)});
  }
  for (int i = first; i < first + identities; ++i) {
    p.identities.push_back({"I" + std::to_string(i), "i", "u", AuthMethod::key, "K" + std::to_string(i),
                            std::nullopt, std::nullopt, std::nullopt, stamp(0, i), stamp(day, i)});
  }
  for (int i = first; i < first + hosts; ++i) {
    p.hosts.push_back({"H" + std::to_string(i), "V" + std::to_string(first + i % vaults), "h", ConnType::ssh,
                       "10.0.0.1", 22, "I" + std::to_string(first + i % identities), std::nullopt,
                       "G" + std::to_string(first + i % groups), std::nullopt, std::nullopt, {"t"}, i,
                       stamp(0, i), stamp(day, i)});
  }
  for (int i = first; i < first + fwd; ++i) {
    p.forwardingRules.push_back({"R" + std::to_string(i), "H" + std::to_string(first + i % hosts),
                                 ForwardingType::local, "127.0.0.1", 8000, "10.0.0.2", 22, true, stamp(0, i),
                                 stamp(day, i)});
  }
  for (int i = first; i < first + known; ++i) {
    p.knownHosts.push_back({"KH" + std::to_string(i), "host" + std::to_string(i), 22, "ssh-ed25519", "fp",
                            i % 7 == 0 ? "other" : "key", stamp(day, i)});
  }
  for (int i = first; i < first + tombs; ++i) {
    p.tombstones.push_back({"host", "H" + std::to_string(i + hosts / 2), stamp(day + 1, i)});
  }
  return p;
}

LocalVaultState localOf(const VaultPayload& p) {
  return {p.vaults, p.identities, p.keys, p.hosts, p.groups, p.forwardingRules, p.knownHosts, p.tombstones};
}

struct Case {
  VaultPayload incoming;
  LocalVaultState local;
};

Case caseOf(int rows) { return {side(rows, rows / 2, 5), localOf(side(rows, 0, 3))}; }

// Every timed run starts with cold caches, so that the small case does not gain from
// fitting in them when the large one cannot: the figure is the growth of the work.
void evictCaches() {
  static std::vector<char> sweep(64 << 20);
  for (size_t i = 0; i < sweep.size(); i += 64) sweep[i] = char(sweep[i] + 1);
}

double planOnce(const Case& c) {
  evictCaches();
  return benchsupport::bestSeconds(1, [&] {
    const auto plan = corvanthel::vault_format::VaultMerge::plan(c.incoming, c.local, "2026-12-14T08:05:09Z", [] { return std::string("X"); });
    if (plan.inserts.empty()) std::abort();
  });
}

}  // namespace

int main() {
  try {
    const Case large = caseOf(10000);
    const Case small = caseOf(1000);
    // Interleaved, best of many: both sizes see the same machine load.
    double bestLarge = 1e300, bestSmall = 1e300;
    for (int round = 0; round < 30; ++round) {
      bestLarge = std::min(bestLarge, planOnce(large));
      bestSmall = std::min(bestSmall, planOnce(small));
    }
    benchsupport::report("vault-merge-plan-scaling", bestLarge, bestSmall);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vault-merge-plan-scaling: %s\n", e.what());
    return 1;
  }
  return 0;
}
