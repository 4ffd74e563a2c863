#pragma once
// A password as the UTF-8 bytes typed, held in guarded memory (wiped when the last
// copy goes). Copies share the one buffer, so handing it to a worker or keeping it in
// a callback makes no new copy of the secret.

#include <QString>
#include <string_view>

#include "vault-core/SecureBytes.h"

namespace corvanthel::shell {

class SecretText {
 public:
  // The transient UTF-8 copy made on the way is wiped before this returns.
  explicit SecretText(const QString& text);

  std::string_view view() const;
  const vault_core::SecureBytes& bytes() const { return bytes_; }

 private:
  vault_core::SecureBytes bytes_;
};

}  // namespace corvanthel::shell
