/*
 * Builds the printable text of a store error: status 5 with the detail "denied" gives
 * "unexpectedStatus(5): denied".
 */
#include "vault-core/MasterKeyStore.h"

namespace corvanthel::vault_core {

std::string MasterKeyStoreError::message() const {
  std::string text;
  switch (kind) {
    case Kind::unavailable:
      text = "unavailable";
      break;
    case Kind::unexpectedStatus:
      text = "unexpectedStatus(" + std::to_string(status) + ")";
      break;
  }
  // Applies to both kinds; without a detail no colon is added.
  if (!detail.empty()) {
    text += ": " + detail;
  }
  return text;
}

}  // namespace corvanthel::vault_core
