// The keyring master-key store against a real gnome-keyring on a private session bus.

#include "platform/SecretServiceMasterKeyStore.h"
#include "tests/support/PeerInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

using namespace corvanthel::vault_core;

namespace {

class SecretServiceStore : public ::testing::Test {
 protected:
  // Runs before each test body, so the address is in place before a store is built.
  void SetUp() override {
    // Before libsecret's first use: it binds to the session bus once per process.
    setenv("DBUS_SESSION_BUS_ADDRESS", testsupport::peerValue("keyring", "bus").c_str(), 1);
  }

  // A service name of this test's own, so parallel tests never see each other's items.
  static std::string serviceName() {
    // The running test's name ends the service name, as in
    // ".test.KeysOfAnyLengthComeBackByteForByte" after the common prefix.
    return std::string(masterKeyService) + ".test." +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  // How many items `secret-tool search` lists for a service.
  static int itemsSeenBySecretTool(const std::string& service) {
    // Without --all the tool would list one match only, and a duplicate item would go unnoticed.
    auto result =
        testsupport::runCommand("secret-tool search --all service '" + service + "' 2>/dev/null");
    EXPECT_EQ(result.status, 0) << "secret-tool search failed";
    std::istringstream lines(result.output);
    int items = 0;
    for (std::string line; std::getline(lines, line);) {
      // Each item in the tool's listing opens with its path in square brackets, so counting those
      // lines counts items.
      if (!line.empty() && line.front() == '[') ++items;
    }
    return items;
  }
};

// A 32-byte key with every byte the same; different fill values give keys that compare unequal.
SecureBytes key(std::uint8_t fill) { return SecureBytes(Bytes(32, fill)); }

TEST_F(SecretServiceStore, StoresFindsLoadsAndDeletesExactlyOneItem) {
  corvanthel::platform::SecretServiceMasterKeyStore store(serviceName());
  // Clears an item that an earlier, interrupted run may have left, so the counts below start from
  // zero.
  ASSERT_TRUE(store.remove().ok());
  EXPECT_FALSE(store.exists());
  EXPECT_EQ(itemsSeenBySecretTool(store.service()), 0);

  auto stored = store.store(key(1));
  ASSERT_TRUE(stored.ok()) << stored.error().message();
  EXPECT_TRUE(store.exists());
  EXPECT_EQ(itemsSeenBySecretTool(store.service()), 1);

  // A different key is stored this time, so the load below also proves that the newer value won.
  ASSERT_TRUE(store.store(key(2)).ok());
  EXPECT_EQ(itemsSeenBySecretTool(store.service()), 1) << "storing again replaces the item";
  auto loaded = store.load();
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  ASSERT_TRUE(loaded->has_value());
  // The first star opens the result, the second the optional inside it.
  EXPECT_EQ(**loaded, key(2));

  ASSERT_TRUE(store.remove().ok());
  EXPECT_FALSE(store.exists());
  EXPECT_EQ(itemsSeenBySecretTool(store.service()), 0);
  auto gone = store.load();
  // A missing item is a successful load with an empty optional, which keeps "no key yet" apart
  // from a keyring failure.
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(gone->has_value());
  EXPECT_TRUE(store.remove().ok()) << "deleting a missing item is not an error";
}

TEST_F(SecretServiceStore, DifferentServicesKeepIndependentItems) {
  corvanthel::platform::SecretServiceMasterKeyStore first(serviceName() + ".a");
  corvanthel::platform::SecretServiceMasterKeyStore second(serviceName() + ".b");
  ASSERT_TRUE(first.store(key(3)).ok());
  ASSERT_TRUE(second.store(key(4)).ok());
  // Only the first item is removed; the second must still be there with its own key, which shows
  // that the service name separates them.
  ASSERT_TRUE(first.remove().ok());
  EXPECT_FALSE(first.exists());
  EXPECT_TRUE(second.exists());
  EXPECT_EQ(second.load()->value(), key(4));
  ASSERT_TRUE(second.remove().ok());
}

TEST_F(SecretServiceStore, KeysOfAnyLengthComeBackByteForByte) {
  corvanthel::platform::SecretServiceMasterKeyStore store(serviceName());
  // Zero bytes at the start, middle and end, a line feed, a carriage return and 255 would be cut
  // short or changed if the key were handled as plain text.
  Bytes odd{0, 255, 0, 10, 13, 0};
  ASSERT_TRUE(store.store(SecureBytes(odd)).ok());
  EXPECT_EQ(store.load()->value().bytes(), odd);
  ASSERT_TRUE(store.remove().ok());
}

}  // namespace
