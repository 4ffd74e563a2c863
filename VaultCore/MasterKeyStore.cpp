/*
 * Keeps a master key in memory behind the same results a system key store would give, including
 * being unavailable. Storing, loading and removing test availability first, so a refused call
 * leaves the kept key untouched.
 */
#include "VaultCore/MasterKeyStore.h"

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
  // Status 5 with detail "locked" gives "unexpectedStatus(5): locked"; without a detail there is
  // no colon.
  if (!detail.empty()) {
    text += ": " + detail;
  }
  return text;
}

namespace {
MasterKeyStoreError unavailable() { return {MasterKeyStoreError::Kind::unavailable, 0, {}}; }
}  // namespace

base::Status<MasterKeyStoreError> InMemoryMasterKeyStore::store(const SecureBytes& masterKey) {
  if (!available_) {
    return base::fail(unavailable());
  }
  // Its own guarded copy, as a keyring keeps its own.
  key_ = masterKey.withUnsafeBytes([](ByteView bytes) { return SecureBytes(bytes); });
  return base::Done{};
}

base::Result<std::optional<SecureBytes>, MasterKeyStoreError> InMemoryMasterKeyStore::load() {
  if (!available_) {
    return base::fail(unavailable());
  }
  // With no key stored this is a success holding an empty optional, not an error.
  return key_;
}

base::Status<MasterKeyStoreError> InMemoryMasterKeyStore::remove() {
  if (!available_) {
    return base::fail(unavailable());
  }
  // Removing when nothing is stored succeeds too.
  key_.reset();
  return base::Done{};
}

// False can also mean unavailable, so it does not prove that no key is kept.
bool InMemoryMasterKeyStore::exists() { return available_ && key_.has_value(); }
