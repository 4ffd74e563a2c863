#pragma once
// The sheets the main window can show through its `sheet` member, with the identity text
// that decides whether a new value is the sheet already shown.

#include <QString>
#include <optional>
#include <string>

#include "vault-store/VaultRecords.h"

namespace corvanthel::main_window {

struct SidebarSheet {
  enum class Kind { editVault, newHost, editHost, connect, newVault, exportVault, importVault };

  Kind kind = Kind::newVault;
  std::optional<vault_store::VaultRecord> vault;  // editVault
  std::optional<vault_store::HostRecord> host;    // editHost, connect
  std::optional<std::string> vaultID;            // newHost: the vault to preselect
  std::optional<std::string> groupID;            // newHost: the group to preselect

  static SidebarSheet editVault(vault_store::VaultRecord vault);
  static SidebarSheet newHost(std::optional<std::string> vaultID,
                              std::optional<std::string> groupID);
  static SidebarSheet editHost(vault_store::HostRecord host);
  static SidebarSheet connect(vault_store::HostRecord host);
  static SidebarSheet newVault();
  static SidebarSheet exportVault();
  static SidebarSheet importVault();

  // "edit-vault-<id>", "new-host" (for every preselection), "edit-host-<id>",
  // "connect-<id>", "new-vault", "export-vault", "import".
  QString id() const;
};

}  // namespace corvanthel::main_window
