#pragma once
// The vault database's schema: the five migrations "v1" to "v5", in order.

#include "vault-store/Migrator.h"

#include <vector>

namespace vaultstore {

std::vector<Migration> vaultMigrations();

}  // namespace vaultstore
