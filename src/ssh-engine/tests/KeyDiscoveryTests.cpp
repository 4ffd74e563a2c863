// The key-folder scan over a folder of real key files and the files that sit beside them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ssh-engine/SSHKeyDiscovery.h"
#include "ssh-engine/tests/KeyFixtures.h"

namespace corvanthel::ssh_engine::testing {
namespace {

using Status = DiscoveredKey::Status;

// The temporary stream closes at the end of the statement, so the file is complete before anything
// scans it.
void write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

TEST(KeyDiscovery, ListsUsableAndEncryptedKeysInNameOrder) {
  KeyFiles keys;  // made elsewhere, copied in under the names a folder holds
  keys.sshKeygen("ed", "-t ed25519 -N ''");
  keys.sshKeygen("ec", "-t ecdsa -b 384 -N ''");
  keys.sshKeygen("enc", "-t ed25519 -N secret -a 1");
  keys.sshKeygen("chacha", "-t ed25519 -N secret -a 1 -Z chacha20-poly1305@openssh.com");
  keys.sshKeygen("rsa", "-t rsa -b 2048 -N ''");
  keys.sshKeygen("pem", "-t ecdsa -b 256 -N '' -m PEM");

  testsupport::TempDir folder;
  const auto& d = folder.path();
  // Written out of name order, so the order of the result has to come from the scan.
  write(d / "zeta_ed25519", keys.text("ed"));
  write(d / "zeta_ed25519.pub", readFile(keys.path("ed").string() + ".pub"));
  write(d / "Alpha_ecdsa", keys.text("ec"));
  write(d / "middle_encrypted", keys.text("enc"));
  write(d / "middle_chacha", keys.text("chacha"));
  // Each holds a valid key, so only its name can be the reason it is left out.
  for (const char* name : {"known_hosts", "config", "authorized_keys"})
    write(d / name, keys.text("ed"));
  write(d / ".hidden_key", keys.text("ed"));
  // This key and the PEM one below are intact but of kinds the scan does not list.
  write(d / "id_rsa", keys.text("rsa"));
  write(d / "legacy_pem", keys.text("pem"));
  write(d / "notes.txt", "no key in here");
  // Both marker lines are present but the data between them stops early, so finding the markers is
  // not enough to be listed.
  write(d / "damaged", keys.text("ed").substr(0, 200) + "\n-----END OPENSSH PRIVATE KEY-----\n");
  // Has the words of a key marker followed by bytes that are not UTF-8; the length 14 is 12
  // characters plus those two.
  write(d / "binary", std::string("PRIVATE KEY \xFF\xFE", 14));
  // A valid key one level down shows that the scan does not descend.
  std::filesystem::create_directory(d / "subfolder");
  write(d / "subfolder" / "nested_key", keys.text("ed"));
  ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0);  // would block a reader that opens it blindly

  const auto found = SSHKeyDiscovery::scan(d);
  // Encrypted keys carry no public line or type. For the others the public line is compared
  // without its comment, since publicLine cuts it off.
  const std::vector<DiscoveredKey> expected = {
      {d / "Alpha_ecdsa", "Alpha_ecdsa", Status::importable, keys.publicLine("ec"),
       "ecdsa-sha2-nistp384"},
      {d / "middle_chacha", "middle_chacha", Status::encrypted, std::nullopt, std::nullopt},
      {d / "middle_encrypted", "middle_encrypted", Status::encrypted, std::nullopt, std::nullopt},
      {d / "zeta_ed25519", "zeta_ed25519", Status::importable, keys.publicLine("ed"),
       "ssh-ed25519"},
  };
  // Fatal, because the loop below indexes expected by the size of found.
  ASSERT_EQ(found.size(), expected.size());
  for (std::size_t i = 0; i < found.size(); ++i)
    EXPECT_EQ(found[i], expected[i]) << i << ": " << found[i].name;
}

TEST(KeyDiscovery, AMissingFolderGivesNothing) {
  testsupport::TempDir folder;
  // A missing folder must give the same empty result as an empty one, without throwing.
  EXPECT_TRUE(SSHKeyDiscovery::scan(folder.path() / "does-not-exist").empty());
  EXPECT_TRUE(SSHKeyDiscovery::scan(folder.path()).empty());
}

}  // namespace
}  // namespace corvanthel::ssh_engine::testing
