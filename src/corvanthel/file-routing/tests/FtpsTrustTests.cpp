// The decision on an FTPS server certificate: trusted on first use (asked unless the
// system trusts it), the same certificate accepted silently later, a changed one refused
// without a question, and a pin that cannot be read failing instead of asking.
#include <gtest/gtest.h>

#include "corvanthel/file-routing/FtpsTrust.h"
#include "ssh-engine/tests/TestSupport.h"

namespace corvanthel::file_routing {
namespace {

using ftp_engine::FTPTrustDecision;
using ssh_engine::KnownHostEntry;
using ssh_engine::KnownHostStoreError;
using ssh_engine::testing::MemoryKnownHostStore;
using ssh_engine::testing::ScriptedPrompt;

// Not a real certificate. Fingerprint and pin are made from the raw bytes, so three known ones are
// enough and their digest can be checked by hand.
const std::vector<std::uint8_t> kCert{'a', 'b', 'c'};
// SHA-256 of "abc".
const std::string kCertFingerprint =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Fails on lookup but would accept a write, so that a reject in the test comes from the read alone
// and a wrongly written pin shows in the count.
class UnreadableStore : public ssh_engine::KnownHostStore {
 public:
  base::Result<std::optional<KnownHostEntry>, KnownHostStoreError> lookup(
      const std::string&, int, const std::string&) override {
    return base::fail(KnownHostStoreError{"database disk image is malformed"});
  }
  base::Status<KnownHostStoreError> save(const KnownHostEntry&) override {
    saves++;
    return base::Done{};
  }
  base::Status<KnownHostStoreError> replace(const KnownHostEntry&) override { return base::Done{}; }
  int saves = 0;
};

// The default address and port are those the decision table asks for. The stored public key is not
// the one of kCert, so the rows that accept a pin show that the fingerprint decides.
KnownHostEntry pin(const std::string& fingerprint, const std::string& address = "ftp.example.net",
                   int port = 990) {
  return {"PIN", address, port, "ftps-cert", fingerprint, "AAAA", "2026-01-01"};
}

TEST(CertificateFingerprint, IsTheLowerCaseHexOfTheDigest) {
  EXPECT_EQ(certificateFingerprint(kCert), kCertFingerprint);
  // An empty input still has a digest: 32 bytes, written as 64 hex digits.
  EXPECT_EQ(certificateFingerprint({}).size(), 64u);
}

// Runs each combination against a fresh store and prompt, so that no pin or question carries over
// from one row to the next.
TEST(FtpsCertificateTrust, FollowsTheDecisionTable) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;  // the pin's fingerprint
    bool systemTrusted;
    bool answer;
    FTPTrustDecision decision;
    bool asked;
    bool pinned;  // a new pin was written
  };
  // Where no question is expected, the scripted answer is the opposite of the decision. A row such
  // as "changed", with a yes waiting, would fail if the prompt were consulted after all.
  const Case cases[] = {
      {"same pin", kCertFingerprint, false, false, FTPTrustDecision::accept, false, false},
      {"same pin, system trusted", kCertFingerprint, true, false, FTPTrustDecision::accept, false,
       false},
      {"changed", std::string(64, '0'), false, true, FTPTrustDecision::reject, false, false},
      {"changed, system trusted", std::string(64, '0'), true, true, FTPTrustDecision::reject, false,
       false},
      {"new, system trusted", std::nullopt, true, false, FTPTrustDecision::accept, false, true},
      {"new, user says yes", std::nullopt, false, true, FTPTrustDecision::accept, true, true},
      {"new, user says no", std::nullopt, false, false, FTPTrustDecision::reject, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = std::make_shared<MemoryKnownHostStore>();
    if (c.stored) {
      ASSERT_TRUE(store->save(pin(*c.stored)).ok());
    }
    auto prompt = std::make_shared<ScriptedPrompt>(c.answer);
    FtpsCertificateTrust trust("ftp.example.net", 990, store, prompt);
    EXPECT_EQ(trust.decide(kCert, c.systemTrusted), c.decision);
    EXPECT_EQ(prompt->asked().size(), c.asked ? 1u : 0u);
    EXPECT_FALSE(trust.storeFailure());
    auto row = store->lookup("ftp.example.net", 990, "ftps-cert");
    ASSERT_TRUE(row.ok());
    // A new pin holds the certificate itself in Base64, "YWJj" being "abc", and an id of 36
    // characters, the length of a UUID with its hyphens.
    if (c.pinned) {
      ASSERT_TRUE(row->has_value());
      EXPECT_EQ((*row)->fingerprint, kCertFingerprint);
      EXPECT_EQ((*row)->publicKey, "YWJj");
      EXPECT_EQ((*row)->id.size(), 36u);
    } else if (c.stored) {
      // The id tells the original row from a rewritten one, which a matching fingerprint alone
      // would not.
      EXPECT_EQ((*row)->id, "PIN");  // never replaced
      EXPECT_EQ((*row)->fingerprint, *c.stored);
    } else {
      EXPECT_FALSE(row->has_value());
    }
  }
}

TEST(FtpsCertificateTrust, AsksWithTheBoundAddressAndTheFullFingerprint) {
  auto store = std::make_shared<MemoryKnownHostStore>();
  auto prompt = std::make_shared<ScriptedPrompt>(true);
  FtpsCertificateTrust trust("ftp.example.net", 21, store, prompt);
  EXPECT_EQ(trust.decide(kCert, false), FTPTrustDecision::accept);
  ASSERT_EQ(prompt->asked().size(), 1u);
  // The question has to name the server, the kind of key and the whole fingerprint, since a
  // shortened one could not be compared with what the server's owner publishes.
  EXPECT_NE(prompt->asked()[0].find("ftp.example.net"), std::string::npos);
  EXPECT_NE(prompt->asked()[0].find("ftps-cert"), std::string::npos);
  EXPECT_NE(prompt->asked()[0].find(kCertFingerprint), std::string::npos);
  // The data connections of the same connection then match silently.
  EXPECT_EQ(trust.decide(kCert, false), FTPTrustDecision::accept);
  EXPECT_EQ(prompt->asked().size(), 1u);
  // Another port of the same address is another server.
  FtpsCertificateTrust other("ftp.example.net", 990, store, prompt);
  // The store already holds this certificate for port 21, yet a second question follows: the port
  // is part of what a pin is looked up by.
  EXPECT_EQ(other.decide(kCert, false), FTPTrustDecision::accept);
  EXPECT_EQ(prompt->asked().size(), 2u);
}

// The prompt would say yes and the system's trust is tried both ways, so neither can turn an
// unreadable pin into an accept. Nothing may be saved either, as that could cover an existing pin.
TEST(FtpsCertificateTrust, APinThatCannotBeReadFailsWithTheStoresError) {
  for (bool systemTrusted : {false, true}) {
    auto store = std::make_shared<UnreadableStore>();
    auto prompt = std::make_shared<ScriptedPrompt>(true);
    FtpsCertificateTrust trust("ftp.example.net", 21, store, prompt);
    EXPECT_EQ(trust.decide(kCert, systemTrusted), FTPTrustDecision::reject);
    EXPECT_TRUE(prompt->asked().empty());
    EXPECT_EQ(store->saves, 0);
    ASSERT_TRUE(trust.storeFailure());
    // The store's message comes through unchanged, because the FTP opener puts it into its console
    // line.
    EXPECT_EQ(trust.storeFailure()->message, "database disk image is malformed");
  }
}

}  // namespace
}  // namespace corvanthel::file_routing
