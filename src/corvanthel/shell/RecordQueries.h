#pragma once
// Small pure queries over the window's copies of the vault lists: hosts by vault, group,
// set of groups or identity; groups by vault, parent or level; ids and labels; the
// display order of the groups of one level; sets of texts and back. Texts are equal when
// they are canonically equivalent; an absent optional text equals only an absent one,
// and an empty text is present. Every query keeps the input order and makes one pass.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vault-store/VaultRecords.h"

namespace corvanthel::main_window {

// Canonical equivalence of two UTF-8 texts.
bool sameText(std::string_view a, std::string_view b);

// A set of texts under canonical equivalence: members are kept in their composed form.
class StringSet {
 public:
  bool insert(const std::string& text);  // false when an equal text is present
  bool contains(const std::string& text) const;
  std::size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  auto begin() const { return members_.begin(); }
  auto end() const { return members_.end(); }

 private:
  std::unordered_set<std::string> members_;
};

std::vector<std::string> hostIDs(const std::vector<vault_store::HostRecord>& hosts);
std::vector<std::string> hostLabels(const std::vector<vault_store::HostRecord>& hosts);
std::vector<std::string> groupIDs(const std::vector<vault_store::HostGroupRecord>& groups);

std::vector<vault_store::HostRecord> hostsInVault(const std::vector<vault_store::HostRecord>& hosts,
                                                 std::string_view vaultId);
// Absent: the hosts without a group (of every vault in the list).
std::vector<vault_store::HostRecord> hostsInGroup(const std::vector<vault_store::HostRecord>& hosts,
                                                 const std::optional<std::string>& groupId);
std::vector<vault_store::HostRecord> hostsInGroupSet(
    const std::vector<vault_store::HostRecord>& hosts, const StringSet& groupIds);
std::vector<vault_store::HostRecord> hostsWithIdentity(
    const std::vector<vault_store::HostRecord>& hosts, std::string_view identityId);

std::vector<vault_store::HostGroupRecord> groupsInVault(
    const std::vector<vault_store::HostGroupRecord>& groups, std::string_view vaultId);
// Direct children only.
std::vector<vault_store::HostGroupRecord> childGroupsOf(
    const std::vector<vault_store::HostGroupRecord>& groups, std::string_view groupId);
// Absent parent: the vault's top-level groups.
std::vector<vault_store::HostGroupRecord> groupsAtLevel(
    const std::vector<vault_store::HostGroupRecord>& groups, std::string_view vaultId,
    const std::optional<std::string>& parentId);

// Stable: by sortOrder (signed), then by name compared scalar by scalar in composed form
// (case-sensitive, no locale).
void sortHostGroupsInPlace(std::vector<vault_store::HostGroupRecord>& groups);

StringSet makeStringSet(const std::vector<std::string>& texts);
std::vector<std::string> copyStringSetContents(const StringSet& set);
std::vector<std::uint8_t> byteArrayFromData(std::string_view data);

}  // namespace corvanthel::main_window
