#pragma once
// What a host's unattended connection is made of in the vault: the host's kind, address,
// port, login and jump host; the login's user name, method, password and key; the key's
// text, passphrase and certificate; and the same of every jump host on the way. A host
// that stopped by itself starts again at the next pass once this has changed: the user has
// changed the host or its login. Kept as a digest, so that no secret is copied into it.

#include <string>

#include "corvanthel/host-routing/HostRoute.h"

namespace corvanthel::forwarding {

std::string connectionSignature(const vault_store::HostRecord& host,
                                const host_routing::VaultLists& lists);

}  // namespace corvanthel::forwarding
