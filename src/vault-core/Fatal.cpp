/*
 * Writes a last message to stderr, then aborts the process.
 */
#include "vault-core/Fatal.h"

#include <cstdio>
#include <cstdlib>

namespace corvanthel::vault_core {

void fatalError(std::string_view message) {
  // The precision bounds the read, since a string_view need not end in a null.
  std::fprintf(stderr, "%.*s\n", int(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace corvanthel::vault_core
