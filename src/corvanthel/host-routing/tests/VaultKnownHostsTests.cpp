// The one known-host store of every connection: trust on first use kept in the vault's
// table, a key trusted twice at once stored once, and nothing read while the vault is
// locked, however long the lock lasts.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "corvanthel/host-routing/JumpChain.h"
#include "corvanthel/host-routing/VaultKnownHosts.h"
#include "ssh-engine/tests/TestSupport.h"
#include "base/Uuid.h"
#include "vault-store/tests/VaultTestSupport.h"

namespace corvanthel::host_routing {
namespace {

using namespace corvanthel::ssh_engine;
using namespace corvanthel::ssh_engine::testing;

// Host, port and key type are fixed, so any two of these entries compete for the same place in the
// store, whatever their ids.
KnownHostEntry entry(std::string id, std::string publicKey) {
  return {std::move(id), "127.0.0.1",          2222,        "ssh-ed25519",
          "SHA256:x",    std::move(publicKey), "2025-01-01"};
}

// Checks the condition before the deadline, so one that already holds returns without sleeping.
// The steady clock keeps the 10 seconds unaffected by changes to the system time.
bool waitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(VaultKnownHosts, TrustOnFirstUseIsKeptInTheVault) {
  vaulttest::OpenVault vault;
  ASSERT_TRUE(vault.db);
  auto store = std::make_shared<VaultKnownHosts>(vault.db, nullptr);
  auto prompt = std::make_shared<ScriptedPrompt>(true);
  auto verifier = HostKeyVerifier::make(store, prompt);
  const std::vector<std::uint8_t> key{9, 8, 7}, changed{1, 1};
  EXPECT_EQ(*verifier.verify("Server", 2222, "ssh-ed25519", key), HostKeyVerdict::trusted);
  auto row = vault.db->knownHosts().lookup("Server", 2222, "ssh-ed25519");
  ASSERT_TRUE(row.ok() && row->has_value());
  EXPECT_EQ((*row)->fingerprint, sha256Fingerprint(key));
  // Base64 of the bytes 9, 8, 7: their 24 bits split into 2, 16, 32 and 7, which are C, Q, g and
  // H.
  EXPECT_EQ((*row)->publicKey, "CQgH");
  const auto id = (*row)->id, firstSeen = (*row)->firstSeen;
  EXPECT_EQ(id.size(), 36u);

  // Trusted now without a question; a changed key accepted keeps id and first-seen.
  EXPECT_EQ(*verifier.verify("Server", 2222, "ssh-ed25519", key), HostKeyVerdict::trusted);
  EXPECT_EQ(prompt->asked().size(), 1u);
  EXPECT_EQ(*verifier.verify("Server", 2222, "ssh-ed25519", changed), HostKeyVerdict::trusted);
  row = vault.db->knownHosts().lookup("Server", 2222, "ssh-ed25519");
  EXPECT_EQ((*row)->id, id);
  EXPECT_EQ((*row)->firstSeen, firstSeen);
  // The two bytes 1, 1 give 0, 16 and 4, so A, Q and E, with one `=` as padding.
  EXPECT_EQ((*row)->publicKey, "AQE=");

  // A certificate pin of the same host never matches an SSH key type.
  EXPECT_FALSE(store->lookup("Server", 2222, "ftps-cert")->has_value());
  // A clash in the store reaches the caller as the store's failure.
  auto clash = store->save({"other-id", "Server", 2222, "ssh-ed25519", "f", "k", "t"});
  EXPECT_FALSE(clash.ok());
  // Replacing needs an existing row: an id that is not in the table is an error and does not add
  // an entry.
  EXPECT_FALSE(store->replace({"missing-id", "X", 1, "ssh-ed25519", "f", "k", "t"}).ok());
}

TEST(VaultKnownHosts, RealServerKeyIsStoredAndRecognised) {
  vaulttest::OpenVault vault;
  ASSERT_TRUE(vault.db);
  auto prompt = std::make_shared<ScriptedPrompt>(true);
  // Each round builds its own verifier, store and gate, so only the vault can carry the trust
  // over. The first round asks and stores the key; the second must find it there, which leaves one
  // question in all.
  for (int i = 0; i < 2; ++i) {
    auto session = SSHSession::create(
        keySpec(), makeVaultVerifier(vault.db, std::make_shared<VaultLockGate>(), prompt));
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

TEST(VaultKnownHosts, TheSameKeyTrustedTwiceIsStoredOnceAndADifferentOneStillFails) {
  vaulttest::OpenVault vault;
  VaultKnownHosts store(vault.db, std::make_shared<VaultLockGate>());
  ASSERT_TRUE(store.save(entry("00000000-0000-4000-8000-000000000001", "AAAA")));
  // A new id with the same key succeeds, yet nothing is added: the lookup below still finds the
  // first id. The different key in the next line is refused.
  EXPECT_TRUE(store.save(entry("00000000-0000-4000-8000-000000000002", "AAAA")));
  EXPECT_FALSE(store.save(entry("00000000-0000-4000-8000-000000000003", "BBBB")));
  auto found = store.lookup("127.0.0.1", 2222, "ssh-ed25519");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->id, "00000000-0000-4000-8000-000000000001");
}

TEST(VaultKnownHosts, WhileLockedNothingIsReadOrWrittenUntilTheUnlockAndAClosedGateFails) {
  struct Case {
    const char* what;
    std::function<bool(VaultKnownHosts&)> call;
  };
  const std::vector<Case> cases{
      {"lookup", [](auto& s) { return s.lookup("127.0.0.1", 2222, "ssh-ed25519").ok(); }},
      {"save", [](auto& s) { return s.save(entry(base::newUuidText(), "AAAA")).ok(); }},
  };
  for (const auto& c : cases) {
    vaulttest::OpenVault vault;
    auto gate = std::make_shared<VaultLockGate>();
    VaultKnownHosts store(vault.db, gate);
    gate->setLocked(true);
    auto waiting = std::async(std::launch::async, [&] { return c.call(store); });
    // A count of 1 shows that the call has reached the gate, so the empty table checked next means
    // it is held back, not that it has yet to start.
    ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 1; })) << c.what;
    EXPECT_TRUE(vault.db->knownHosts().all()->empty()) << c.what;
    gate->setLocked(false);
    EXPECT_TRUE(waiting.get()) << c.what;

    // The second round starts from a vault where the call would succeed if let through: after
    // "save", the row already holds the same key AAAA. A failure can therefore come only from the
    // closed gate.
    gate->setLocked(true);
    auto closing = std::async(std::launch::async, [&] { return c.call(store); });
    ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 1; })) << c.what;
    gate->close();
    EXPECT_FALSE(closing.get()) << c.what;
  }
}


// A reconnect started while the vault is locked (a dropped terminal, a forwarding) waits
// for the unlock, however long it takes, and then gives the connection's own outcome,
// never the connect limit's time-out. Directly and through a jump host alike.
TEST(VaultKnownHosts, AConnectWaitingForTheUnlockOutlastsTheConnectLimit) {
  vaulttest::OpenVault vault;
  ASSERT_TRUE(vault.db);
  auto gate = std::make_shared<VaultLockGate>();
  auto prompt = std::make_shared<ScriptedPrompt>(true);
  auto verifier = [&] { return makeVaultVerifier(vault.db, gate, prompt); };
  gate->setLocked(true);
  // The first session connects directly, the second through one jump host, with a separate
  // verifier for each of the three servers' logins.
  const std::vector<std::shared_ptr<SSHSession>> sessions{
      SSHSession::create(keySpec(), verifier()),
      makeSessionChain(keySpec("sshd-target"), verifier(),
                       std::make_shared<const JumpSpec>(keySpec(), verifier(), nullptr))};
  std::vector<std::future<base::Status<SSHEngineError>>> connects;
  for (const auto& s : sessions)
    connects.push_back(std::async(std::launch::async, [s] { return s->connect(); }));
  // The chain adds one waiter, not two: its target is reached through the hop, which is itself
  // still waiting for its host key to be checked. Two sessions therefore mean two waits.
  ASSERT_TRUE(waitUntil([&] { return gate->waiting() == sessions.size(); }));

  // Sleeps past the limit by 3 seconds, so a connect whose clock kept running during the wait
  // would have ended by the check below.
  std::this_thread::sleep_for(SSHSession::kConnectLimit + std::chrono::seconds(3));
  for (auto& c : connects)
    EXPECT_EQ(c.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the connect gave up while the vault was locked";
  // The stored key is looked up before anyone is asked, so no question may appear while that
  // lookup is held at the gate.
  EXPECT_TRUE(prompt->asked().empty());

  gate->setLocked(false);
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    auto r = connects[i].get();
    EXPECT_TRUE(r.ok()) << i << ": " << r.error().message();
    sessions[i]->disconnect();
    // A successful result alone could hide a time-out reported on the way, so the recorded states
    // are searched for one too.
    for (const auto& state : drainStates(*sessions[i]->states()))
      EXPECT_NE(state, SessionState::closed(kReasonTimedOut)) << i;
  }
}

}  // namespace
}  // namespace corvanthel::host_routing
