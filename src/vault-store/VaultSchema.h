#pragma once
// The vault database's schema: the five migrations "v1" to "v5", in order.

#include "vault-store/Migrator.h"

#include <vector>

namespace corvanthel::vault_store {

std::vector<Migration> vaultMigrations();

}  // namespace corvanthel::vault_store
