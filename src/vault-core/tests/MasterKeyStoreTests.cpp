// The in-memory master-key store that tests of the application use.

#include <gtest/gtest.h>

#include "vault-core/InMemoryMasterKeyStore.h"

using namespace corvanthel::vault_core;

namespace {

TEST(InMemoryMasterKeyStore, StoresReplacesLoadsAndRemoves) {
  InMemoryMasterKeyStore store;
  EXPECT_FALSE(store.exists());
  ASSERT_TRUE(store.load().ok());
  // An empty store loads successfully and holds no value: absence is a normal answer, not an
  // error.
  EXPECT_FALSE(store.load()->has_value());
  EXPECT_TRUE(store.remove().ok()) << "removing nothing succeeds";

  ASSERT_TRUE(store.store(SecureBytes(Bytes(32, 1))).ok());
  ASSERT_TRUE(store.store(SecureBytes(Bytes(32, 2))).ok());
  EXPECT_TRUE(store.exists());
  // The second store call replaced the first key; it was neither refused as a duplicate nor
  // ignored.
  EXPECT_EQ(store.load()->value(), SecureBytes(Bytes(32, 2)));

  ASSERT_TRUE(store.remove().ok());
  EXPECT_FALSE(store.exists());
  EXPECT_FALSE(store.load()->has_value());
}

TEST(InMemoryMasterKeyStore, UnavailableStoreReportsItAndDoesNotExist) {
  InMemoryMasterKeyStore store;
  ASSERT_TRUE(store.store(SecureBytes(Bytes(32, 1))).ok());
  store.setAvailable(false);
  // exists can only say no here, so a caller that must tell an unavailable store from an empty one
  // has to ask load.
  EXPECT_FALSE(store.exists());
  ASSERT_FALSE(store.load().ok());
  EXPECT_EQ(store.load().error().kind, MasterKeyStoreError::Kind::unavailable);
  EXPECT_FALSE(store.store(SecureBytes(Bytes(32, 1))).ok());
  EXPECT_FALSE(store.remove().ok());
}

TEST(MasterKeyStoreError, PrintableForm) {
  using K = MasterKeyStoreError::Kind;
  // The status number appears only for an unexpected status, and the colon only when there is a
  // detail text to follow it.
  EXPECT_EQ((MasterKeyStoreError{K::unavailable, 0, {}}).message(), "unavailable");
  EXPECT_EQ((MasterKeyStoreError{K::unexpectedStatus, 2, {}}).message(), "unexpectedStatus(2)");
  EXPECT_EQ((MasterKeyStoreError{K::unexpectedStatus, 2, "No such item"}).message(),
            "unexpectedStatus(2): No such item");
}

}  // namespace
