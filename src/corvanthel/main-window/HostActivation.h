#pragma once
// What activating a saved host leads to: a terminal tab to open (SSH through the routing
// with its credentials and jump chain, Telnet and local shells directly), the connect
// sheet, or one sentence for the "Can't connect" alert. A plain function over copies of
// the window's lists; loading a stored key may run a key derivation, so it runs on a
// worker.

#include <QString>
#include <string>
#include <variant>

#include "corvanthel/main-window/VaultListReload.h"
#include "corvanthel/tabs/TerminalRouting.h"
#include "corvanthel/terminal/TerminalSource.h"

namespace corvanthel::main_window {

struct OpenTerminalTab {
  QString title;
  corvanthel::terminal::TerminalSource source;
  std::string resumeHostId;
};
// The host's kind is opened by a screen that comes later (file-manager tabs).
struct NotATerminal {};

using HostActivation = std::variant<OpenTerminalTab, corvanthel::tabs::NeedsCredentials,
                                    corvanthel::tabs::CannotConnect, NotATerminal>;

HostActivation activationFor(const vault_store::HostRecord& host, const VaultLists& lists,
                             const corvanthel::tabs::RoutingServices& services);

// The same host after the connect sheet, with the typed user name and password.
HostActivation activationWithTypedLogin(const vault_store::HostRecord& host,
                                        const std::string& username, const std::string& password,
                                        const VaultLists& lists,
                                        const corvanthel::tabs::RoutingServices& services);

// A Telnet host saved with the SSH port is reached on the Telnet port.
int telnetPortFor(std::int64_t storedPort);

}  // namespace corvanthel::main_window
