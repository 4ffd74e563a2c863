/*
 * Checks the store over a real vault database and a lock gate that the tests switch by hand. One
 * test saves keys for the same host and reads back which one stayed; the other runs lookups on a
 * second thread, since a lookup on a locked vault blocks its caller until the gate opens or
 * closes.
 */
#include <gtest/gtest.h>

#include <future>

#include "Corvanthel/forwarding/LockedVaultKnownHosts.h"
#include "vault-store/tests/VaultTestSupport.h"

namespace corvanthel::forwarding {
namespace {

using namespace std::chrono_literals;

// Host, port and key type are the same in each entry, so only the id and the public key tell two
// of them apart.
sshengine::KnownHostEntry entry(std::string id, std::string publicKey) {
  return {std::move(id), "127.0.0.1",          2222,        "ssh-ed25519",
          "SHA256:x",    std::move(publicKey), "2025-01-01"};
}

TEST(LockedVaultKnownHosts, TheSameKeyTrustedTwiceIsStoredOnceAndADifferentOneStillFails) {
  vaulttest::OpenVault vault;
  LockedVaultKnownHosts store(vault.db, std::make_shared<VaultLockGate>());
  ASSERT_TRUE(store.save(entry("00000000-0000-4000-8000-000000000001", "AAAA")));
  EXPECT_TRUE(store.save(entry("00000000-0000-4000-8000-000000000002", "AAAA")));
  EXPECT_FALSE(store.save(entry("00000000-0000-4000-8000-000000000003", "BBBB")));
  auto found = store.lookup("127.0.0.1", 2222, "ssh-ed25519");
  ASSERT_TRUE(found && *found);
  // The first id shows that the second save added and replaced nothing.
  EXPECT_EQ((*found)->id, "00000000-0000-4000-8000-000000000001");
}

TEST(LockedVaultKnownHosts, ALookupWaitsForTheUnlockAndFailsWhenTheGateCloses) {
  vaulttest::OpenVault vault;
  auto gate = std::make_shared<VaultLockGate>();
  LockedVaultKnownHosts store(vault.db, gate);
  gate->setLocked(true);
  auto waiting = std::async(std::launch::async,
                            [&] { return store.lookup("127.0.0.1", 22, "ssh-ed25519").ok(); });
  // Still waiting after 200 ms means that the lock holds the lookup back.
  EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
  gate->setLocked(false);
  // No key was saved here, so ok() says that the lookup ran, not that it found one.
  EXPECT_TRUE(waiting.get());

  gate->setLocked(true);
  auto closing = std::async(std::launch::async,
                            [&] { return store.lookup("127.0.0.1", 22, "ssh-ed25519").ok(); });
  // Whether the lookup is already waiting or has yet to start, a closed gate makes it fail.
  gate->close();
  EXPECT_FALSE(closing.get());
}

}  // namespace
}  // namespace corvanthel::forwarding
