// The key screens' models against a vault in a temporary folder, over key files that
// ssh-keygen and puttygen write at test time: the list's fingerprints beside ssh-keygen's,
// every refusal of the key form (typed in and read from a file) storing nothing, the keys
// it stores, generated keys beside ssh-keygen -y, the delete of a key that logins use, the
// key-folder offer, forgetting a trusted host, and the secret clipboard copy.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <fstream>
#include <sstream>

#include "corvanthel/key-manager/GenerateKeyModel.h"
#include "corvanthel/key-manager/KeyClipboard.h"
#include "corvanthel/key-manager/KeyFormModel.h"
#include "corvanthel/key-manager/KeyManagerModel.h"
#include "corvanthel/key-manager/KeyTexts.h"
#include "corvanthel/key-manager/KnownHostsModel.h"
#include "ssh-engine/tests/KeyFixtures.h"
#include "vault-store/tests/VaultTestSupport.h"

namespace corvanthel::key_manager {
namespace {

using ssh_engine::testing::KeyFiles;
using ssh_engine::testing::readFile;
using ssh_engine::testing::shellQuote;
using ssh_engine::testing::typeAndBlob;
using vault_store::HostRecord;
using vault_store::IdentityRecord;
using vault_store::KeyRecord;
using vault_store::KnownHostRecord;

bool waitUntil(const std::function<bool()>& done, int ms = 20000) {
  return QTest::qWaitFor(done, ms);
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class KeyScreensTest : public ::testing::Test {
 protected:
  vault_store::VaultDatabase& db() { return *vault_.db; }
  std::vector<KeyRecord> storedKeys() { return *db().repository<KeyRecord>().all(); }

  // Saves the form and waits for its answer: the stored key, or the message.
  std::variant<KeyRecord, std::string> saveForm(KeyFormModel& form) {
    QSignalSpy saved(&form, &KeyFormModel::saved);
    form.save();
    EXPECT_TRUE(form.busy()) << "the check runs on a worker";
    EXPECT_FALSE(form.canSave()) << "one save at a time";
    if (!waitUntil([&] { return !form.busy(); })) return std::string("never answered");
    if (!saved.isEmpty()) return saved.front().front().value<KeyRecord>();
    return form.errorText().value_or("no message");
  }

  void addIdentity(const std::string& id, const std::string& label,
                   std::optional<std::string> keyId) {
    auto identity = vaulttest::identityRecord(id, std::move(keyId));
    identity.label = label;
    ASSERT_TRUE(db().repository<IdentityRecord>().insert(identity));
  }

  void addHost(const std::string& id, const std::string& label, const std::string& identityId) {
    if (!db().repository<vault_store::VaultRecord>().find("V1")->has_value()) {
      ASSERT_TRUE(db().repository<vault_store::VaultRecord>().insert(vaulttest::vaultRecord("V1")));
    }
    auto host = vaulttest::hostRecord(id, "V1");
    host.label = label;
    host.identityId = identityId;
    ASSERT_TRUE(db().repository<HostRecord>().insert(host));
  }

  KeyRecord addKey(const std::string& id, const std::string& name, const std::string& publicLine) {
    auto key = vaulttest::keyRecord(id);
    key.name = name;
    key.publicLine = publicLine;
    auto written = db().repository<KeyRecord>().insert(key);
    EXPECT_TRUE(written);
    return *written;
  }

  vaulttest::OpenVault vault_;
  KeyFiles files_;
};

// ---- the list -------------------------------------------------------------------------

TEST_F(KeyScreensTest, FingerprintsAreThoseSshKeygenPrintsForEveryKeyType) {
  const std::vector<std::pair<std::string, std::string>> kinds = {{"ed25519", "-t ed25519"},
                                                                  {"ecdsa256", "-t ecdsa -b 256"},
                                                                  {"ecdsa384", "-t ecdsa -b 384"},
                                                                  {"ecdsa521", "-t ecdsa -b 521"},
                                                                  {"rsa", "-t rsa -b 2048"}};
  for (const auto& [name, args] : kinds) {
    const auto path = files_.sshKeygen(name, args + " -N ''");
    const auto listed =
        testsupport::runCommand("ssh-keygen -l -E sha256 -f " + shellQuote(path.string() + ".pub"));
    ASSERT_EQ(listed.status, 0) << name;
    std::istringstream words(listed.output);
    std::string bits, expected;
    words >> bits >> expected;
    EXPECT_EQ(fingerprintText(readFile(path.string() + ".pub")), expected) << name;
    addKey("K-" + name, name, readFile(path.string() + ".pub"));
  }
  // The list shows each key with the same text (the model reads the stored line).
  KeyManagerModel model(vault_.db, files_.path("no-such-folder"));
  QSignalSpy listChanged(&model, &KeyManagerModel::listChanged);
  model.reload();
  ASSERT_TRUE(waitUntil([&] { return model.loaded(); }));
  EXPECT_EQ(listChanged.count(), 1) << "the window reads its lists again after every read";
  ASSERT_EQ(model.rows().size(), kinds.size());
  EXPECT_TRUE(model.folderKeys().empty());

  for (const std::string line : {"ssh-ed25519", "ssh-ed25519 not*base64", "", "  "})
    EXPECT_EQ(fingerprintText(line), "\u2014") << line;
}

TEST_F(KeyScreensTest, TheListNamesTheHostsThatLogInWithEachKey) {
  const auto used = addKey("K1", "used", "ssh-ed25519 AAAA");
  addKey("K2", "unused", "ssh-ed25519 AAAA");
  addIdentity("I1", "ops", "K1");
  addIdentity("I2", "deploy", "K1");
  addIdentity("I3", "other", "K2");
  addHost("H1", "web", "I1");
  addHost("H2", "db", "I2");
  KeyManagerModel model(vault_.db, files_.path("none"));
  model.reload();
  ASSERT_TRUE(waitUntil([&] { return model.loaded(); }));
  std::map<std::string, std::string> usedBy;
  for (const auto& row : model.rows()) usedBy[row.key.name] = usedByText(row.hostLabels);
  EXPECT_EQ(usedBy["used"], "Used by web, db");
  EXPECT_EQ(usedBy["unused"], "Not used by any host");
}

// The user's key folder: keys the vault holds already are not offered again; an
// encrypted one is offered as such.
TEST_F(KeyScreensTest, TheKeyFolderOffersTheKeysTheVaultDoesNotHold) {
  const auto stored = files_.sshKeygen("id_ed25519", "-t ed25519 -N ''");
  files_.sshKeygen("id_ecdsa", "-t ecdsa -b 256 -N ''");
  files_.sshKeygen("locked", "-t ed25519 -N 'pass word'");
  addKey("K1", "mine", readFile(stored.string() + ".pub"));
  KeyManagerModel model(vault_.db, files_.path(""));
  model.reload();
  ASSERT_TRUE(waitUntil([&] { return model.loaded(); }));
  std::vector<std::string> offered;
  for (const auto& key : model.folderKeys()) offered.push_back(key.name);
  EXPECT_EQ(offered, (std::vector<std::string>{"id_ecdsa", "locked"}));

  // Importing one opens the form on its file.
  QSignalSpy requested(&model, &KeyManagerModel::formRequested);
  model.importFile(model.folderKeys()[1].url);
  ASSERT_EQ(requested.count(), 1);
  const auto request = requested.front().front().value<KeyFormRequest>();
  EXPECT_EQ(request.name, "locked");
  EXPECT_EQ(request.pem, files_.text("locked"));
  EXPECT_FALSE(request.existing.has_value());
}

// ---- the key form ---------------------------------------------------------------------

// An encrypted OpenSSH key file with its bcrypt round count replaced.
std::string withBcryptRounds(const std::string& pem, std::uint32_t rounds) {
  std::istringstream lines(pem);
  std::string begin, line, body;
  std::getline(lines, begin);
  while (std::getline(lines, line) && !line.starts_with("-----END")) body += line;
  QByteArray raw = QByteArray::fromBase64(QByteArray::fromStdString(body));
  const auto u32 = [&](qsizetype at) {
    return static_cast<qsizetype>(static_cast<std::uint8_t>(raw[at]) << 24 |
                                  static_cast<std::uint8_t>(raw[at + 1]) << 16 |
                                  static_cast<std::uint8_t>(raw[at + 2]) << 8 |
                                  static_cast<std::uint8_t>(raw[at + 3]));
  };
  qsizetype at = 15;        // "openssh-key-v1\0"
  at += 4 + u32(at);        // the cipher's name
  at += 4 + u32(at);        // the KDF's name
  at += 4;                  // the length of its options
  at += 4 + u32(at);        // the salt
  for (int i = 0; i < 4; ++i) raw[at + i] = static_cast<char>((rounds >> (24 - 8 * i)) & 0xff);
  const std::string encoded = raw.toBase64().toStdString();
  std::string out = begin + "\n";
  for (std::size_t i = 0; i < encoded.size(); i += 70) out += encoded.substr(i, 70) + "\n";
  return out + "-----END OPENSSH PRIVATE KEY-----\n";
}

struct Refusal {
  std::string name;
  std::string text;        // the key text
  std::string passphrase;  // typed
  std::string certificate;
  std::string message;
};

TEST_F(KeyScreensTest, EveryRefusalEndsInItsMessageAndStoresNothingWhetherTypedOrReadFromAFile) {
  const auto plain = files_.text(files_.sshKeygen("plain", "-t ed25519 -N ''").filename());
  const auto encrypted =
      files_.text(files_.sshKeygen("enc", "-t ed25519 -N 'right one' -a 2").filename());
  const auto rsa = files_.text(files_.sshKeygen("rsa", "-t rsa -b 2048 -N ''").filename());
  const auto rsaPem =
      files_.text(files_.sshKeygen("rsapem", "-t rsa -b 2048 -N '' -m PEM").filename());
  const auto chacha = files_.text(
      files_.sshKeygen("chacha", "-t ed25519 -N secret -Z chacha20-poly1305@openssh.com -a 1")
          .filename());
  // The first two lines of the body: 140 base64 characters, whole groups, cut mid-key.
  std::istringstream lines(plain);
  std::string begin, first, second;
  std::getline(lines, begin);
  std::getline(lines, first);
  std::getline(lines, second);
  const std::string truncated =
      begin + "\n" + first + "\n" + second + "\n-----END OPENSSH PRIVATE KEY-----\n";
  // A wrong container magic: the first base64 group changed.
  std::string corrupted = plain;
  corrupted.replace(begin.size() + 1, 4, "AAAA");

  const std::vector<Refusal> cases = {
      {"not a key", "hello, world\n", "", "", keyMessage::notOpenSSH},
      {"RSA in PEM form", rsaPem, "", "", keyMessage::notOpenSSH},
      {"truncated", truncated, "", "", keyMessage::cannotParse},
      {"corrupted", corrupted, "", "", keyMessage::cannotParse},
      {"OpenSSH RSA", rsa, "", "", keyMessage::unsupportedType("ssh-rsa")},
      {"no passphrase", encrypted, "", "", keyMessage::passphraseNeeded},
      {"wrong passphrase", encrypted, "wrong one", "", keyMessage::wrongPassphrase},
      {"unsupported cipher", chacha, "secret", "", keyMessage::cipherUnsupported},
      {"too many bcrypt rounds", withBcryptRounds(encrypted, 4097), "right one", "",
       keyMessage::roundsRefused},
      {"no bcrypt rounds", withBcryptRounds(encrypted, 0), "right one", "", keyMessage::roundsRefused},
      {"not a certificate", plain, "", readFile(files_.path("plain.pub")),
       keyMessage::notACertificate},
  };
  for (const bool fromFile : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + (fromFile ? " (file)" : " (typed)"));
      KeyFormModel form(vault_.db, std::nullopt, "", "");
      if (fromFile) {
        const auto path = files_.path("input-" + std::to_string(&c - cases.data()));
        writeFile(path, c.text);
        form.loadFile(path);
        EXPECT_EQ(form.input().name, path.filename().string()) << "an empty label takes the name";
      } else {
        form.setName("typed");
        form.setPem(c.text);
      }
      form.setPassphrase(c.passphrase);
      form.setCertificate(c.certificate);
      const auto outcome = saveForm(form);
      ASSERT_TRUE(std::holds_alternative<std::string>(outcome)) << "stored";
      EXPECT_EQ(std::get<std::string>(outcome), c.message);
      EXPECT_TRUE(form.canSave()) << "the form stays open for another try";
      EXPECT_TRUE(storedKeys().empty());
    }
  }
}

TEST_F(KeyScreensTest, AFileThatIsNoTextIsRefusedAndChangesNothing) {
  KeyFormModel form(vault_.db, std::nullopt, "kept", "");
  for (const auto& bytes : {std::string("\xff\xfe\x00key", 6), std::string(2 << 20, 'A')}) {
    const auto path = files_.path("binary");
    writeFile(path, bytes);
    form.loadFile(path);
    EXPECT_EQ(form.errorText(), keyMessage::unreadableFile);
    EXPECT_EQ(form.input().pem, "");
    EXPECT_EQ(form.input().name, "kept");
  }
  KeyManagerModel list(vault_.db, files_.path(""));
  QSignalSpy requested(&list, &KeyManagerModel::formRequested);
  list.importFile(files_.path("binary"));
  EXPECT_EQ(requested.count(), 0);
  EXPECT_EQ(list.error(), keyMessage::unreadableFile);
}

TEST_F(KeyScreensTest, AcceptedKeysAreStoredWithTheirPassphrasePolicyPublicLineAndCertificate) {
  const auto encrypted = files_.sshKeygen("enc", "-t ecdsa -b 256 -N 'right one' -a 4");
  const auto plain = files_.sshKeygen("plain", "-t ed25519 -N ''");
  const auto ca = files_.sshKeygen("ca", "-t ed25519 -N ''");
  ASSERT_EQ(testsupport::runCommand("ssh-keygen -q -s " + shellQuote(ca.string()) +
                                    " -I test -n user " + shellQuote(plain.string() + ".pub"))
                .status,
            0);

  KeyFormModel first(vault_.db, std::nullopt, "", "");
  first.loadFile(encrypted);
  first.setPassphrase("right one");
  const auto stored = saveForm(first);
  ASSERT_TRUE(std::holds_alternative<KeyRecord>(stored)) << std::get<std::string>(stored);
  const auto& key = std::get<KeyRecord>(stored);
  EXPECT_EQ(key.name, "enc");
  EXPECT_EQ(key.type, vault_core::KeyType::ecdsaP256);
  EXPECT_EQ(key.passphrase, "right one");
  EXPECT_EQ(key.passphrasePolicy, vault_core::PassphrasePolicy::stored);
  EXPECT_EQ(key.publicLine, files_.publicLine("enc")) << "derived, without a comment";
  EXPECT_EQ(key.id.size(), 36u);
  EXPECT_FALSE(key.createdAt.empty()) << "the record as the vault wrote it";

  KeyFormModel second(vault_.db, std::nullopt, "", "");
  second.setName("  ");
  second.setPem(files_.text("plain"));
  second.setPassphrase("typed for a plain key");
  second.setPublicKey("\n  " + readFile(plain.string() + ".pub"));
  second.setCertificate(readFile(plain.string() + "-cert.pub") + "\n\n");
  const auto withCert = saveForm(second);
  ASSERT_TRUE(std::holds_alternative<KeyRecord>(withCert)) << std::get<std::string>(withCert);
  const auto& certKey = std::get<KeyRecord>(withCert);
  EXPECT_EQ(certKey.name, "  ") << "a label of blanks is stored as typed";
  EXPECT_EQ(certKey.passphrase, std::nullopt);
  EXPECT_EQ(certKey.passphrasePolicy, vault_core::PassphrasePolicy::none);
  EXPECT_EQ(certKey.publicLine, trimmedText(readFile(plain.string() + ".pub")));
  EXPECT_EQ(certKey.certificate, trimmedText(readFile(plain.string() + "-cert.pub")));
  EXPECT_EQ(storedKeys().size(), 2u);
}

// Editing: the id and creation time stay. The public-key field keeps the line it shows
// when the private key is replaced: that line is stored beside the new key (whose type it
// takes), and clearing the field brings the new key's own line.
TEST_F(KeyScreensTest, EditingKeepsTheIdAndThePublicLineTheFieldStillShows) {
  KeyFormModel form(vault_.db, std::nullopt, "", "");
  form.loadFile(files_.sshKeygen("old", "-t ed25519 -N ''"));
  const auto first = saveForm(form);
  ASSERT_TRUE(std::holds_alternative<KeyRecord>(first));
  const auto stored = std::get<KeyRecord>(first);
  vault_.clock.advance(std::chrono::seconds(5));

  KeyFormModel edit(vault_.db, stored, "ignored", "ignored");
  EXPECT_EQ(edit.title(), "Edit key");
  EXPECT_EQ(edit.input().name, "old");
  EXPECT_EQ(edit.input().publicKey, stored.publicLine);
  edit.setPem(files_.text(files_.sshKeygen("new", "-t ecdsa -b 256 -N ''").filename()));
  EXPECT_EQ(edit.input().publicKey, stored.publicLine) << "the field keeps what it shows";
  const auto second = saveForm(edit);
  ASSERT_TRUE(std::holds_alternative<KeyRecord>(second));
  const auto& changed = std::get<KeyRecord>(second);
  EXPECT_EQ(changed.id, stored.id);
  EXPECT_EQ(changed.createdAt, stored.createdAt);
  EXPECT_NE(changed.updatedAt, stored.updatedAt);
  EXPECT_EQ(changed.type, vault_core::KeyType::ecdsaP256) << "the type is the new key's";
  EXPECT_EQ(changed.publicLine, stored.publicLine);
  ASSERT_EQ(storedKeys().size(), 1u);

  KeyFormModel again(vault_.db, changed, "", "");
  again.setPublicKey(" \n");
  const auto third = saveForm(again);
  ASSERT_TRUE(std::holds_alternative<KeyRecord>(third));
  EXPECT_EQ(std::get<KeyRecord>(third).publicLine, files_.publicLine("new"));
  ASSERT_EQ(storedKeys().size(), 1u);
  EXPECT_EQ(fingerprintText(storedKeys()[0].publicLine),
            fingerprintText(readFile(files_.path("new.pub"))));
}

// A list the vault could not read says so; once a later read works, the message goes.
TEST_F(KeyScreensTest, AReadThatWorksAgainTakesBackTheReadError) {
  vaulttest::execute(db(), "ALTER TABLE key RENAME TO key_away");
  KeyManagerModel model(vault_.db, files_.path("none"));
  QSignalSpy changed(&model, &KeyManagerModel::listChanged);
  model.reload();
  ASSERT_TRUE(waitUntil([&] { return changed.count() == 1; }));
  ASSERT_TRUE(model.error().has_value());
  EXPECT_EQ(*model.error(), "Couldn't read the keys from the vault.");
  vaulttest::execute(db(), "ALTER TABLE key_away RENAME TO key");
  model.reload();
  ASSERT_TRUE(waitUntil([&] { return changed.count() == 2; }));
  EXPECT_FALSE(model.error().has_value()) << *model.error();
}

// A write the vault refuses is said in the sheet, which stays open; no key is handed on as
// if it had been stored.
TEST_F(KeyScreensTest, AFailedWriteKeepsEitherSheetOpenWithItsMessage) {
  vaulttest::execute(db(), "ALTER TABLE key RENAME TO key_away");
  KeyFormModel form(vault_.db, std::nullopt, "", "");
  form.loadFile(files_.sshKeygen("plain", "-t ed25519 -N ''"));
  const auto outcome = saveForm(form);
  ASSERT_TRUE(std::holds_alternative<std::string>(outcome));
  EXPECT_EQ(std::get<std::string>(outcome), keyMessage::cannotSave);
  EXPECT_TRUE(form.canSave()) << "another try is possible";

  GenerateKeyModel generator(vault_.db, "me@box");
  generator.setName("never stored");
  QSignalSpy saved(&generator, &GenerateKeyModel::saved);
  generator.generate();
  ASSERT_TRUE(waitUntil([&] { return !generator.busy(); }));
  EXPECT_EQ(generator.errorText(), keyMessage::cannotSave);
  EXPECT_FALSE(generator.stored().has_value());
  EXPECT_EQ(saved.count(), 0);
}

// ---- generation -----------------------------------------------------------------------

TEST_F(KeyScreensTest, GeneratedKeysAreStoredAndTheirPublicLineIsTheOneSshKeygenDerives) {
  for (const auto kind : {GenerateKeyModel::Kind::ed25519, GenerateKeyModel::Kind::ecdsaP256}) {
    GenerateKeyModel model(vault_.db, "me@box");
    EXPECT_FALSE(model.canGenerate()) << "a name first";
    model.setKind(kind);
    model.setName(kind == GenerateKeyModel::Kind::ed25519 ? "made-ed" : "made-p256");
    QSignalSpy saved(&model, &GenerateKeyModel::saved);
    model.generate();
    EXPECT_TRUE(model.busy());
    EXPECT_FALSE(model.canGenerate());
    ASSERT_TRUE(waitUntil([&] { return !model.busy(); }));
    ASSERT_EQ(saved.count(), 1) << model.errorText().value_or("");
    ASSERT_TRUE(model.stored().has_value());
    const auto key = *model.stored();
    EXPECT_EQ(key.type,
              kind == GenerateKeyModel::Kind::ed25519 ? vault_core::KeyType::ed25519 : vault_core::KeyType::ecdsaP256);
    EXPECT_EQ(key.passphrasePolicy, vault_core::PassphrasePolicy::none);
    EXPECT_FALSE(key.passphrase.has_value());
    EXPECT_FALSE(key.certificate.has_value());
    EXPECT_EQ(key.createdAt, key.updatedAt);
    EXPECT_TRUE(key.publicLine.ends_with(" me@box"));

    const auto stored = *db().repository<KeyRecord>().find(key.id);
    ASSERT_TRUE(stored.has_value());
    const auto path = files_.path(key.name);
    writeFile(path, stored->privatePem);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    const auto derived = testsupport::runCommand("ssh-keygen -y -f " + shellQuote(path.string()));
    ASSERT_EQ(derived.status, 0) << derived.output;
    EXPECT_EQ(typeAndBlob(derived.output), typeAndBlob(stored->publicLine));

    model.copyPublicKey();
    EXPECT_TRUE(model.copied());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(key.publicLine));
  }
  EXPECT_EQ(storedKeys().size(), 2u);
}

// A passphrase typed in the sheet protects the stored key file: ssh-keygen opens it with
// that passphrase, and the vault keeps the passphrase for logging in unattended.
TEST_F(KeyScreensTest, AGeneratedKeyWithAPassphraseIsStoredEncryptedWithItsPassphrase) {
  GenerateKeyModel model(vault_.db, "me@box");
  model.setName("locked");
  model.setPassphrase("two words");
  model.generate();
  ASSERT_TRUE(waitUntil([&] { return !model.busy(); }));
  ASSERT_TRUE(model.stored().has_value()) << model.errorText().value_or("");
  const auto key = *model.stored();
  EXPECT_EQ(key.passphrase, "two words");
  EXPECT_EQ(key.passphrasePolicy, vault_core::PassphrasePolicy::stored);
  const auto path = files_.path("locked");
  writeFile(path, key.privatePem);
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  const auto derived = testsupport::runCommand("ssh-keygen -y -P 'two words' -f " +
                                               shellQuote(path.string()) + " 2>&1");
  ASSERT_EQ(derived.status, 0) << derived.output;
  EXPECT_EQ(typeAndBlob(derived.output), typeAndBlob(key.publicLine));
  EXPECT_NE(testsupport::runCommand("ssh-keygen -y -P '' -f " + shellQuote(path.string()) + " 2>&1")
                .status,
            0)
      << "the file is not readable without the passphrase";
}

// ---- deleting -------------------------------------------------------------------------

TEST_F(KeyScreensTest, AKeyThatLoginsUseIsDeletedOnlyAfterTheQuestionThatNamesThem) {
  const auto key = addKey("K1", "work", "ssh-ed25519 AAAA");
  addIdentity("I1", "ops", "K1");
  addIdentity("I2", "deploy", "K1");
  addHost("H1", "web", "I1");
  addHost("H2", "db", "I2");
  addHost("H3", "cache", "I2");
  KeyManagerModel model(vault_.db, files_.path(""));
  QSignalSpy asked(&model, &KeyManagerModel::deleteQuestionAsked);
  model.requestDelete(key);
  ASSERT_TRUE(waitUntil([&] { return asked.count() == 1; }));
  EXPECT_EQ(model.deleteImpact(),
            "\u201Cwork\u201D is used by 2 identities (ops, deploy) and 3 hosts. Deleting it "
            "breaks key login for them until you pick another key or switch login method.");
  model.cancelDelete();
  QTest::qWait(100);
  EXPECT_EQ(storedKeys().size(), 1u) << "cancel keeps the key";

  model.requestDelete(key);
  ASSERT_TRUE(waitUntil([&] { return asked.count() == 2; }));
  ASSERT_TRUE(model.pendingDelete().has_value());
  QSignalSpy listChanged(&model, &KeyManagerModel::listChanged);
  model.confirmDelete();
  ASSERT_TRUE(waitUntil([&] { return listChanged.count() == 1; }));
  EXPECT_TRUE(storedKeys().empty());
  EXPECT_TRUE(model.rows().empty());
  EXPECT_EQ(vaulttest::queryInteger(db(), "SELECT COUNT(*) FROM tombstone WHERE entity = 'key'"),
            1);
  const auto identity = *db().repository<IdentityRecord>().find("I1");
  ASSERT_TRUE(identity.has_value()) << "the logins stay";
  EXPECT_FALSE(identity->keyId.has_value());
}

TEST_F(KeyScreensTest, TheDeleteQuestionCountsUsersAndHostsAsTheyAre) {
  const std::vector<std::tuple<int, int, std::string>> cases = {
      {1, 0, "\u201Ck\u201D is used by 1 identity (u0). Deleting"},
      {2, 1, "\u201Ck\u201D is used by 2 identities (u0, u1) and 1 host. Deleting"},
  };
  for (const auto& [users, hosts, start] : cases) {
    std::vector<std::string> labels;
    for (int i = 0; i < users; ++i) labels.push_back("u" + std::to_string(i));
    EXPECT_TRUE(deleteImpactText("k", labels, hosts).starts_with(start))
        << deleteImpactText("k", labels, hosts);
  }
}

TEST_F(KeyScreensTest, AnUnusedKeyGoesAtOnceAndNoneGoesWhenItsUsersCannotBeRead) {
  const auto unused = addKey("K1", "spare", "ssh-ed25519 AAAA");
  const auto other = addKey("K2", "other", "ssh-ed25519 AAAA");
  KeyManagerModel model(vault_.db, files_.path(""));
  QSignalSpy asked(&model, &KeyManagerModel::deleteQuestionAsked);
  QSignalSpy listChanged(&model, &KeyManagerModel::listChanged);
  model.requestDelete(unused);
  ASSERT_TRUE(waitUntil([&] { return listChanged.count() == 1; }));
  EXPECT_EQ(asked.count(), 0);
  EXPECT_EQ(storedKeys().size(), 1u);

  vaulttest::execute(db(), "ALTER TABLE identity RENAME TO identity_away");
  model.requestDelete(other);
  ASSERT_TRUE(waitUntil([&] { return model.error().has_value(); }));
  EXPECT_EQ(*model.error(),
            "Couldn't check which logins use \u201Cother\u201D, so it was not deleted.");
  QTest::qWait(100);
  EXPECT_EQ(asked.count(), 0);
  EXPECT_EQ(storedKeys().size(), 1u) << "not knowing who uses it, the key stays";
}

// ---- known hosts ----------------------------------------------------------------------

TEST_F(KeyScreensTest, ForgettingATrustedHostRemovesItsRowAndLeavesATombstone) {
  auto repository = db().knownHosts();
  auto ed = vaulttest::knownHostRecord("N1", "build.example", 2222, "ssh-ed25519");
  auto ecdsa = vaulttest::knownHostRecord("N2", "build.example", 2222, "ecdsa-sha2-nistp256");
  auto ftps = vaulttest::knownHostRecord("N3", "files.example", 12345, "ftps-cert");
  for (const auto& r : {ed, ecdsa, ftps}) ASSERT_TRUE(repository.save(r));
  KnownHostsModel model(vault_.db);
  model.reload();
  ASSERT_TRUE(waitUntil([&] { return model.loaded(); }));
  ASSERT_EQ(model.hosts().size(), 3u);
  EXPECT_EQ(hostAndPort(model.hosts()[2]), "files.example:12345") << "no digit grouping";
  EXPECT_EQ(model.hosts()[2].keyType, "ftps-cert");

  for (const std::string id : {"N1", "N2", "N3"}) {
    const auto before = model.hosts().size();
    const auto record = *std::find_if(model.hosts().begin(), model.hosts().end(),
                                      [&](const KnownHostRecord& r) { return r.id == id; });
    model.forget(record);
    ASSERT_TRUE(waitUntil([&] { return model.hosts().size() == before - 1; }));
  }
  EXPECT_TRUE(repository.all()->empty());
  EXPECT_EQ(
      vaulttest::queryInteger(db(), "SELECT COUNT(*) FROM tombstone WHERE entity = 'known_host'"),
      3);
  EXPECT_EQ(firstSeenDate("2025-01-31T12:00:00.000Z").size(), 10u);
  EXPECT_EQ(firstSeenDate("not a time"), "not a time");
}

// ---- the clipboard --------------------------------------------------------------------

TEST_F(KeyScreensTest, APrivateKeyCopyIsMarkedSecretAndClearedLaterUnlessReplaced) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  copySecretText("-----BEGIN OPENSSH PRIVATE KEY-----\nsecret\n", std::chrono::milliseconds(200));
  const QMimeData* data = clipboard->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->data(kPasswordManagerHint), "secret");
  EXPECT_TRUE(clipboard->text().contains("secret"));
  ASSERT_TRUE(waitUntil([&] { return clipboard->text().isEmpty(); }, 5000))
      << "the copy is taken off again";

  copySecretText("another secret", std::chrono::milliseconds(200));
  copyPlainText("something the user copied since");
  QTest::qWait(500);
  EXPECT_EQ(clipboard->text(), "something the user copied since") << "a newer copy stays";
  EXPECT_TRUE(clipboard->mimeData()->data(kPasswordManagerHint).isEmpty());
}

}  // namespace
}  // namespace corvanthel::key_manager
