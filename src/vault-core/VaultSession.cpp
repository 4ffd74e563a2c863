#include "vault-core/VaultSession.h"

#include <vector>

namespace corvanthel::vault_core {

void VaultSession::unlock(SecureBytes masterKey) {
  masterKey_ = std::move(masterKey);
  announce();
}

void VaultSession::lock() {
  masterKey_.reset();
  announce();
}

int VaultSession::observe(Observer observer) {
  const int id = nextObserver_++;
  observers_.emplace(id, std::move(observer));
  return id;
}

void VaultSession::stopObserving(int id) { observers_.erase(id); }

void VaultSession::announce() {
  // A copy, so that an observer may add or remove observers while it runs.
  std::vector<Observer> current;
  for (const auto& [id, observer] : observers_) {
    current.push_back(observer);
  }
  for (const auto& observer : current) {
    observer(state());
  }
}

}  // namespace corvanthel::vault_core
