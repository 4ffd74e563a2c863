/*
 * Checks host-key trust end to end with a real vault behind the store. The first test feeds
 * made-up keys to the verifier and reads the rows back through a separate repository handle, so
 * what it sees did come from the vault. The second logs in to the test sshd twice.
 */
#include <gtest/gtest.h>

#include "SSHEngine/VaultKnownHostStore.h"
#include "SSHEngine/tests/TestSupport.h"
#include "vault-store/tests/VaultTestSupport.h"

namespace sshengine {
namespace {

using namespace sshengine::testing;

TEST(VaultKnownHosts, TrustOnFirstUseIsKeptInTheVault) {
  vaulttest::OpenVault vault;
  ASSERT_TRUE(vault.db);
  auto store = std::make_shared<VaultKnownHostStore>(vault.db->knownHosts());
  auto prompt = std::make_shared<ScriptedPrompt>(true);
  auto verifier = HostKeyVerifier::make(store, prompt);
  const std::vector<std::uint8_t> key{9, 8, 7}, changed{1, 1};
  EXPECT_EQ(*verifier.verify("Server", 2222, "ssh-ed25519", key), HostKeyVerdict::trusted);
  auto row = vault.db->knownHosts().lookup("Server", 2222, "ssh-ed25519");
  ASSERT_TRUE(row.ok() && row->has_value());
  EXPECT_EQ((*row)->fingerprint, sha256Fingerprint(key));
  // The Base64 form of the bytes 9, 8, 7; the changed key 1, 1 becomes "AQE=" below.
  EXPECT_EQ((*row)->publicKey, "CQgH");
  const auto id = (*row)->id, firstSeen = (*row)->firstSeen;
  EXPECT_EQ(id.size(), 36u);

  // Trusted now without a question; a changed key accepted keeps id and first-seen.
  EXPECT_EQ(*verifier.verify("Server", 2222, "ssh-ed25519", key), HostKeyVerdict::trusted);
  // Two checks but one question: the second found the stored key.
  EXPECT_EQ(prompt->asked().size(), 1u);
  // The prompt accepts this key too, so the existing row is updated and no second one is added.
  EXPECT_EQ(*verifier.verify("Server", 2222, "ssh-ed25519", changed), HostKeyVerdict::trusted);
  row = vault.db->knownHosts().lookup("Server", 2222, "ssh-ed25519");
  EXPECT_EQ((*row)->id, id);
  EXPECT_EQ((*row)->firstSeen, firstSeen);
  EXPECT_EQ((*row)->publicKey, "AQE=");

  // A certificate pin of the same host never matches an SSH key type.
  EXPECT_FALSE(store->lookup("Server", 2222, "ftps-cert")->has_value());
  // A clash in the store reaches the caller as the store's failure.
  auto clash = store->save({"other-id", "Server", 2222, "ssh-ed25519", "f", "k", "t"});
  // The id is new, but host, port and key type are already taken by the row above.
  EXPECT_FALSE(clash.ok());
  // No row has this id, and replacing must fail, not insert one.
  EXPECT_FALSE(store->replace({"missing-id", "X", 1, "ssh-ed25519", "f", "k", "t"}).ok());
}

TEST(VaultKnownHosts, RealServerKeyIsStoredAndRecognised) {
  vaulttest::OpenVault vault;
  ASSERT_TRUE(vault.db);
  auto store = std::make_shared<VaultKnownHostStore>(vault.db->knownHosts());
  auto prompt = std::make_shared<ScriptedPrompt>(true);
  // Each round builds a new session and verifier, so only the shared store can carry the trust
  // over. That is why the two logins give one question and one row.
  for (int i = 0; i < 2; ++i) {
    auto session = SSHSession::create(keySpec(), HostKeyVerifier::make(store, prompt));
    auto r = session->connect();
    ASSERT_TRUE(r.ok()) << r.error().message();
    session->disconnect();
  }
  EXPECT_EQ(prompt->asked().size(), 1u);
  auto all = vault.db->knownHosts().all();
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].keyType, "ssh-ed25519");
  EXPECT_EQ((*all)[0].port, testsupport::peerPort("sshd"));
}

}  // namespace
}  // namespace sshengine
