#pragma once
// The end of the program on a broken invariant (no memory for a key, no random bytes).

#include <string_view>

namespace corvanthel::vault_core {

[[noreturn]] void fatalError(std::string_view message);

}  // namespace corvanthel::vault_core
