#pragma once
// VaultSession: whether the vault is locked and, while it is unlocked, its master key.
// Observers are told of every lock and unlock (also one that changes nothing); the
// key itself is never announced. Meant for one thread, where its observers run.

#include "vault-core/SecureBytes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <type_traits>

namespace corvanthel::vault_core {

class VaultSession {
 public:
  enum class State : std::uint8_t { locked, unlocked };
  using Observer = std::function<void(State)>;

  VaultSession() = default;
  VaultSession(const VaultSession&) = delete;
  VaultSession& operator=(const VaultSession&) = delete;

  State state() const { return masterKey_ ? State::unlocked : State::locked; }

  // Keeps masterKey (dropping any key held before), then announces unlocked.
  void unlock(SecureBytes masterKey);
  // Drops the key, then announces locked.
  void lock();

  // Calls f with the key while one is held and returns its result; nothing, without
  // calling f, while locked. For an f without a result: whether it was called.
  template <class F>
  auto withMasterKey(F&& f) {
    using R = std::invoke_result_t<F, const SecureBytes&>;
    if constexpr (std::is_void_v<R>) {
      if (!masterKey_) return false;
      const SecureBytes key = *masterKey_;  // alive for the whole call
      std::forward<F>(f)(key);
      return true;
    } else {
      if (!masterKey_) return std::optional<R>();
      const SecureBytes key = *masterKey_;
      return std::optional<R>(std::forward<F>(f)(key));
    }
  }

  // Registers an observer of state; the id removes it again.
  int observe(Observer observer);
  void stopObserving(int id);

 private:
  void announce();

  std::optional<SecureBytes> masterKey_;
  std::map<int, Observer> observers_;
  int nextObserver_ = 0;
};

}  // namespace corvanthel::vault_core
