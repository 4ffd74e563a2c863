#pragma once
// MasterKeyStore: where a second copy of the master key is kept for unlocking without
// the master password. One store holds at most one key. The calls are synchronous and
// may block (the keyring may ask the user to unlock it): run them off the thread that
// draws the user interface.

#include "vault-core/SecureBytes.h"
#include "base/Result.h"

#include <optional>
#include <string>

namespace corvanthel::vault_core {

// The service name the application's store files its item under.
inline constexpr const char* masterKeyService = "app.quillarbor.corvanthel.masterkey";

struct MasterKeyStoreError {
  enum class Kind {
    unavailable,       // no keyring on this session, or it is locked
    unexpectedStatus,  // the keyring refused the call
  };
  Kind kind = Kind::unexpectedStatus;
  int status = 0;      // the keyring's error code, for unexpectedStatus
  std::string detail;  // the keyring's own description, when it gave one

  // The printable form: the case name, with the status in parentheses.
  std::string message() const;
  friend bool operator==(const MasterKeyStoreError& a, const MasterKeyStoreError& b) {
    return a.kind == b.kind && a.status == b.status;
  }
};

class MasterKeyStore {
 public:
  virtual ~MasterKeyStore() = default;

  // Replaces any key stored before.
  virtual base::Status<MasterKeyStoreError> store(const SecureBytes& masterKey) = 0;
  // Nothing (and no error) when no key is stored.
  virtual base::Result<std::optional<SecureBytes>, MasterKeyStoreError> load() = 0;
  // Removing a key that is not there succeeds.
  virtual base::Status<MasterKeyStoreError> remove() = 0;
  // Whether a key is stored; never fails, never asks the user anything.
  virtual bool exists() = 0;
};

}  // namespace corvanthel::vault_core
