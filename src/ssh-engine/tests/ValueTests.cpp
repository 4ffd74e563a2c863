/*
 * Checks the engine's small value types and its host-key decisions without opening a connection.
 * Error texts, equality, reconnect delays, counters and login offers are compared with exact
 * expected values. The host-key tests run a HostKeyVerifier on an in-memory store with a prompt
 * that answers yes or no, then check the verdict, the stored row and how many questions were
 * asked. Time and id sources are passed in as fixed functions, so whole rows can be compared.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ssh-engine/AuthDelegate.h"
#include "ssh-engine/HostKeyVerifier.h"
#include "ssh-engine/ReconnectPolicy.h"
#include "ssh-engine/RemoteForward.h"
#include "ssh-engine/SSHEngineError.h"
#include "ssh-engine/TunnelCounters.h"
#include "ssh-engine/tests/TestSupport.h"

namespace corvanthel::ssh_engine {
namespace {

using namespace corvanthel::ssh_engine::testing;

TEST(SSHEngineErrorTexts, EachCaseHasItsText) {
  using K = SSHEngineErrorKind;
  struct Case {
    SSHEngineError error;
    std::string text;
  };
  const std::vector<Case> cases = {
      {SSHEngineError::authFailed("key"),
       "Authentication failed. The server rejected the key \u2014 check the username and that this exact key is in "
       "the server\u2019s ~/.ssh/authorized_keys."},
      {SSHEngineError::authFailed("Key"), "Authentication failed \u2014 check the username and password."},
      {SSHEngineError::tunnelBindFailed(8080), "Couldn\u2019t bind local port 8080."},
      {SSHEngineError::tunnelBindFailed(0), "Couldn\u2019t bind local port 0."},
      {SSHEngineError::protocolError(""), "SSH protocol error: ."},
      {SSHEngineError::of(K::dnsFailure), "Couldn\u2019t resolve the server\u2019s address."},
      {SSHEngineError::of(K::unreachable), "The server is unreachable."},
      {SSHEngineError::of(K::timeout), "The connection timed out."},
      {SSHEngineError::of(K::notConnected), "Not connected to the server."},
      {SSHEngineError::of(K::hostKeyRejected), "Host key verification was rejected."},
      {SSHEngineError::of(K::channelDenied), "The server refused to open the channel."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
  // Equality covers the detail as well as the kind: two authentication failures with different
  // methods are not equal.
  EXPECT_EQ(SSHEngineError::authFailed("key"), SSHEngineError::authFailed("key"));
  EXPECT_FALSE(SSHEngineError::authFailed("key") == SSHEngineError::authFailed("password"));
  EXPECT_FALSE(SSHEngineError::of(K::timeout) == SSHEngineError::of(K::unreachable));
}

TEST(ReconnectPolicyDelays, BackOffParksAndResets) {
  ReconnectPolicy p;
  std::vector<std::optional<int>> got;
  // Eight calls: the wait doubles from 1 to 8, stays at 8 for three calls, and the last two calls
  // return nothing because the policy has given up until it is reset.
  for (int i = 0; i < 8; ++i) got.push_back(p.next());
  EXPECT_EQ(got, (std::vector<std::optional<int>>{1, 2, 4, 8, 8, 8, std::nullopt, std::nullopt}));
  // The first field is 7 after eight calls, so it is not a plain count of calls.
  EXPECT_EQ(p, (ReconnectPolicy{7, true}));
  p.reset();
  EXPECT_EQ(p.next(), 1);
  // One call to next() after the reset already makes the policy differ from a new one.
  EXPECT_FALSE(ReconnectPolicy{} == p);
}

TEST(TunnelCountersAndStates, AdditionsFromManyThreadsAreNeverLost) {
  TunnelStats stats;
  EXPECT_EQ(stats.read(), TunnelCounters{});
  std::vector<std::thread> threads;
  // Four threads of 1000 rounds give 4000 connections, 4000 × 3 = 12000 bytes up and 4000 × 5 =
  // 20000 down. A single lost addition would change a total.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        stats.addConnection();
        stats.addUp(3);
        stats.addDown(5);
      }
    });
  }
  // The totals are final only after the joins.
  for (auto& t : threads) t.join();
  EXPECT_EQ(stats.read(), (TunnelCounters{4000, 12000, 20000}));
  EXPECT_FALSE((TunnelState{TunnelState::Failed{"a"}}) == (TunnelState{TunnelState::Failed{"b"}}));
  EXPECT_EQ((TunnelState{TunnelState::Active{}}), (TunnelState{TunnelState::Active{0, 0, 0}}));
  RemoteForwardRegistry registry;
  auto first = registry.registerForward(8080, "localhost", 80);
  first->addConnection();
  // Registering port 8080 again replaces the entry and starts new statistics; the connection
  // counted through the first registration does not carry over.
  auto second = registry.registerForward(8080, "localhost", 81);
  EXPECT_EQ(registry.entry(8080)->stats->read(), TunnelCounters{});
  EXPECT_EQ(registry.entry(8080)->port, 81);
  registry.remove(8080);
  EXPECT_FALSE(registry.entry(8080).has_value());
}

// A close without a reason is a value of its own and does not match a close that has one.
TEST(SessionStates, EqualityFollowsCaseAndReason) {
  EXPECT_FALSE(SessionState::closed(kReasonConnectionLost) == SessionState::closed(kReasonConnectFailed));
  EXPECT_EQ(SessionState::closed(), SessionState::closed());
  EXPECT_FALSE(SessionState::closed() == SessionState::closed(kReasonConnectFailed));
}

TEST(AuthOffers, OneOfferWithItsLogLines) {
  // The text has a fixed order: password comes first although the flags are written the other way
  // round.
  EXPECT_EQ(offeredMethodsText(kMethodPublicKey | kMethodPassword), "password, publickey");
  EXPECT_EQ(offeredMethodsText(0), "none");
  // Both d and e write into this log, so the expected list at the end is their lines in call
  // order, two from each.
  LogLines log;
  SSHAuth pw = PasswordAuth{"secret"};
  AuthDelegate d("ann", pw, log.callback());
  // With a password in hand and only public key on offer there is nothing to send, and the log
  // says why.
  EXPECT_EQ(d.nextOffer(kMethodPublicKey), std::nullopt);
  EXPECT_EQ(d.nextOffer(kMethodPublicKey), std::nullopt);
  AuthDelegate e("ann", pw, log.callback());
  EXPECT_EQ(e.nextOffer(kMethodPassword | kMethodPublicKey), AuthOffer::password);
  // The password is offered once. Being asked again means that the server refused it, so the
  // delegate logs that and gives up instead of repeating it.
  EXPECT_EQ(e.nextOffer(kMethodPassword | kMethodPublicKey), std::nullopt);
  // The log callback may be null; this delegate still makes its offer and adds nothing to the list
  // below.
  AuthDelegate quiet("ann", pw, nullptr);
  EXPECT_EQ(quiet.nextOffer(kMethodPassword), AuthOffer::password);
  EXPECT_EQ(log.copy(), (std::vector<std::string>{
                            "\u2022 Server doesn\u2019t offer password auth (offers: publickey).",
                            "\u2022 Server rejected password for \u201Cann\u201D. Server still offers: publickey.",
                            "\u2022 Authenticating as \u201Cann\u201D with password",
                            "\u2022 Server rejected password for \u201Cann\u201D. Server still offers: password, publickey.",
                        }));
  EXPECT_EQ(authMethodName(pw), "password");
}

TEST(HostKeyTrust, FingerprintsAndVerdicts) {
  // The 32-byte digest is written in base64 without the closing "=", which leaves 43 characters
  // after the prefix.
  EXPECT_EQ(sha256Fingerprint({}), "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
  auto store = std::make_shared<MemoryKnownHostStore>();
  auto yes = std::make_shared<ScriptedPrompt>(true);
  auto no = std::make_shared<ScriptedPrompt>(false);
  HostKeyVerifier v{store, yes, [] { return "T0"; }, [] { return "ID"; }};
  const std::vector<std::uint8_t> key{1, 2, 3}, other{4, 5};
  EXPECT_EQ(*v.verify("Host", 22, "ssh-ed25519", key), HostKeyVerdict::trusted);
  // The row holds the key in padded base64: bytes 1, 2, 3 become "AQID", and the two bytes 4, 5
  // used further down become "BAU=".
  EXPECT_EQ(store->all().at(0), (KnownHostEntry{"ID", "Host", 22, "ssh-ed25519", sha256Fingerprint(key), "AQID", "T0"}));
  // Same key: no question. Other port or case: a new host.
  EXPECT_EQ(*v.verify("Host", 22, "ssh-ed25519", key), HostKeyVerdict::trusted);
  EXPECT_EQ(yes->asked().size(), 1u);
  // Shares the store with v but says no, so refusals are tested against the row that v has saved.
  HostKeyVerifier refuse{store, no, [] { return "T1"; }, [] { return "ID2"; }};
  EXPECT_EQ(*refuse.verify("host", 22, "ssh-ed25519", key), HostKeyVerdict::rejected);
  // rfind with position 0 can match only at the start, so this tests for a prefix: the question
  // was about a new host, not a changed key.
  EXPECT_EQ(no->asked().back().rfind("new host", 0), 0u);
  // A changed key refused leaves the row; accepted keeps id and first-seen.
  EXPECT_EQ(*refuse.verify("Host", 22, "ssh-ed25519", other), HostKeyVerdict::rejected);
  EXPECT_EQ(store->all().at(0).publicKey, "AQID");
  EXPECT_EQ(*v.verify("Host", 22, "ssh-ed25519", other), HostKeyVerdict::trusted);
  EXPECT_EQ(store->all().at(0), (KnownHostEntry{"ID", "Host", 22, "ssh-ed25519", sha256Fingerprint(other), "BAU=", "T0"}));
}

TEST(HostKeyTrust, AFailingStoreFailsTheCheckWithoutAQuestion) {
  const std::vector<std::uint8_t> key{1, 2, 3};
  // A row for the same host and port under another key type than the one presented, which makes
  // the presented key a change of type.
  const KnownHostEntry otherType{"ID", "Host", 22, "ecdsa-sha2-nistp256", "SHA256:prev", "BAU=", "T0"};
  struct Case {
    std::string name;
    std::function<void(FailingKnownHostStore&)> arrange;
    // Tells whether the failure came before or after the prompt: 0 for a failed lookup, 1 for a
    // failed write after a yes.
    std::size_t questions;  // asked before the store failed
  };
  const std::vector<Case> cases = {
      {"lookup of the presented type", [](auto& s) { s.failLookupOf = [](auto&) { return true; }; }, 0},
      // Were this failure read as "not trusted", a changed key type would become a
      // first-use question, the weaker warning.
      {"lookup of another type",
       [&](auto& s) {
         // The row is saved before the failure is switched on. The lookup of ssh-ed25519 then
         // succeeds and finds nothing, and it is the search through the other types that fails.
         ASSERT_TRUE(s.save(otherType).ok());
         s.failLookupOf = [](const std::string& t) { return t != "ssh-ed25519"; };
       },
       0},
      {"save after yes", [](auto& s) { s.failSave = true; }, 1},
      {"replace of a changed key after yes",
       [](auto& s) {
         // The same key type with a different fingerprint, so the user is asked about a changed
         // key and only the write after the yes fails.
         ASSERT_TRUE(s.save({"ID", "Host", 22, "ssh-ed25519", "SHA256:old", "BAU=", "T0"}).ok());
         s.failReplace = true;
       },
       1},
      {"replace of another type after yes",
       [&](auto& s) {
         // Here the old row has another type, so accepting the new key also has to go through
         // replace().
         ASSERT_TRUE(s.save(otherType).ok());
         s.failReplace = true;
       },
       1},
  };
  for (const auto& c : cases) {
    auto store = std::make_shared<FailingKnownHostStore>();
    c.arrange(*store);
    auto prompt = std::make_shared<ScriptedPrompt>(true);
    HostKeyVerifier v{store, prompt, [] { return "T1"; }, [] { return "NEW"; }};
    auto r = v.verify("Host", 22, "ssh-ed25519", key);
    // The result must be an error, not a rejected verdict, and a yes from the user does not count
    // as trust when it could not be stored.
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message, FailingKnownHostStore::kError) << c.name;
    EXPECT_EQ(prompt->asked().size(), c.questions) << c.name;
  }
  auto store = std::make_shared<FailingKnownHostStore>();
  // One unreadable type is enough to fail the whole list, so a caller does not get a shorter list
  // that looks complete.
  store->failLookupOf = [](const std::string& t) { return t == "ssh-rsa"; };
  auto types = HostKeyVerifier::make(store, std::make_shared<ScriptedPrompt>(true)).trustedKeyTypes("Host", 22);
  ASSERT_FALSE(types.ok());
  EXPECT_EQ(types.error().message, FailingKnownHostStore::kError);

  // No store at all: both checks fail the same way, and nothing is asked.
  auto prompt = std::make_shared<ScriptedPrompt>(true);
  const HostKeyVerifier none{nullptr, prompt, [] { return "T1"; }, [] { return "NEW"; }};
  const auto verdict = none.verify("Host", 22, "ssh-ed25519", key);
  ASSERT_FALSE(verdict.ok());
  EXPECT_EQ(verdict.error().message, "No store of trusted host keys is open.");
  EXPECT_FALSE(none.trustedKeyTypes("Host", 22).ok());
  EXPECT_TRUE(prompt->asked().empty());
}

}  // namespace
}  // namespace corvanthel::ssh_engine
