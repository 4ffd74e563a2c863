/*
 * Checks vault backups from end to end: an export to disk and its import into another database,
 * bad files refused without changing anything, a merge previewed and then applied, a file sealed
 * by a separate Python script, and the daily automatic backup with its rotation. Vaults are
 * compared as snapshots or decoded payloads, after evening out the values that rightly differ,
 * such as install ids and newly made vault ids. The backup calls take their time as an argument,
 * so stamps and file names can be checked exactly.
 */
#include "vault-store/VaultAutoBackup.h"
#include "vault-store/VaultBackup.h"

#include "vault-format/PayloadJson.h"
#include "vault-store/VaultTransfer.h"
#include "vault-store/tests/TransferSupport.h"

#include "vault-core/Crypto.h"
#include "base/Base64.h"
#include "base/Uuid.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::vault_format;
using namespace corvanthel::vault_store;
using namespace vaulttest;
using transfertest::kTestMemKiB;
using transfertest::seed;
using transfertest::snapshot;
using corvanthel::vault_store::VaultBackup::ImportMode;
using corvanthel::vault_format::VaultFormatCodec::CodecError;

// Also placed between single quotes in a shell command below, so it must not contain one.
constexpr const char* kPass = "backup passphrase";
constexpr const char* kNow = "2026-12-14T08:05:09Z";

std::string readText(const std::filesystem::path& p) {
  std::stringstream s;
  // The temporary stream lives until the end of the statement, long enough for its buffer to be
  // copied. A file that can't be opened gives an empty text.
  s << std::ifstream(p, std::ios::binary).rdbuf();
  return s.str();
}

void writeText(const std::filesystem::path& p, const std::string& text) {
  // Opening for output empties an existing file, and the temporary closes it at the end of the
  // statement, so the next step sees all the bytes.
  std::ofstream(p, std::ios::binary) << text;
}

unsigned modeOf(const std::filesystem::path& p) {
  struct stat info {};
  ::stat(p.c_str(), &info);
  // Keeps the permission bits and drops the file type. The struct starts zeroed, so a missing file
  // gives 0, which matches none of the expected modes.
  return info.st_mode & 0777;
}

std::filesystem::path exported(VaultDatabase& db, const std::filesystem::path& file) {
  auto done = corvanthel::vault_store::VaultBackup::exportTo(db, file, kPass, kNow, "laptop", "1.0", kTestMemKiB);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
  // function that returns one.
  EXPECT_TRUE(done) << done.error().message();
  return file;
}

TEST(VaultBackup, ExportReplaceAndExportAgainGiveTheSamePayload) {
  OpenVault source, fresh;
  seed(*source.db);
  const auto file = exported(*source.db, source.dir.path() / "vault.corvanthel");
  EXPECT_EQ(modeOf(file), 0600u);
  const auto envelope = corvanthel::vault_store::VaultBackup::readEnvelope(file);
  ASSERT_TRUE(envelope);
  EXPECT_EQ(envelope->exportedAt, kNow);
  EXPECT_EQ(envelope->device, "laptop");

  const auto imported = corvanthel::vault_store::VaultBackup::importFile(file, kPass, ImportMode::replace, *fresh.db, kNow);
  ASSERT_TRUE(imported) << imported.error().message();
  EXPECT_FALSE(*imported) << "a replace has no plan";

  const auto again = exported(*fresh.db, fresh.dir.path() / "again.corvanthel");
  auto first = *corvanthel::vault_format::VaultFormatCodec::decode(*corvanthel::vault_store::VaultBackup::readEnvelope(file), kPass);
  auto second = *corvanthel::vault_format::VaultFormatCodec::decode(*corvanthel::vault_store::VaultBackup::readEnvelope(again), kPass);
  EXPECT_EQ(first.installId, "SOURCE-INSTALL");
  EXPECT_EQ(second.installId, "") << "the install id is the writer's own";
  // applyReplace never touches "meta", so the fresh vault still has its own id, here none. Evening
  // out this one difference lets the whole payloads be compared.
  second.installId = first.installId;
  EXPECT_EQ(second, first);
}

TEST(VaultBackup, ExportReplacesAnExistingFileWhole) {
  OpenVault v;
  seed(*v.db);
  const auto file = v.dir.path() / "out.corvanthel";
  // A long old file shows whether it is really replaced: if only its start were overwritten, the
  // x's left behind would follow the JSON and the read would fail.
  writeText(file, std::string(100000, 'x'));
  exported(*v.db, file);
  EXPECT_TRUE(corvanthel::vault_store::VaultBackup::readEnvelope(file));
  // A folder that doesn't exist is an error for an export; it isn't created.
  EXPECT_FALSE(corvanthel::vault_store::VaultBackup::exportTo(*v.db, v.dir.path() / "missing-folder" / "x.corvanthel", kPass, kNow,
                                     std::nullopt, std::nullopt, kTestMemKiB));
}

// Every kind of bad file fails with its error, and neither import mode changes the vault.
TEST(VaultBackup, BadFilesGiveTheirErrorAndLeaveTheVaultUnchanged) {
  OpenVault source, target;
  seed(*source.db);
  seed(*target.db);
  // Both vaults are seeded alike, so without this extra row a replace that wrongly went through
  // could go unnoticed.
  ASSERT_TRUE(target.db->repository<VaultRecord>().insert(vaultRecord("ONLY-HERE")));
  const auto good = readText(exported(*source.db, source.dir.path() / "good.corvanthel"));
  const auto goodJson = nlohmann::json::parse(good);
  const auto before = snapshot(*target.db);

  // Each call changes a fresh copy of the good file, so a case has just its own fault.
  const auto withJson = [&](auto change) {
    auto j = goodJson;
    change(j);
    return j.dump();
  };
  // Makes a file that decrypts correctly but whose content is no full payload, to reach the error
  // that comes after decryption.
  const auto undecodable = [&] {
    auto j = goodJson;
    const Bytes salt = *corvanthel::base::base64Decode(j["kdf"]["salt"].get<std::string>());
    const Bytes nonce = *corvanthel::base::base64Decode(j["cipher"]["nonce"].get<std::string>());
    // These values must match the kdf settings that stay in the file: its salt, three passes, and
    // the memory, given here in bytes and therefore multiplied by 1024. With others the key would
    // differ, and the case would end as a wrong passphrase.
    const auto key = corvanthel::vault_core::Crypto::deriveKey(asBytes(kPass), salt, 3, kTestMemKiB * 1024, 32);
    const std::string plain = R"({"schemaVersion":1,"installId":"x"})";
    // The file's nonce is used again, because the cipher section of the JSON isn't changed.
    j["payload"] = corvanthel::base::base64Encode(
        *corvanthel::vault_core::Crypto::sealWithNonce(asBytes(plain), *key, corvanthel::vault_format::VaultFormatCodec::exportAssociatedData(), nonce));
    return j.dump();
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<CodecError> expected;  // nothing: a file error
    const char* passphrase = kPass;
  };
  // Empty bytes mark the case that put turns into an oversized file. It is used again below by its
  // index 7, so a case added before it shifts that index. In the memory case, 4 * 1024 * 1024 KiB
  // comes to 4 GiB.
  const std::vector<Case> cases = {
      {"not JSON", "this is a text file\n", CodecError::malformed()},
      {"not ours", withJson([](auto& j) { j["format"] = "otherapp"; }), CodecError::notCorvanthel()},
      {"truncated", good.substr(0, good.size() - 40), CodecError::malformed()},
      {"wrong passphrase", good, CodecError::wrongPassphraseOrCorrupt(), "not the passphrase"},
      {"newer format", withJson([](auto& j) { j["version"] = 2; }), CodecError::unsupportedVersion(2)},
      {"too much memory", withJson([](auto& j) { j["kdf"]["memKiB"] = 4 * 1024 * 1024; }), CodecError::malformed()},
      {"too many passes", withJson([](auto& j) { j["kdf"]["iterations"] = 1000; }), CodecError::malformed()},
      {"over 64 MiB", "", CodecError::tooLarge()},  // made sparse below
      {"sealed payload that does not decode", undecodable(), CodecError::malformed()},
  };
  const auto file = target.dir.path() / "import.corvanthel";
  const auto put = [&](const Case& c) {
    writeText(file, c.bytes.empty() ? good : c.bytes);
    // One byte past the limit is the smallest size that must be refused: 64 MiB is 67,108,864
    // bytes, so the file gets 67,108,865. The added part reads as zeros.
    if (c.bytes.empty()) std::filesystem::resize_file(file, corvanthel::vault_format::VaultFormatCodec::maxFileBytes + 1);
  };
  for (const auto& c : cases) {
    put(c);
    // Both modes can share one target, because a refused import has to leave it unchanged.
    for (const auto mode : {ImportMode::merge, ImportMode::replace}) {
      const auto result = corvanthel::vault_store::VaultBackup::importFile(file, c.passphrase, mode, *target.db, kNow);
      ASSERT_FALSE(result) << c.name;
      ASSERT_TRUE(result.error().codecError()) << c.name << ": " << result.error().message();
      EXPECT_EQ(*result.error().codecError(), *c.expected) << c.name;
    }
    const auto preview = corvanthel::vault_store::VaultBackup::previewMerge(file, c.passphrase, *target.db, kNow);
    EXPECT_FALSE(preview) << c.name;
    EXPECT_EQ(snapshot(*target.db), before) << c.name;
  }
  put(cases[7]);
  EXPECT_EQ(corvanthel::vault_store::VaultBackup::importFile(file, kPass, ImportMode::merge, *target.db, kNow).error().message(),
            "The file is too large to be a Corvanthel export (the limit is 64 MiB).");
  writeText(file, withJson([](auto& j) { j["format"] = "otherapp"; }));
  EXPECT_EQ(corvanthel::vault_store::VaultBackup::importFile(file, kPass, ImportMode::merge, *target.db, kNow).error().message(),
            "That isn't a Corvanthel file.");
  // A file that can't be read is a store error, unlike the codec errors above, which concern its
  // content.
  const auto missing = corvanthel::vault_store::VaultBackup::readEnvelope(target.dir.path() / "absent.corvanthel");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().storeError());
}

TEST(VaultBackup, PreviewThenApplyWritesWhatImportFileWould) {
  OpenVault source, a, b;
  seed(*source.db);
  // A host whose vault the file lacks, so the merge makes the "Imported" vault.
  auto payload = *corvanthel::vault_store::VaultTransfer::exportPayload(*source.db);
  auto homeless = payload.hosts.front();
  homeless.id = "HOMELESS";
  homeless.vaultId = "NO-SUCH-VAULT";
  // The group goes too, so the missing vault is the only thing the merge has to mend on this host.
  homeless.groupId.reset();
  payload.hosts.push_back(homeless);
  const auto file = source.dir.path() / "merge.corvanthel";
  // Encoded straight from the payload, since a database that enforces foreign keys would not hold
  // a host without its vault.
  auto envelope = corvanthel::vault_format::VaultFormatCodec::encode(payload, kPass, kTestMemKiB, kNow, std::nullopt, std::nullopt);
  writeText(file, *corvanthel::vault_format::VaultFormatCodec::serialize(*envelope));
  for (auto* v : {&a, &b}) ASSERT_TRUE(v->db->repository<VaultRecord>().insert(vaultRecord("LOCAL")));

  const auto preview = corvanthel::vault_store::VaultBackup::previewMerge(file, kPass, *a.db, kNow);
  ASSERT_TRUE(preview) << preview.error().message();
  ASSERT_TRUE(preview->plan.importedVault);
  const std::string importedId = preview->plan.importedVault->id;
  EXPECT_EQ(corvanthel::base::canonicalUuid(importedId), importedId) << "an upper-case UUID";
  EXPECT_EQ(preview->plan.importedVault->createdAt, kNow);
  EXPECT_EQ(snapshot(*a.db).payload.vaults.size(), 1u) << "a preview writes nothing";
  const auto applied = corvanthel::vault_store::VaultBackup::applyMerge(*preview, *a.db);
  ASSERT_TRUE(applied) << applied.error().message();
  // Nothing was written to the vault between preview and apply, so the plan that is carried out
  // equals the one that was shown.
  EXPECT_EQ(*applied, preview->plan);

  const auto imported = corvanthel::vault_store::VaultBackup::importFile(file, kPass, ImportMode::merge, *b.db, kNow);
  ASSERT_TRUE(imported && *imported);
  EXPECT_EQ(queryText(*a.db, "SELECT vault_id FROM host WHERE id = 'HOMELESS'"), importedId);
  auto sa = snapshot(*a.db), sb = snapshot(*b.db);
  // Each merge makes its own id for the "Imported" vault. The id from b is changed to the one from
  // a, in the vault and in the hosts that point to it, before the snapshots are compared.
  const auto& otherId = (*imported)->importedVault->id;
  for (auto& v : sb.payload.vaults) {
    if (v.id == otherId) v.id = importedId;
  }
  for (auto& h : sb.payload.hosts) {
    if (h.vaultId == otherId) h.vaultId = importedId;
  }
  EXPECT_EQ(sa, sb);
  EXPECT_TRUE(sa.payload.settings.empty()) << "a merge takes no settings";
}

// The script writes the file without the codec's own encoder, so a mistake made alike in encoding
// and decoding would show up here.
TEST(VaultBackup, FileSealedByTheIndependentWriterImports) {
  OpenVault source, target;
  seed(*source.db);
  const auto plain = source.dir.path() / "payload.json";
  const auto file = source.dir.path() / "python.corvanthel";
  const auto payload = *corvanthel::vault_store::VaultTransfer::exportPayload(*source.db);
  writeText(plain, *payloadText(payload));
  const auto script = testsupport::sourceDir() / "src/vault-format/tests/export_file_peer.py";
  const auto sealed = testsupport::runCommand("/usr/bin/python3 '" + script.string() + "' seal '" + plain.string() +
                                              "' '" + kPass + "' '" + file.string() + "'");
  ASSERT_EQ(sealed.status, 0) << "is python3-nacl installed?";
  const auto imported = corvanthel::vault_store::VaultBackup::importFile(file, kPass, ImportMode::replace, *target.db, kNow);
  ASSERT_TRUE(imported) << imported.error().message();
  auto after = snapshot(*target.db).payload;
  // A replace doesn't bring the install id along, so it is evened out before comparing.
  after.installId = payload.installId;
  EXPECT_EQ(after, payload);
}

corvanthel::base::SystemTime day(int dayOfDecember, int hour = 12) {
  using namespace std::chrono;
  // The time point is in UTC, whatever the time zone of the machine.
  return sys_days{year{2026} / December / dayOfDecember} + hours{hour};
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // A directory is listed in no particular order. The dates in the names run from year to day, so
  // sorting the text puts the oldest backup first.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(VaultAutoBackup, EightDailyRunsLeaveTheNewestSeven) {
  OpenVault v;
  seed(*v.db);
  // Neither folder exists yet; run has to create both.
  const auto folder = v.dir.path() / "support" / "backups";
  for (int d = 1; d <= 8; ++d) {
    const auto written = corvanthel::vault_store::VaultAutoBackup::run(*v.db, kPass, folder, day(d), kTestMemKiB);
    ASSERT_TRUE(written) << written.error().message();
    // The outer result tells whether the run succeeded, the inner value whether it wrote a file; a
    // run with nothing to do succeeds without a path.
    ASSERT_TRUE(*written);
    // The fixed "0" before the day holds for days 1 to 9 only.
    EXPECT_EQ((*written)->filename(), "auto-2026-12-0" + std::to_string(d) + ".corvanthel");
    EXPECT_EQ(modeOf(**written), 0600u);
  }
  EXPECT_EQ(modeOf(folder), 0700u);
  const auto names = namesIn(folder);
  ASSERT_EQ(names.size(), 7u);
  // The eighth run goes one past the limit of seven, so the file of 1 December is the one removed.
  EXPECT_EQ(names.front(), "auto-2026-12-02.corvanthel");
  EXPECT_EQ(names.back(), "auto-2026-12-08.corvanthel");
  const auto envelope = corvanthel::vault_store::VaultBackup::readEnvelope(folder / names.back());
  ASSERT_TRUE(envelope);
  EXPECT_EQ(envelope->exportedAt, "2026-12-08T12:00:00Z");
  EXPECT_FALSE(envelope->appVersion);
  EXPECT_TRUE(corvanthel::vault_format::VaultFormatCodec::decode(*envelope, kPass));
}

TEST(VaultAutoBackup, SecondRunOnTheSameUtcDayDoesNothing) {
  OpenVault v;
  const auto folder = v.dir.path() / "backups";
  ASSERT_TRUE(*corvanthel::vault_store::VaultAutoBackup::run(*v.db, kPass, folder, day(14, 1), kTestMemKiB));
  const auto first = readText(folder / "auto-2026-12-14.corvanthel");
  // Changes the vault between the runs, so a second export would differ from the first and be
  // noticed.
  seed(*v.db);
  const auto again = corvanthel::vault_store::VaultAutoBackup::run(*v.db, kPass, folder, day(14, 23), kTestMemKiB);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(readText(folder / "auto-2026-12-14.corvanthel"), first);
  // 23:30 two hours behind UTC on the 14th is already the 15th in UTC.
  using namespace std::chrono;
  const auto lateEvening = sys_days{year{2026} / December / 14} + hours{23} + minutes{30} + hours{2};
  EXPECT_EQ(corvanthel::vault_store::VaultAutoBackup::fileName(lateEvening), "auto-2026-12-15.corvanthel");
}

TEST(VaultAutoBackup, RotationTouchesOnlyItsOwnFiles) {
  testsupport::TempDir dir;
  const auto folder = dir.path();
  // Each name misses the pattern in one way: no "auto-" prefix, another ending, or a capital A.
  const std::vector<std::string> others = {"manual.corvanthel", "auto-notes.txt", "Auto-2026-01-01.corvanthel"};
  for (const auto& name : others) writeText(folder / name, "x");
  for (int d = 1; d <= 7; ++d) writeText(folder / ("auto-2026-11-0" + std::to_string(d) + ".corvanthel"), "x");
  // With the seven files of November this makes eight dated ones, so exactly one has to go. All
  // were written just now, so age must come from the name, and a date far ahead simply counts as
  // the newest.
  writeText(folder / "auto-2099-01-01.corvanthel", "x");
  corvanthel::vault_store::VaultAutoBackup::rotate(folder);
  const auto names = namesIn(folder);
  // Three other files and seven backups make ten.
  EXPECT_EQ(names.size(), others.size() + 7);
  EXPECT_EQ(std::count(names.begin(), names.end(), "auto-2026-11-01.corvanthel"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "auto-2099-01-01.corvanthel"), 1);
  for (const auto& name : others) EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
  corvanthel::vault_store::VaultAutoBackup::rotate(folder);
  EXPECT_EQ(namesIn(folder).size(), names.size()) << "seven are kept";
}

TEST(VaultAutoBackup, FileOfTheDayPutThereByHandCountsAsDone) {
  OpenVault v;
  const auto folder = v.dir.path() / "backups";
  std::filesystem::create_directories(folder);
  // The content is no valid backup, which shows that run goes by the name of the file and doesn't
  // look inside.
  writeText(folder / "auto-2026-12-14.corvanthel", "by hand");
  const auto run = corvanthel::vault_store::VaultAutoBackup::run(*v.db, kPass, folder, day(14), kTestMemKiB);
  ASSERT_TRUE(run);
  EXPECT_FALSE(*run);
  EXPECT_EQ(readText(folder / "auto-2026-12-14.corvanthel"), "by hand");
}

}  // namespace
