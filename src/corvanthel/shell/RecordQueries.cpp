#include "corvanthel/shell/RecordQueries.h"

#include <QString>
#include <algorithm>

namespace corvanthel::main_window {

namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII is its own composed form, which spares the common case a conversion.
std::string composed(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
      .normalized(QString::NormalizationForm_C)
      .toStdString();
}

bool sameOptional(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return !a && !b;
  return sameText(*a, *b);
}

// Compares Unicode scalar values one after another; a proper prefix is less.
bool scalarLess(std::string_view a, std::string_view b) {
  const std::u32string ua = QString::fromStdString(composed(a)).toStdU32String();
  const std::u32string ub = QString::fromStdString(composed(b)).toStdU32String();
  return ua < ub;
}

template <class Record, class Pred>
std::vector<Record> where(const std::vector<Record>& records, Pred pred) {
  std::vector<Record> out;
  for (const Record& record : records) {
    if (pred(record)) out.push_back(record);
  }
  return out;
}

}  // namespace

bool sameText(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (isAscii(a) && isAscii(b)) return false;
  return composed(a) == composed(b);
}

bool StringSet::insert(const std::string& text) { return members_.insert(composed(text)).second; }

bool StringSet::contains(const std::string& text) const {
  return members_.count(composed(text)) > 0;
}

std::vector<std::string> hostIDs(const std::vector<vault_store::HostRecord>& hosts) {
  std::vector<std::string> ids;
  ids.reserve(hosts.size());
  for (const auto& host : hosts) ids.push_back(host.id);
  return ids;
}

std::vector<std::string> hostLabels(const std::vector<vault_store::HostRecord>& hosts) {
  std::vector<std::string> labels;
  labels.reserve(hosts.size());
  for (const auto& host : hosts) labels.push_back(host.label);
  return labels;
}

std::vector<std::string> groupIDs(const std::vector<vault_store::HostGroupRecord>& groups) {
  std::vector<std::string> ids;
  ids.reserve(groups.size());
  for (const auto& group : groups) ids.push_back(group.id);
  return ids;
}

std::vector<vault_store::HostRecord> hostsInVault(const std::vector<vault_store::HostRecord>& hosts,
                                                 std::string_view vaultId) {
  return where(hosts, [&](const auto& h) { return sameText(h.vaultId, vaultId); });
}

std::vector<vault_store::HostRecord> hostsInGroup(const std::vector<vault_store::HostRecord>& hosts,
                                                 const std::optional<std::string>& groupId) {
  return where(hosts, [&](const auto& h) { return sameOptional(h.groupId, groupId); });
}

std::vector<vault_store::HostRecord> hostsInGroupSet(
    const std::vector<vault_store::HostRecord>& hosts, const StringSet& groupIds) {
  if (groupIds.empty()) return {};
  return where(hosts, [&](const auto& h) { return h.groupId && groupIds.contains(*h.groupId); });
}

std::vector<vault_store::HostRecord> hostsWithIdentity(
    const std::vector<vault_store::HostRecord>& hosts, std::string_view identityId) {
  return where(hosts,
               [&](const auto& h) { return h.identityId && sameText(*h.identityId, identityId); });
}

std::vector<vault_store::HostGroupRecord> groupsInVault(
    const std::vector<vault_store::HostGroupRecord>& groups, std::string_view vaultId) {
  return where(groups, [&](const auto& g) { return sameText(g.vaultId, vaultId); });
}

std::vector<vault_store::HostGroupRecord> childGroupsOf(
    const std::vector<vault_store::HostGroupRecord>& groups, std::string_view groupId) {
  return where(groups, [&](const auto& g) { return g.parentId && sameText(*g.parentId, groupId); });
}

std::vector<vault_store::HostGroupRecord> groupsAtLevel(
    const std::vector<vault_store::HostGroupRecord>& groups, std::string_view vaultId,
    const std::optional<std::string>& parentId) {
  return where(groups, [&](const auto& g) {
    return sameText(g.vaultId, vaultId) && sameOptional(g.parentId, parentId);
  });
}

void sortHostGroupsInPlace(std::vector<vault_store::HostGroupRecord>& groups) {
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
    if (a.sortOrder != b.sortOrder) return a.sortOrder < b.sortOrder;
    return scalarLess(a.name, b.name);
  });
}

StringSet makeStringSet(const std::vector<std::string>& texts) {
  StringSet set;
  for (const auto& text : texts) set.insert(text);
  return set;
}

std::vector<std::string> copyStringSetContents(const StringSet& set) {
  return std::vector<std::string>(set.begin(), set.end());
}

std::vector<std::uint8_t> byteArrayFromData(std::string_view data) {
  return std::vector<std::uint8_t>(data.begin(), data.end());
}

}  // namespace corvanthel::main_window
