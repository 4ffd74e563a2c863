#pragma once
// The window's side of the host sheet's connection test: the login from the typed or
// saved credentials, the jump chain of the chosen jump host, one SSH connection opened
// and closed at once, and a one-line outcome. Blocks while it connects: call from a
// worker.

#include "corvanthel/host-editor/HostTest.h"
#include "corvanthel/tabs/TerminalRouting.h"

namespace corvanthel::host_editor {

HostTestResult testHostConnection(const HostTestInput& input,
                                  const corvanthel::tabs::VaultLists& lists,
                                  const corvanthel::tabs::RoutingServices& services);

}  // namespace corvanthel::host_editor
