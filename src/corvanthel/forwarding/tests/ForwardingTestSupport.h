#pragma once
// What the forwarding service, pane and screenshot tests share: the application's host-key
// bridge and lock gate, a wait that keeps the event loop running, and a stored key login
// for the user of an sshd test server.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "corvanthel/host-routing/HostKeyPromptBridge.h"
#include "corvanthel/host-routing/VaultLockGate.h"
#include "ssh-engine/tests/TestSupport.h"
#include "tests/support/PeerInfo.h"
#include "vault-store/VaultDatabase.h"

namespace corvanthel::forwarding::testing {

// What the application shares with the service: its one host-key bridge and lock gate.
struct AppConnections {
  host_routing::HostKeyPromptBridge hostKeys;
  std::shared_ptr<host_routing::VaultLockGate> lockGate =
      std::make_shared<host_routing::VaultLockGate>();

  // As the application follows the vault's phase.
  void setLocked(bool locked) {
    lockGate->setLocked(locked);
    hostKeys.setLocked(locked);
  }
  // Answers the question shown now, if any.
  bool answer(bool trust) {
    const auto shown = hostKeys.pending();
    if (shown) hostKeys.answer(shown->id, trust);
    return shown.has_value();
  }
  // Every new host key is trusted, as a user would answer the question.
  void trustEveryKey() {
    QObject::connect(&hostKeys, &host_routing::HostKeyPromptBridge::pendingChanged,
                     [this] { answer(true); });
  }
};

// Runs the event loop until `condition` holds or `limit` has passed.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Stores the test server's client key under `keyId` and a key login for its user under
// `loginId`; returns the login's id.
inline std::string addKeyLogin(vault_store::VaultDatabase& db, const std::string& peer,
                               const std::string& keyId, const std::string& loginId) {
  EXPECT_TRUE(db.repository<vault_store::KeyRecord>().insert(
      {keyId, peer + " key", vault_core::KeyType::ed25519,
       ssh_engine::testing::readFile(testsupport::peerDir(peer) / "client_key"), "", std::nullopt,
       vault_core::PassphrasePolicy::none, std::nullopt, "", ""}));
  EXPECT_TRUE(db.repository<vault_store::IdentityRecord>().insert(
      {loginId, peer + " login", testsupport::peerValue(peer, "user"), vault_core::AuthMethod::key, keyId,
       std::nullopt, std::nullopt, std::nullopt, "", ""}));
  return loginId;
}

}  // namespace corvanthel::forwarding::testing
