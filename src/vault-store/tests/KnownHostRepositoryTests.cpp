// Trusted host keys: lookup by the exact triple, uniqueness, updates and forgetting.

#include "vault-store/tests/VaultTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace corvanthel::vault_store;
using namespace vaulttest;

// Exercises the repository of known host keys against a fresh database for each test. A row is
// identified by its id for find, update and remove, but lookup goes by host name, port and key
// type, and that triple must be unique. Saving fills the first-seen time from the test clock when
// it is empty, and removal leaves a tombstone. Both times can be checked exactly because the clock
// moves only when a test advances it.
class KnownHosts : public ::testing::Test {
 protected:
  OpenVault v;
  KnownHostRepository repo = v.db->knownHosts();
};

TEST_F(KnownHosts, SaveFillsAnEmptyFirstSeenAndKeepsAGivenOne) {
  auto filled = repo.save(knownHostRecord("K1", "alpha", 22, "ssh-ed25519"));
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->firstSeen, "2025-01-31T23:59:58.123Z");
  auto given = knownHostRecord("K2", "alpha", 22, "ftps-cert");
  given.firstSeen = "2020-05-05T05:05:05.005Z";
  ASSERT_TRUE(repo.save(given));
  EXPECT_EQ(repo.find("K2").value().value().firstSeen, "2020-05-05T05:05:05.005Z");
  EXPECT_EQ(repo.find("K1").value().value().firstSeen, "2025-01-31T23:59:58.123Z");
  EXPECT_EQ(repo.all().value().size(), 2u);  // the certificate row included
}

TEST_F(KnownHosts, OneKeyPerHostPortAndTypeMatchedExactly) {
  ASSERT_TRUE(repo.save(knownHostRecord("K1", "alpha", 22, "ssh-ed25519")));
  // K2 differs from K1 in its id alone, so it is the triple that clashes. The rows after it change
  // one part of the triple each and are accepted.
  auto second = repo.save(knownHostRecord("K2", "alpha", 22, "ssh-ed25519"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, StoreErrorKind::uniqueViolation);
  ASSERT_TRUE(repo.save(knownHostRecord("K3", "alpha", 2222, "ssh-ed25519")));
  ASSERT_TRUE(repo.save(knownHostRecord("K4", "alpha", 22, "ecdsa-sha2-nistp256")));
  // Host names are compared with case, so "Alpha" is a different host from "alpha", and "ALPHA"
  // below finds neither.
  ASSERT_TRUE(repo.save(knownHostRecord("K5", "Alpha", 22, "ssh-ed25519")));

  struct Case {
    std::string host;
    std::int64_t port;
    std::string type;
    std::optional<std::string> id;
  };
  const Case cases[] = {{"alpha", 22, "ssh-ed25519", "K1"},
                        {"alpha", 2222, "ssh-ed25519", "K3"},
                        {"alpha", 22, "ecdsa-sha2-nistp256", "K4"},
                        {"Alpha", 22, "ssh-ed25519", "K5"},
                        {"ALPHA", 22, "ssh-ed25519", std::nullopt},
                        {"alpha", 23, "ssh-ed25519", std::nullopt},
                        {"alpha", 22, "ssh-rsa", std::nullopt}};
  for (const Case& c : cases) {
    auto found = repo.lookup(c.host, c.port, c.type);
    // A miss is a successful lookup that holds no row. Only a database failure would make the
    // outer result false.
    ASSERT_TRUE(found);
    EXPECT_EQ(found->has_value() ? std::optional((*found)->id) : std::nullopt, c.id)
        << c.host << ":" << c.port << " " << c.type;
  }
  EXPECT_EQ(repo.find("K2").value(), std::nullopt);
}

TEST_F(KnownHosts, UpdateReplacesTheKeyAndRefusesMissingOrClashingRows) {
  ASSERT_TRUE(repo.save(knownHostRecord("K1", "alpha", 22, "ssh-ed25519")));
  ASSERT_TRUE(repo.save(knownHostRecord("K2", "beta", 22, "ssh-ed25519")));
  // The change starts from the stored row, so the first-seen time travels along in the copy and
  // survives the update.
  auto changed = repo.find("K1").value().value();
  changed.fingerprint = "SHA256:new";
  changed.publicKey = "AAAAnew";
  ASSERT_TRUE(repo.update(changed));
  auto read = repo.find("K1").value().value();
  EXPECT_EQ(read.fingerprint, "SHA256:new");
  EXPECT_EQ(read.publicKey, "AAAAnew");
  EXPECT_EQ(read.firstSeen, "2025-01-31T23:59:58.123Z");

  auto missing = repo.update(knownHostRecord("K9", "gamma", 22, "ssh-ed25519"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, StoreErrorKind::recordNotFound);
  // K1 renamed to "beta" would have the same triple as K2. The update is refused and K1 keeps its
  // old name.
  auto clash = read;
  clash.hostname = "beta";
  auto refused = repo.update(clash);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, StoreErrorKind::uniqueViolation);
  EXPECT_EQ(repo.find("K1").value().value().hostname, "alpha");
}

TEST_F(KnownHosts, ForgettingLeavesAKnownHostTombstone) {
  ASSERT_TRUE(repo.save(knownHostRecord("K1", "alpha", 22, "ssh-ed25519")));
  ASSERT_TRUE(repo.remove("K1"));
  EXPECT_EQ(repo.lookup("alpha", 22, "ssh-ed25519").value(), std::nullopt);
  // The second removal finds no row but still succeeds and renews the one tombstone: 58.123 plus 5
  // ms gives the 58.128 expected below.
  v.clock.advance(std::chrono::milliseconds(5));
  ASSERT_TRUE(repo.remove("K1"));
  auto marks = v.db->tombstones().all().value();
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].entity, "known_host");
  EXPECT_EQ(marks[0].deletedAt, "2025-01-31T23:59:58.128Z");
  EXPECT_TRUE(repo.all().value().empty());
}

}  // namespace
