// The keyring master-key store on a session without a keyring.

#include "platform/SecretServiceMasterKeyStore.h"
#include "tests/support/PeerInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace corvanthel::vault_core;

namespace {

TEST(SecretServiceStoreWithoutKeyring, EveryOperationReportsUnavailable) {
  testsupport::TempDir dir;
  // A bus address nothing listens on, set before libsecret's first use.
  const std::string bus = "unix:path=" + (dir.path() / "no-bus").string();
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);

  corvanthel::platform::SecretServiceMasterKeyStore store(masterKeyService);
  EXPECT_FALSE(store.exists());
  auto stored = store.store(SecureBytes(Bytes(32, 1)));
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().kind, MasterKeyStoreError::Kind::unavailable);
  auto loaded = store.load();
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().kind, MasterKeyStoreError::Kind::unavailable);
  EXPECT_EQ(loaded.error().message().rfind("unavailable", 0), 0u) << loaded.error().message();
  auto removed = store.remove();
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().kind, MasterKeyStoreError::Kind::unavailable);
}

}  // namespace
