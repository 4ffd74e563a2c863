/*
 * Builds the values that describe a sheet, one factory for each kind, and derives the text that
 * identifies it. Each factory fills only the fields its kind uses and leaves the others empty, so
 * a reader must look at the kind before the optional fields. Callers should go through the
 * factories to keep the two in step.
 */
#include "corvanthel/main-window/SidebarSheet.h"

namespace corvanthel::main_window {

SidebarSheet SidebarSheet::editVault(vault_store::VaultRecord vault) {
  SidebarSheet sheet;
  sheet.kind = Kind::editVault;
  sheet.vault = std::move(vault);
  return sheet;
}

SidebarSheet SidebarSheet::newHost(std::optional<std::string> vaultID,
                                   std::optional<std::string> groupID) {
  SidebarSheet sheet;
  sheet.kind = Kind::newHost;
  sheet.vaultID = std::move(vaultID);
  sheet.groupID = std::move(groupID);
  return sheet;
}

SidebarSheet SidebarSheet::editHost(vault_store::HostRecord host) {
  SidebarSheet sheet;
  sheet.kind = Kind::editHost;
  sheet.host = std::move(host);
  return sheet;
}

SidebarSheet SidebarSheet::connect(vault_store::HostRecord host) {
  SidebarSheet sheet;
  sheet.kind = Kind::connect;
  sheet.host = std::move(host);
  return sheet;
}

// A default-constructed sheet already has the kind newVault and no record, so nothing is left to
// set.
SidebarSheet SidebarSheet::newVault() { return SidebarSheet{}; }

SidebarSheet SidebarSheet::exportVault() {
  SidebarSheet sheet;
  sheet.kind = Kind::exportVault;
  return sheet;
}

SidebarSheet SidebarSheet::importVault() {
  SidebarSheet sheet;
  sheet.kind = Kind::importVault;
  return sheet;
}

// The kind is part of the text, so editing host h1 gives "edit-host-h1" and connecting to it
// "connect-h1": two different sheets for one host. A sheet whose record is absent yields the bare
// prefix.
QString SidebarSheet::id() const {
  switch (kind) {
    case Kind::editVault:
      return QStringLiteral("edit-vault-") +
             QString::fromStdString(vault ? vault->id : std::string());
    case Kind::newHost:
      return QStringLiteral("new-host");
    case Kind::editHost:
      return QStringLiteral("edit-host-") + QString::fromStdString(host ? host->id : std::string());
    case Kind::connect:
      return QStringLiteral("connect-") + QString::fromStdString(host ? host->id : std::string());
    case Kind::newVault:
      return QStringLiteral("new-vault");
    case Kind::exportVault:
      return QStringLiteral("export-vault");
    case Kind::importVault:
      return QStringLiteral("import");
  }
  return {};
}

}  // namespace corvanthel::main_window
