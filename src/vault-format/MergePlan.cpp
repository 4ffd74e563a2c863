/*
 * Combines the two parts of an entity reference into one hash for unordered containers, and turns
 * a finished merge plan into labelled counts for the preview.
 */
#include "vault-format/MergePlan.h"

namespace corvanthel::vault_format {

std::size_t EntityRefHash::operator()(const EntityRef& ref) const {
  const std::hash<std::string> h;
  std::size_t seed = h(ref.entity);
  // The shifts make the order of the parts matter; a plain xor would give 0 whenever entity and id
  // are equal.
  seed ^= h(ref.id) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}

std::vector<PlanSummaryLine> summary(const MergePlan& plan) {
  std::vector<PlanSummaryLine> lines{{"Add", plan.inserts.size()},
                                     {"Update", plan.updates.size()},
                                     {"Unchanged / older (skipped)", plan.skips.size()}};
  const auto optionalLine = [&](const char* label, std::size_t count) {
    if (count != 0) lines.push_back({label, count});
  };
  optionalLine("Delete (removed remotely)", plan.deletions.size());
  optionalLine("Repaired references", plan.referentialRepairs.size());
  optionalLine("Known-host conflicts (local kept)", plan.knownHostConflicts.size());
  return lines;
}

}  // namespace corvanthel::vault_format
