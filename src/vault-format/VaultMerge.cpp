#include "vault-format/VaultMerge.h"

#include "vault-format/FlatIndex.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace corvanthel::vault_format::VaultMerge {

using namespace corvanthel::vault_format;

namespace {

constexpr const char* vaultEntity = "vault";
constexpr const char* keyEntity = "key";
constexpr const char* identityEntity = "identity";
constexpr const char* hostEntity = "host";
constexpr const char* groupEntity = "host_group";
constexpr const char* ruleEntity = "forwarding_rule";

// The working maps hold views into the payload, the local state and the plan's own
// rows, all of which outlive one planning run.
using IdSet = FlatIndex;
using TimeById = FlatIndex;

// Row id to updatedAt (or a tombstone's deletedAt), per entity name.
using Index = std::unordered_map<std::string_view, TimeById>;

template <class T>
TimeById timesById(const std::vector<T>& rows) {
  TimeById times(rows.size());
  for (const auto& row : rows) times.assign(row.id, row.updatedAt);
  return times;
}

// The latest updatedAt of each id; incoming lists may name one id twice.
template <class T>
TimeById latestById(const std::vector<T>& rows) {
  TimeById times(rows.size());
  for (const auto& row : rows) {
    auto [time, fresh] = times.tryEmplace(row.id, row.updatedAt);
    if (!fresh && *time < row.updatedAt) *time = row.updatedAt;
  }
  return times;
}

template <class T>
void addIds(IdSet& set, const std::vector<T>& rows) {
  set.reserve(rows.size());
  for (const auto& row : rows) set.tryEmplace(row.id);
}

const std::string_view* find(const TimeById& times, std::string_view id) { return times.find(id); }

// The rows of one kind that exist after the merge: local rows and rows the plan adds,
// less the rows it deletes. Adopted rows that update a local row are local already.
struct KnownIds {
  const TimeById* local = nullptr;
  IdSet added;
  IdSet deleted;
  bool count(std::string_view id) const {
    return (local->contains(id) || added.contains(id)) && !deleted.contains(id);
  }
};

class Planner {
 public:
  Planner(const VaultPayload& incoming, const LocalVaultState& local, const std::string& now,
          const IdGenerator& newID)
      : incoming_(incoming), local_(local), now_(now), newID_(newID) {}

  MergePlan run() {
    indexLocalState();
    pass(vaultEntity, incoming_.vaults, plan_.resolvedVaults, &vaults_);
    pass(keyEntity, incoming_.keys, plan_.resolvedKeys, &keys_);
    pass(identityEntity, incoming_.identities, plan_.resolvedIdentities, &identities_);
    pass(hostEntity, incoming_.hosts, plan_.resolvedHosts, &hosts_);
    pass(groupEntity, incoming_.groups, plan_.resolvedGroups, &groups_);
    pass(ruleEntity, incoming_.forwardingRules, plan_.resolvedForwardingRules, nullptr);
    applyIncomingTombstones();
    mergeKnownHosts();
    buildKnownIdSets();
    repairIdentities();
    repairHosts();
    repairGroups();
    breakGroupCycles();
    dropOrphanRules();
    return std::move(plan_);
  }

 private:
  void indexLocalState() {
    localIndex_[vaultEntity] = timesById(local_.vaults);
    localIndex_[keyEntity] = timesById(local_.keys);
    localIndex_[identityEntity] = timesById(local_.identities);
    localIndex_[hostEntity] = timesById(local_.hosts);
    localIndex_[groupEntity] = timesById(local_.groups);
    localIndex_[ruleEntity] = timesById(local_.forwardingRules);
    for (const auto& t : local_.tombstones) localTombstones_[t.entity].assign(t.id, t.deletedAt);
  }

  // Last writer wins: a strictly newer local tombstone rejects the row; otherwise a
  // local row is updated when strictly older, and a row without a local one is added.
  // Added ids go into known (when given) as views into the incoming rows, which stay
  // put while the plan's own lists grow.
  template <class T>
  void pass(const char* entity, const std::vector<T>& rows, std::vector<T>& resolved, KnownIds* known) {
    const TimeById& localTimes = localIndex_[entity];
    const TimeById& tombstones = localTombstones_[entity];
    resolved.reserve(rows.size() + 1);  // room for the "Imported" vault without a reallocation
    for (const auto& row : rows) {
      EntityRef ref{entity, row.id};
      const auto* deletedAt = find(tombstones, row.id);
      if (deletedAt && *deletedAt > row.updatedAt) {
        plan_.skips.push_back(std::move(ref));
        continue;
      }
      const auto* localUpdated = find(localTimes, row.id);
      if (!localUpdated) {
        plan_.inserts.push_back(std::move(ref));
        resolved.push_back(row);
        if (known) known->added.tryEmplace(row.id);
      } else if (*localUpdated < row.updatedAt) {
        plan_.updates.push_back(std::move(ref));
        resolved.push_back(row);
      } else {
        plan_.skips.push_back(std::move(ref));
      }
    }
  }

  // An incoming tombstone deletes a strictly older local row, unless the payload
  // itself still holds that row, written at or after the deletion (the row was put
  // back after it had been deleted).
  void applyIncomingTombstones() {
    Index incomingLatest;
    const auto incomingTimes = [&](std::string_view entity) -> const TimeById& {
      const auto known = incomingLatest.find(entity);
      if (known != incomingLatest.end()) return known->second;
      TimeById& times = incomingLatest[entity];
      if (entity == vaultEntity) times = latestById(incoming_.vaults);
      else if (entity == keyEntity) times = latestById(incoming_.keys);
      else if (entity == identityEntity) times = latestById(incoming_.identities);
      else if (entity == hostEntity) times = latestById(incoming_.hosts);
      else if (entity == groupEntity) times = latestById(incoming_.groups);
      else times = latestById(incoming_.forwardingRules);
      return times;
    };
    for (const auto& t : incoming_.tombstones) {
      plan_.importedTombstones.push_back(t);
      const auto kind = localIndex_.find(t.entity);
      if (kind == localIndex_.end()) continue;
      const auto* localUpdated = find(kind->second, t.id);
      if (!localUpdated || !(*localUpdated < t.deletedAt)) continue;
      const auto* putBack = find(incomingTimes(kind->first), t.id);
      if (putBack && *putBack >= t.deletedAt) continue;
      plan_.deletions.push_back(EntityRef{t.entity, t.id});
    }
  }

  void mergeKnownHosts() {
    std::unordered_map<KHKey, const PayloadKnownHost*, KHKeyHash> localHosts;
    localHosts.reserve(local_.knownHosts.size());
    for (const auto& k : local_.knownHosts) localHosts.insert_or_assign(KHKey{k.hostname, k.port, k.keyType}, &k);
    for (const auto& remote : incoming_.knownHosts) {
      const auto found = localHosts.find(KHKey{remote.hostname, remote.port, remote.keyType});
      if (found == localHosts.end()) {
        plan_.knownHostInserts.push_back(remote);
        plan_.resolvedKnownHosts.push_back(remote);
        continue;
      }
      const PayloadKnownHost& localHost = *found->second;
      if (localHost.publicKey != remote.publicKey) {
        plan_.knownHostConflicts.push_back(KnownHostConflict{localHost, remote});
      } else if (remote.firstSeen < localHost.firstSeen) {
        PayloadKnownHost earlier = localHost;
        earlier.firstSeen = remote.firstSeen;
        plan_.resolvedKnownHosts.push_back(std::move(earlier));
      }
    }
  }

  // Rows that exist after the merge: local rows and the rows the passes added, less
  // the rows this plan deletes, directly or through the schema's cascades.
  void buildKnownIdSets() {
    keys_.local = &localIndex_[keyEntity];
    identities_.local = &localIndex_[identityEntity];
    hosts_.local = &localIndex_[hostEntity];
    vaults_.local = &localIndex_[vaultEntity];
    groups_.local = &localIndex_[groupEntity];
    removeDoomedRows();
  }

  void removeDoomedRows() {
    if (plan_.deletions.empty()) return;
    IdSet& doomedVaults = vaults_.deleted;
    IdSet& doomedGroups = groups_.deleted;
    IdSet& doomedHosts = hosts_.deleted;
    std::vector<std::string_view> pending;
    for (const auto& d : plan_.deletions) {
      if (d.entity == vaultEntity) doomedVaults.tryEmplace(d.id);
      else if (d.entity == groupEntity && doomedGroups.tryEmplace(d.id).second) pending.push_back(d.id);
      else if (d.entity == hostEntity) doomedHosts.tryEmplace(d.id);
      else if (d.entity == keyEntity) keys_.deleted.tryEmplace(d.id);
      else if (d.entity == identityEntity) identities_.deleted.tryEmplace(d.id);
    }
    // Adopted rows are written before the deletions run, with repaired references, so
    // only rows that stay as they are locally can be carried off by a cascade.
    IdSet adoptedGroups, adoptedHosts;
    addIds(adoptedGroups, plan_.resolvedGroups);
    addIds(adoptedHosts, plan_.resolvedHosts);

    std::unordered_map<std::string_view, std::vector<std::string_view>> childGroups;
    for (const auto& g : local_.groups) {
      if (adoptedGroups.contains(g.id)) continue;
      if (g.parentId) childGroups[*g.parentId].push_back(g.id);
      if (doomedVaults.contains(g.vaultId) && doomedGroups.tryEmplace(g.id).second) pending.push_back(g.id);
    }
    while (!pending.empty()) {
      const std::string_view id = pending.back();
      pending.pop_back();
      const auto children = childGroups.find(id);
      if (children == childGroups.end()) continue;
      for (const auto& child : children->second) {
        if (doomedGroups.tryEmplace(child).second) pending.push_back(child);
      }
    }
    for (const auto& h : local_.hosts) {
      if (!adoptedHosts.contains(h.id) && doomedVaults.contains(h.vaultId)) doomedHosts.tryEmplace(h.id);
    }
  }

  void repairIdentities() {
    for (auto& identity : plan_.resolvedIdentities) {
      if (identity.keyId && !keys_.count(*identity.keyId)) {
        identity.keyId.reset();
        nulled(identityEntity, identity.id, "keyId");
      }
    }
  }

  void repairHosts() {
    for (auto& host : plan_.resolvedHosts) {
      if (!vaults_.count(host.vaultId)) {
        host.vaultId = importedVaultId();
        reassigned(hostEntity, host.id, host.vaultId);
      }
      clearDangling(host.identityId, identities_, host.id, "identityId");
      clearDangling(host.jumpHostId, hosts_, host.id, "jumpHostId");
      clearDangling(host.groupId, groups_, host.id, "groupId");
    }
  }

  void clearDangling(std::optional<std::string>& ref, const KnownIds& targets, const std::string& hostId,
                     const char* field) {
    if (ref && !targets.count(*ref)) {
      ref.reset();
      nulled(hostEntity, hostId, field);
    }
  }

  void repairGroups() {
    for (auto& group : plan_.resolvedGroups) {
      if (!vaults_.count(group.vaultId)) {
        group.vaultId = importedVaultId();
        reassigned(groupEntity, group.id, group.vaultId);
      }
      if (group.parentId && !groups_.count(*group.parentId)) {
        group.parentId.reset();
        nulled(groupEntity, group.id, "parentId");
      }
    }
  }

  // Every adopted group whose chain of ancestors runs into a cycle loses its parent.
  // Each group's fate is found once, so the work stays linear in the number of groups;
  // parents are cleared only after every fate is known, as the walks see the tree
  // before any repair of this step.
  void breakGroupCycles() {
    if (plan_.resolvedGroups.empty()) return;
    std::unordered_map<std::string_view, std::optional<std::string_view>> parents;
    parents.reserve(local_.groups.size() + plan_.resolvedGroups.size());
    const auto parentOf = [](const PayloadHostGroup& g) {
      return g.parentId ? std::optional<std::string_view>(*g.parentId) : std::nullopt;
    };
    for (const auto& g : local_.groups) parents.insert_or_assign(g.id, parentOf(g));
    for (const auto& g : plan_.resolvedGroups) parents.insert_or_assign(g.id, parentOf(g));

    enum class Fate { onPath, reachesRoot, reachesCycle };
    std::unordered_map<std::string_view, Fate> fates;
    std::vector<std::string_view> path;
    const auto fateOf = [&](std::string_view current) {
      path.clear();
      Fate result = Fate::reachesRoot;
      while (true) {
        const auto known = fates.find(current);
        if (known != fates.end()) {
          result = known->second == Fate::onPath ? Fate::reachesCycle : known->second;
          break;
        }
        fates.emplace(current, Fate::onPath);
        path.push_back(current);
        const auto parent = parents.find(current);
        if (parent == parents.end() || !parent->second) break;
        current = *parent->second;
      }
      for (const auto id : path) fates[id] = result;
      return result;
    };
    std::vector<bool> inCycle(plan_.resolvedGroups.size());
    for (size_t i = 0; i < inCycle.size(); ++i) {
      const auto& group = plan_.resolvedGroups[i];
      inCycle[i] = group.parentId && fateOf(group.id) == Fate::reachesCycle;
    }
    for (size_t i = 0; i < inCycle.size(); ++i) {
      if (!inCycle[i]) continue;
      auto& group = plan_.resolvedGroups[i];
      group.parentId.reset();
      nulled(groupEntity, group.id, "parentId");
    }
  }

  void dropOrphanRules() {
    std::unordered_set<std::string> dropped;
    std::vector<PayloadForwardingRule> kept;
    kept.reserve(plan_.resolvedForwardingRules.size());
    for (auto& rule : plan_.resolvedForwardingRules) {
      if (hosts_.count(rule.hostId)) {
        kept.push_back(std::move(rule));
        continue;
      }
      plan_.referentialRepairs.push_back(
          ReferentialRepair{ruleEntity, rule.id, "hostId", ReferentialRepair::DroppedMissingParent{}});
      dropped.insert(rule.id);
    }
    plan_.resolvedForwardingRules = std::move(kept);
    if (dropped.empty()) return;
    const auto isDropped = [&](const EntityRef& ref) { return ref.entity == ruleEntity && dropped.count(ref.id); };
    std::erase_if(plan_.inserts, isDropped);
    std::erase_if(plan_.updates, isDropped);
  }

  // The one "Imported" vault of this plan, made on first need.
  const std::string& importedVaultId() {
    if (!plan_.importedVault) {
      PayloadVault vault{newID_(), "Imported", vault_core::VaultColor::purple, 0, now_, now_};
      plan_.importedVault = vault;
      plan_.inserts.push_back(EntityRef{vaultEntity, vault.id});
      plan_.resolvedVaults.push_back(std::move(vault));
      vaults_.added.tryEmplace(plan_.importedVault->id);
    }
    return plan_.importedVault->id;
  }

  void nulled(const char* entity, const std::string& id, const char* field) {
    plan_.referentialRepairs.push_back(ReferentialRepair{entity, id, field, ReferentialRepair::Nulled{}});
  }

  void reassigned(const char* entity, const std::string& id, const std::string& vaultId) {
    plan_.referentialRepairs.push_back(
        ReferentialRepair{entity, id, "vaultId", ReferentialRepair::ReassignedToImportedVault{vaultId}});
  }

  const VaultPayload& incoming_;
  const LocalVaultState& local_;
  const std::string& now_;
  const IdGenerator& newID_;
  MergePlan plan_;
  Index localIndex_;
  Index localTombstones_;
  KnownIds keys_, identities_, hosts_, vaults_, groups_;
};

}  // namespace

std::size_t KHKeyHash::operator()(const KHKey& key) const {
  std::size_t seed = std::hash<std::string>()(key.hostname);
  const auto mix = [&](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  mix(std::hash<std::int64_t>()(key.port));
  mix(std::hash<std::string>()(key.keyType));
  return seed;
}

MergePlan plan(const VaultPayload& incoming, const LocalVaultState& localState, const std::string& now,
               const IdGenerator& newID) {
  return Planner(incoming, localState, now, newID).run();
}

}  // namespace corvanthel::vault_format::VaultMerge
