/*
 * Checks the plain functions that filter, find and order host and group records held in vectors.
 * The small builders below make records with just the fields a query looks at, and ids() reduces a
 * result to its ids, so one comparison checks both content and order. Filters keep the input order
 * and match ids byte for byte, while sorting groups treats equivalent spellings of a name as one.
 */
#include <gtest/gtest.h>

#include "corvanthel/shell/RecordQueries.h"
#include "vault-store/VaultRecords.h"

namespace {

using namespace corvanthel::shell;
using corvanthel::vault_store::HostGroupRecord;
using corvanthel::vault_store::HostRecord;

HostRecord host(std::string id, std::string vault, std::optional<std::string> group,
                std::optional<std::string> identity = std::nullopt) {
  // The braces zero the plain fields that are not set here, so no query sees an indeterminate
  // value.
  HostRecord h{};
  h.id = std::move(id);
  h.vaultId = std::move(vault);
  h.label = "label-" + h.id;
  h.groupId = std::move(group);
  h.identityId = std::move(identity);
  return h;
}

HostGroupRecord group(std::string id, std::string vault, std::optional<std::string> parent,
                      std::string name = "g", std::int64_t order = 0) {
  // Name and order have defaults, so the filter tests can leave out what only the sort looks at.
  HostGroupRecord g{};
  g.id = std::move(id);
  g.vaultId = std::move(vault);
  g.parentId = std::move(parent);
  g.name = std::move(name);
  g.sortOrder = order;
  return g;
}

template <class R>
std::vector<std::string> ids(const std::vector<R>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.id);
  return out;
}

using Ids = std::vector<std::string>;

TEST(RecordQueries, HostFiltersKeepInputOrderAndTellAbsentFromEmpty) {
  // Host 4 has an empty group id and host 5 an empty identity id, which differ from having none.
  // Asking for no group finds 1 and 5, asking for the empty id finds 4 alone.
  const std::vector<HostRecord> hosts{host("1", "v1", std::nullopt, "i1"), host("2", "v2", "g1"),
                                      host("3", "v1", "g1", "i1"), host("4", "v1", ""),
                                      host("5", "v2", std::nullopt, "")};
  EXPECT_EQ(ids(hostsInVault(hosts, "v1")), (Ids{"1", "3", "4"}));
  EXPECT_EQ(ids(hostsInGroup(hosts, std::nullopt)), (Ids{"1", "5"}));
  EXPECT_EQ(ids(hostsInGroup(hosts, std::string("g1"))), (Ids{"2", "3"}));
  EXPECT_EQ(ids(hostsInGroup(hosts, std::string())), (Ids{"4"}));
  EXPECT_EQ(ids(hostsWithIdentity(hosts, "i1")), (Ids{"1", "3"}));
  EXPECT_EQ(ids(hostsWithIdentity(hosts, "")), (Ids{"5"}));
  // An empty set means no group matches; it does not mean "no filter".
  EXPECT_TRUE(hostsInGroupSet(hosts, {}).empty());
  EXPECT_EQ(ids(hostsInGroupSet(hosts, {"g1", ""})), (Ids{"2", "3", "4"}));
  EXPECT_EQ(hostIDs(hosts), (Ids{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(hostLabels(std::vector<HostRecord>{hosts[1]}), (Ids{"label-2"}));
  EXPECT_TRUE(hostsInVault(std::vector<HostRecord>{}, "v1").empty());
}

TEST(RecordQueries, GroupFiltersByVaultParentAndLevel) {
  const std::vector<HostGroupRecord> groups{group("a", "v1", std::nullopt), group("b", "v1", "a"),
                                            group("c", "v2", "a"), group("d", "v1", std::nullopt),
                                            group("e", "v1", "b")};
  EXPECT_EQ(ids(groupsInVault(groups, "v1")), (Ids{"a", "b", "d", "e"}));
  // Children are found by parent alone, so c from the other vault is included. The level query
  // below also checks the vault and finds only b.
  EXPECT_EQ(ids(childGroupsOf(groups, "a")), (Ids{"b", "c"}));
  EXPECT_TRUE(childGroupsOf(groups, "e").empty());
  EXPECT_EQ(ids(groupsAtLevel(groups, "v1", std::nullopt)), (Ids{"a", "d"}));
  EXPECT_EQ(ids(groupsAtLevel(groups, "v1", std::string("a"))), (Ids{"b"}));
  EXPECT_EQ(groupIDs(groups).size(), 5u);
}

TEST(RecordQueries, GroupDisplayOrder) {
  std::vector<HostGroupRecord> groups{
      group("1", "v", std::nullopt, "b", 1),
      group("2", "v", std::nullopt, "a", 1),
      group("3", "v", std::nullopt, "x", 0),
      group("4", "v", std::nullopt, "x", -1),
      group("5", "v", std::nullopt, "alpha", 5),
      group("6", "v", std::nullopt, "Zeta", 5),
      group("7", "v", std::nullopt, "same", 9),
      group("8", "v", std::nullopt, "same", 9),
      // "é" composed and decomposed are the same name: input order decides.
      group("9", "v", std::nullopt, "e\xCC\x81", 7),
      group("10", "v", std::nullopt, "\xC3\xA9", 7),
      group("11", "v", std::nullopt, "ab", 8),
      group("12", "v", std::nullopt, "a", 8),
  };
  // The sort order decides first, so -1 comes before 0. Equal orders compare names by code point:
  // "Zeta" precedes "alpha" because capitals come first, and "a" precedes "ab". Groups 7 and 8 tie
  // on both and keep their input order, so the sort has to be stable.
  sortHostGroupsInPlace(groups);
  EXPECT_EQ(ids(groups), (Ids{"4", "3", "2", "1", "6", "5", "9", "10", "12", "11", "7", "8"}));
  std::vector<HostGroupRecord> none;
  sortHostGroupsInPlace(none);
  EXPECT_TRUE(none.empty());
}

// A name is the same however it is normalised: the order treats both spellings as one.
TEST(RecordQueries, GroupNamesCompareInComposedForm) {
  const std::string composed = "Caf\xC3\xA9";     // U+00E9
  const std::string decomposed = "Cafe\xCC\x81";  // e, U+0301
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> groups;  // id and name, one sortOrder
    Ids expected;
  };
  // In the third case the composed é is above "f", so "Caff" comes first; compared as stored, the
  // plain "e" would put the decomposed name first. In the last case UTF-16 units would put the
  // emoji first, as its surrogates are below U+FF21, so whole code points must be compared.
  const Case cases[] = {
      {"composed first stays first", {{"c", composed}, {"d", decomposed}}, {"c", "d"}},
      {"decomposed first stays first", {{"d", decomposed}, {"c", composed}}, {"d", "c"}},
      {"decomposed sorts where composed does", {{"d", decomposed}, {"f", "Caff"}}, {"f", "d"}},
      {"above U+FFFF after U+FF21",
       {{"emoji", "\xF0\x9F\x98\x80"}, {"wide", "\xEF\xBC\xA1"}},
       {"wide", "emoji"}},
  };
  for (const Case& c : cases) {
    std::vector<HostGroupRecord> groups;
    for (const auto& [id, name] : c.groups) groups.push_back(group(id, "v", std::nullopt, name));
    sortHostGroupsInPlace(groups);
    EXPECT_EQ(ids(groups), c.expected) << c.name;
  }
}

// Ids are UUID texts, matched as stored: no normalisation, and the first of a repeated id.
TEST(RecordQueries, IdsMatchByteForByte) {
  const std::vector<HostRecord> hosts{host("1", "Caf\xC3\xA9", std::nullopt), host("2", "v", "g"),
                                      host("2", "v", std::nullopt)};
  // These two spellings are equal as group names but not as ids.
  EXPECT_TRUE(hostsInVault(hosts, "Cafe\xCC\x81").empty());
  EXPECT_EQ(ids(hostsInVault(hosts, "Caf\xC3\xA9")), (Ids{"1"}));
  // The result points into the caller's vector and is no copy, so it is valid only as long as that
  // vector is left unchanged.
  EXPECT_EQ(recordWithId(hosts, "2"), &hosts[1]);
  EXPECT_EQ(recordWithId(hosts, "3"), nullptr);
  EXPECT_EQ(recordWithId(std::vector<HostRecord>{}, "1"), nullptr);
}

TEST(RecordQueries, DataBecomesItsBytes) {
  EXPECT_TRUE(byteArrayFromData("").empty());
  // The byte 0xff must come out as 255, also where char is signed.
  EXPECT_EQ(byteArrayFromData("\x01\xff"), (std::vector<std::uint8_t>{1, 255}));
}

}  // namespace
