/*
 * Keeps one optional key behind a mutex that each method holds for its whole body, so calls from
 * several threads run one after another. The availability flag gates store, load and remove, which
 * then fail and leave the key as it was, while exists answers false. The counters rise before that
 * gate.
 */
#include "vault-core/InMemoryMasterKeyStore.h"

namespace corvanthel::vault_core {

namespace {
MasterKeyStoreError unavailable() { return {MasterKeyStoreError::Kind::unavailable, 0, {}}; }
}  // namespace

base::Status<MasterKeyStoreError> InMemoryMasterKeyStore::store(const SecureBytes& masterKey) {
  std::lock_guard lock(mutex_);
  ++storeCalls_;
  if (!available_) {
    return base::fail(unavailable());
  }
  // Its own guarded copy, as a keyring keeps its own.
  key_ = masterKey.withUnsafeBytes([](ByteView bytes) { return SecureBytes(bytes); });
  return base::Done{};
}

base::Result<std::optional<SecureBytes>, MasterKeyStoreError> InMemoryMasterKeyStore::load() {
  std::lock_guard lock(mutex_);
  if (!available_) {
    return base::fail(unavailable());
  }
  // An empty optional is a successful answer, distinct from the unavailable error.
  return key_;
}

base::Status<MasterKeyStoreError> InMemoryMasterKeyStore::remove() {
  std::lock_guard lock(mutex_);
  ++removeCalls_;
  if (!available_) {
    return base::fail(unavailable());
  }
  key_.reset();
  return base::Done{};
}

bool InMemoryMasterKeyStore::exists() {
  std::lock_guard lock(mutex_);
  return available_ && key_.has_value();
}

void InMemoryMasterKeyStore::setAvailable(bool available) {
  std::lock_guard lock(mutex_);
  // A held key outlasts a period of unavailability and can be loaded afterwards.
  available_ = available;
}

int InMemoryMasterKeyStore::storeCalls() {
  std::lock_guard lock(mutex_);
  return storeCalls_;
}

int InMemoryMasterKeyStore::removeCalls() {
  std::lock_guard lock(mutex_);
  return removeCalls_;
}

}  // namespace corvanthel::vault_core
