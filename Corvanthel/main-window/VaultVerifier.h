#pragma once
// The host-key verifier every SSH connection of the window gets: the vault's known hosts
// (the store keeps the database open for as long as a connection may ask it) and the
// application's one host-key prompt.

#include <memory>

#include "SSHEngine/HostKeyVerifier.h"

namespace vaultstore {
class VaultDatabase;
}

namespace mainwindow {

sshengine::HostKeyVerifier makeVaultVerifier(std::shared_ptr<vaultstore::VaultDatabase> database,
                                             std::shared_ptr<sshengine::HostKeyPrompt> prompt);

}  // namespace mainwindow
