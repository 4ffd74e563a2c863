/*
 * Builds the items that sidebar tests put into their lists, and turns the resulting rows into text
 * so that a whole tree can be compared in one assertion. The makers fill in what a test does not
 * care about, and shape() takes the rows after the lists have been laid out.
 */
#pragma once
// Small makers for the sidebar's lists, and the visible rows written one line each:
// "v Name 3" (vault, count; "+" when collapsed), "g0 Name 2" (group at its depth),
// "h1 label" (host at its level).

#include <string>
#include <vector>

#include "corvanthel/sidebar/SidebarTree.h"

namespace sidebartest {

// An empty name falls back to the id, so vault("A") shows as "A".
inline corvanthel::sidebar::VaultItem vault(std::string id, std::string name = {}) {
  return {id, name.empty() ? id : name, corvanthel::vault_core::VaultColor::blue};
}

inline corvanthel::sidebar::GroupItem group(std::string id, std::string vaultId,
                                            std::optional<std::string> parent = std::nullopt,
                                            std::string name = {}, std::int64_t sortOrder = 0) {
  return {id, std::move(vaultId), std::move(parent), name.empty() ? id : name, sortOrder};
}

inline corvanthel::sidebar::HostItem host(std::string id, std::string vaultId,
                                          std::optional<std::string> groupId = std::nullopt,
                                          std::string address = "10.0.0.1") {
  // The label is the id too; fields not set here keep their defaults, and tests change them
  // afterwards.
  corvanthel::sidebar::HostItem h;
  h.id = id;
  h.label = id;
  h.vaultId = std::move(vaultId);
  h.groupId = std::move(groupId);
  h.address = std::move(address);
  return h;
}

inline std::vector<std::string> shape(const std::vector<corvanthel::sidebar::SidebarRow>& rows) {
  std::vector<std::string> lines;
  for (const auto& r : rows) {
    // A collapsed top-level group g with one host becomes "g0 g 1+".
    switch (r.kind) {
      case corvanthel::sidebar::RowKind::vault:
        lines.push_back("v " + r.title + " " + std::to_string(r.count) + (r.collapsed ? "+" : ""));
        break;
      case corvanthel::sidebar::RowKind::group:
        lines.push_back("g" + std::to_string(r.level) + " " + r.title + " " +
                        std::to_string(r.count) + (r.collapsed ? "+" : ""));
        break;
      case corvanthel::sidebar::RowKind::host:
        lines.push_back("h" + std::to_string(r.level) + " " + r.title);
        break;
    }
  }
  return lines;
}

}  // namespace sidebartest
