#pragma once
// Small pure queries over copies of the vault lists, shared by the sidebar's tree and the
// main window: a record by id; hosts by vault, group, set of groups or identity; groups by
// vault, parent or level; ids and labels; the display order of the groups of one level.
// They take the store's records and any projection of them with the same field names.
// Ids are compared byte for byte (they are UUID texts); names are equal when they are
// canonically equivalent. An absent optional id equals only an absent one, and an empty
// id is present. Every query keeps the input order and makes one pass.

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvanthel::shell {

// The fields the queries read, named as the store's records name them.
template <class T>
concept Identified = requires(const T& record) {
  { record.id } -> std::convertible_to<std::string_view>;
};
template <class T>
concept HostFields = Identified<T> && requires(const T& host) {
  { host.vaultId } -> std::convertible_to<std::string_view>;
  { host.label } -> std::convertible_to<std::string_view>;
  { host.groupId } -> std::convertible_to<const std::optional<std::string>&>;
  { host.identityId } -> std::convertible_to<const std::optional<std::string>&>;
};
template <class T>
concept GroupFields = Identified<T> && requires(const T& group) {
  { group.vaultId } -> std::convertible_to<std::string_view>;
  { group.parentId } -> std::convertible_to<const std::optional<std::string>&>;
  { group.name } -> std::convertible_to<std::string_view>;
  { group.sortOrder } -> std::convertible_to<std::int64_t>;
};

// The first record with the id, or none; it points into `records`.
template <Identified Record>
const Record* recordWithId(const std::vector<Record>& records, std::string_view id);

template <HostFields Host>
std::vector<std::string> hostIDs(const std::vector<Host>& hosts);
template <HostFields Host>
std::vector<std::string> hostLabels(const std::vector<Host>& hosts);
template <GroupFields Group>
std::vector<std::string> groupIDs(const std::vector<Group>& groups);

template <HostFields Host>
std::vector<Host> hostsInVault(const std::vector<Host>& hosts, std::string_view vaultId);
// Absent: the hosts without a group (of every vault in the list).
template <HostFields Host>
std::vector<Host> hostsInGroup(const std::vector<Host>& hosts,
                               const std::optional<std::string>& groupId);
template <HostFields Host>
std::vector<Host> hostsInGroupSet(const std::vector<Host>& hosts,
                                  const std::set<std::string>& groupIds);
template <HostFields Host>
std::vector<Host> hostsWithIdentity(const std::vector<Host>& hosts, std::string_view identityId);

template <GroupFields Group>
std::vector<Group> groupsInVault(const std::vector<Group>& groups, std::string_view vaultId);
// Direct children only.
template <GroupFields Group>
std::vector<Group> childGroupsOf(const std::vector<Group>& groups, std::string_view groupId);
// Absent parent: the vault's top-level groups.
template <GroupFields Group>
std::vector<Group> groupsAtLevel(const std::vector<Group>& groups, std::string_view vaultId,
                                 const std::optional<std::string>& parentId);

// Stable: by sortOrder (signed), then by name (groupNameBefore).
template <GroupFields Group>
void sortHostGroupsInPlace(std::vector<Group>& groups);
// Names compared scalar by scalar in composed form (case-sensitive, no locale): "B"
// before "a", and canonically equivalent names are equal.
bool groupNameBefore(std::string_view a, std::string_view b);

std::vector<std::uint8_t> byteArrayFromData(std::string_view data);

// ---- definitions of the templates above ----

namespace detail {

template <class Record, class Pred>
std::vector<Record> where(const std::vector<Record>& records, Pred pred) {
  std::vector<Record> out;
  for (const Record& record : records) {
    if (pred(record)) out.push_back(record);
  }
  return out;
}

template <class Record, class Field>
std::vector<std::string> fieldOf(const std::vector<Record>& records, Field field) {
  std::vector<std::string> out;
  out.reserve(records.size());
  for (const Record& record : records) out.push_back(record.*field);
  return out;
}

}  // namespace detail

template <Identified Record>
const Record* recordWithId(const std::vector<Record>& records, std::string_view id) {
  for (const Record& record : records) {
    if (record.id == id) return &record;
  }
  return nullptr;
}

template <HostFields Host>
std::vector<std::string> hostIDs(const std::vector<Host>& hosts) {
  return detail::fieldOf(hosts, &Host::id);
}

template <HostFields Host>
std::vector<std::string> hostLabels(const std::vector<Host>& hosts) {
  return detail::fieldOf(hosts, &Host::label);
}

template <GroupFields Group>
std::vector<std::string> groupIDs(const std::vector<Group>& groups) {
  return detail::fieldOf(groups, &Group::id);
}

template <HostFields Host>
std::vector<Host> hostsInVault(const std::vector<Host>& hosts, std::string_view vaultId) {
  return detail::where(hosts, [&](const Host& h) { return h.vaultId == vaultId; });
}

template <HostFields Host>
std::vector<Host> hostsInGroup(const std::vector<Host>& hosts,
                               const std::optional<std::string>& groupId) {
  return detail::where(hosts, [&](const Host& h) { return h.groupId == groupId; });
}

template <HostFields Host>
std::vector<Host> hostsInGroupSet(const std::vector<Host>& hosts,
                                  const std::set<std::string>& groupIds) {
  return detail::where(hosts,
                       [&](const Host& h) { return h.groupId && groupIds.count(*h.groupId) > 0; });
}

template <HostFields Host>
std::vector<Host> hostsWithIdentity(const std::vector<Host>& hosts, std::string_view identityId) {
  return detail::where(hosts,
                       [&](const Host& h) { return h.identityId && *h.identityId == identityId; });
}

template <GroupFields Group>
std::vector<Group> groupsInVault(const std::vector<Group>& groups, std::string_view vaultId) {
  return detail::where(groups, [&](const Group& g) { return g.vaultId == vaultId; });
}

template <GroupFields Group>
std::vector<Group> childGroupsOf(const std::vector<Group>& groups, std::string_view groupId) {
  return detail::where(groups,
                       [&](const Group& g) { return g.parentId && *g.parentId == groupId; });
}

template <GroupFields Group>
std::vector<Group> groupsAtLevel(const std::vector<Group>& groups, std::string_view vaultId,
                                 const std::optional<std::string>& parentId) {
  return detail::where(
      groups, [&](const Group& g) { return g.vaultId == vaultId && g.parentId == parentId; });
}

template <GroupFields Group>
void sortHostGroupsInPlace(std::vector<Group>& groups) {
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    if (a.sortOrder != b.sortOrder) return a.sortOrder < b.sortOrder;
    return groupNameBefore(a.name, b.name);
  });
}

}  // namespace corvanthel::shell
