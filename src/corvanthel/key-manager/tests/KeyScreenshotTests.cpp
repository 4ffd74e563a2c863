// Under Xvfb: the key manager pane empty and full (with the keys of a key folder offered)
// and with its delete question, the key form new, filled (the private key hidden), edited
// and with each refusal, the generation sheet's form, failed write and result, and the
// known hosts pane empty and full, in the "midnight" and "daylight" themes, written as
// screenshots for a person to look at.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <fstream>

#include "corvanthel/key-manager/GenerateKeySheet.h"
#include "corvanthel/key-manager/KeyFormSheet.h"
#include "corvanthel/key-manager/KeyManagerPane.h"
#include "corvanthel/key-manager/KeyTextArea.h"
#include "corvanthel/key-manager/KnownHostsPane.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/IconTable.h"
#include "ssh-engine/tests/KeyFixtures.h"
#include "platform/Preferences.h"
#include "vault-store/tests/VaultTestSupport.h"

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::key_manager;
using corvanthel::shell::ThemeID;
using corvanthel::ssh_engine::testing::KeyFiles;
using corvanthel::ssh_engine::testing::readFile;

// Keeps the event loop running while it polls, so replies queued to the models can arrive. False
// means the time ran out, so callers assert on it. The condition is called many times and should
// only look, not change anything.
bool waitUntil(const std::function<bool()>& done, int ms = 20000) {
  return QTest::qWaitFor(done, ms);
}

// googletest builds a new fixture for each test and theme, so every run starts with its own vault,
// key files and preferences, and no test sees another's rows.
class KeyScreenshotTest : public ::testing::TestWithParam<ThemeID> {
 protected:
  void SetUp() override {
    // The capture reads the X root window, so another Qt platform would leave nothing to grab. A
    // fatal failure in SetUp also keeps the test body from running.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under Xvfb (run-under-xvfb.sh)";
    corvanthel::widgets::useBundledIconTheme();
    // Set before the test body builds a widget or reads a palette colour, so both come from the
    // theme under test.
    theme_.setCurrent(GetParam());
  }

  // Writes the screen to the screenshot folder and checks the widget's own background.
  void capture(QWidget* window, const std::string& screen, const QColor& background) {
    // The grab covers the whole screen, so a dialog above the window is pictured too. It also
    // makes global coordinates usable as image coordinates in the pixel check below.
    window->move(0, 0);
    window->show();
    // A failed ASSERT here leaves only this helper: the test is marked failed, but its body goes
    // on with the step after the call.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // An exposed window may still have layout and painting to do. This pause handles those events
    // before the grab.
    QTest::qWait(300);
    const char* dir = std::getenv("CORVANTHEL_SCREENSHOT_DIR");
    // The theme's text ends the name, so the runs for two themes don't overwrite each other's
    // pictures. Without the variable the files go to the working directory.
    const std::string out = std::string(dir ? dir : ".") + "/keys-" + screen + "-" +
                            corvanthel::shell::text(GetParam()).toStdString() + ".png";
    const auto shot = testsupport::runCommand("import -window root '" + out + "'");
    ASSERT_EQ(shot.status, 0) << "import (imagemagick) failed";
    QImage image(QString::fromStdString(out));
    ASSERT_FALSE(image.isNull());
    // Three pixels in from the top left corner must be bare background. The check fails if the
    // theme wasn't applied, if a child widget reaches that corner, or if something else covers it.
    EXPECT_EQ(image.pixelColor(window->mapToGlobal(QPoint(3, 3))), background) << screen;
  }

  // Stores a key pair as ssh-keygen leaves it on disk, with the public half beside the private
  // file under ".pub". The type is taken on the caller's word, so it must match the file.
  corvanthel::vault_store::KeyRecord addKey(const std::string& id, const std::string& name,
                               const std::filesystem::path& file, KeyType type) {
    auto key = vaulttest::keyRecord(id);
    key.name = name;
    key.type = type;
    key.privatePem = readFile(file);
    key.publicLine = readFile(file.string() + ".pub");
    return *vault_.db->repository<corvanthel::vault_store::KeyRecord>().insert(key);
  }

  // Order matters from here on: the preferences file lies in dir_ and the theme manager is built
  // on prefs_. Members are made in this order and destroyed in reverse.
  vaulttest::OpenVault vault_;
  KeyFiles files_;
  testsupport::TempDir dir_;
  corvanthel::platform::Preferences prefs_{QString::fromStdString((dir_.path() / "prefs.conf").string())};
  corvanthel::shell::ThemeManager theme_{prefs_};
};

TEST_P(KeyScreenshotTest, KeyManagerEmptyFullAndAskingBeforeADelete) {
  const auto emptyFolder = files_.path("empty");
  std::filesystem::create_directories(emptyFolder);
  {
    // The inner block destroys this pane before the full one opens, so it can't show up in the
    // later grabs of the screen.
    KeyManagerPane pane(new KeyManagerModel(vault_.db, emptyFolder), theme_);
    pane.resize(900, 560);
    pane.show();
    ASSERT_TRUE(waitUntil([&] { return pane.model().loaded(); }));
    EXPECT_TRUE(pane.emptyStateLabel()->isVisible());
    capture(&pane, "manager-empty", theme_.palette().windowBackground);
  }
  const auto folder = files_.path("ssh");
  std::filesystem::create_directories(folder);
  KeyFiles::requirePuttygen();
  // Four keys go into the folder and "p384" stays outside it. Of the four, only this one and
  // "work" are also stored in the vault below.
  const auto ed = files_.sshKeygen("ssh/id_ed25519", "-t ed25519 -N ''");
  const auto p256 = files_.sshKeygen("ssh/work", "-t ecdsa -b 256 -N ''");
  const auto p384 = files_.sshKeygen("p384", "-t ecdsa -b 384 -N ''");
  files_.sshKeygen("ssh/id_ecdsa_laptop", "-t ecdsa -b 521 -N ''");
  files_.sshKeygen("ssh/locked", "-t ed25519 -N 'secret words'");
  const auto laptop = addKey("K1", "id_ed25519", ed, KeyType::ed25519);
  addKey("K2", "work", p256, KeyType::ecdsaP256);
  addKey("K3", "backup (P-384)", p384, KeyType::ecdsaP384);
  ASSERT_TRUE(
      vault_.db->repository<corvanthel::vault_store::VaultRecord>().insert(vaulttest::vaultRecord("V1")));
  // Both identities use K1, and each host below uses one of them. The key whose deletion is
  // requested is therefore in use, while K2 and K3 are not.
  for (const auto& [id, label] : {std::pair{"I1", "ops"}, std::pair{"I2", "deploy"}}) {
    auto identity = vaulttest::identityRecord(id, "K1");
    identity.label = label;
    ASSERT_TRUE(vault_.db->repository<corvanthel::vault_store::IdentityRecord>().insert(identity));
  }
  for (const auto& [id, label, identity] :
       {std::tuple{"H1", "web-1", "I1"}, std::tuple{"H2", "web-2", "I2"}}) {
    auto host = vaulttest::hostRecord(id, "V1");
    host.label = label;
    host.identityId = identity;
    ASSERT_TRUE(vault_.db->repository<corvanthel::vault_store::HostRecord>().insert(host));
  }
  KeyManagerPane pane(new KeyManagerModel(vault_.db, folder), theme_);
  pane.resize(900, 560);
  pane.show();
  ASSERT_TRUE(waitUntil([&] { return pane.model().loaded() && pane.model().rows().size() == 3; }));
  // Four keys in the folder less the two already stored leaves "id_ecdsa_laptop" and "locked": a
  // key that needs a passphrase is still offered.
  EXPECT_EQ(pane.model().folderKeys().size(), 2u) << "the key folder's keys not stored yet";
  capture(&pane, "manager-full", theme_.palette().windowBackground);

  pane.model().requestDelete(laptop);
  // The question may not exist yet right after the request, so the pointer is tested before its
  // visibility.
  ASSERT_TRUE(
      waitUntil([&] { return pane.deleteQuestion() && pane.deleteQuestion()->isVisible(); }));
  capture(&pane, "manager-delete-question", theme_.palette().windowBackground);
  pane.deleteQuestion()->reject();
}

TEST_P(KeyScreenshotTest, KeyFormNewFilledEditedAndWithEachRefusal) {
  const auto raised = theme_.palette().raisedSurface;
  {
    KeyFormSheet sheet(new KeyFormModel(vault_.db, std::nullopt, "", ""), theme_);
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    capture(&sheet, "form-new", raised);
  }
  // Two key derivation rounds keep opening this key quick. The same text serves the filled form,
  // several refusals and the edit form.
  const auto encrypted = files_.sshKeygen("laptop", "-t ed25519 -N 'right one' -a 2");
  const auto pem = readFile(encrypted);
  {
    KeyFormSheet sheet(new KeyFormModel(vault_.db, std::nullopt, "laptop", pem), theme_);
    EXPECT_FALSE(sheet.privateKeyArea()->revealed()) << "the private key is hidden at first";
    // The sheet hasn't been shown yet, so isVisible() would be false for both widgets.
    // isVisibleTo() tells which of them would appear once it is.
    EXPECT_TRUE(sheet.privateKeyArea()->maskLine()->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.privateKeyArea()->editor()->isVisibleTo(&sheet));
    capture(&sheet, "form-filled-hidden", raised);
    sheet.privateKeyArea()->setRevealed(true);
    capture(&sheet, "form-filled-shown", raised);
  }
  const auto chacha =
      readFile(files_.sshKeygen("chacha", "-t ed25519 -N s -Z chacha20-poly1305@openssh.com -a 1"));
  // With "-m PEM" the RSA key is written in the older PEM container; the next one uses OpenSSH's
  // own format. They are two separate refusals.
  const auto rsaPem = readFile(files_.sshKeygen("rsapem", "-t rsa -b 2048 -N '' -m PEM"));
  const auto rsa = readFile(files_.sshKeygen("rsa", "-t rsa -b 2048 -N ''"));
  struct Refusal {
    std::string screen, pem, passphrase, certificate;
  };
  // Each row aims at one fault. "corrupted" keeps 80 characters: the 35 of the BEGIN line, its
  // line break and 44 of the body. "cipher" and "certificate" carry the right passphrase, so that
  // can't be what is refused.
  const std::vector<Refusal> refusals = {
      {"not-a-key", "hello\n", "", ""},
      {"rsa-pem", rsaPem, "", ""},
      {"corrupted", pem.substr(0, 80) + "\n-----END OPENSSH PRIVATE KEY-----\n", "", ""},
      {"rsa", rsa, "", ""},
      {"no-passphrase", pem, "", ""},
      {"wrong-passphrase", pem, "wrong", ""},
      {"cipher", chacha, "s", ""},
      {"certificate", pem, "right one", "ssh-ed25519 AAAA not a certificate"},
  };
  for (const auto& r : refusals) {
    // A new sheet and model for each row, so no message or passphrase carries over from the one
    // before.
    KeyFormSheet sheet(new KeyFormModel(vault_.db, std::nullopt, "refused", r.pem), theme_);
    sheet.model().setPassphrase(r.passphrase);
    sheet.model().setCertificate(r.certificate);
    sheet.show();
    QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet.messageLine()->isVisible(); })) << r.screen;
    capture(&sheet, "form-error-" + r.screen, raised);
  }
  // All the refusals share one vault and nothing was stored before them, so a single record here
  // would mean a refused key was saved.
  EXPECT_TRUE(vault_.db->repository<corvanthel::vault_store::KeyRecord>().all()->empty());

  auto stored = vaulttest::keyRecord("K1");
  stored.name = "laptop";
  stored.privatePem = pem;
  stored.publicLine = readFile(encrypted.string() + ".pub");
  stored.passphrase = "right one";
  // The record is handed straight to the form without being inserted. Name and key text stay empty
  // because the record brings its own.
  KeyFormSheet edit(new KeyFormModel(vault_.db, stored, "", ""), theme_);
  EXPECT_EQ(edit.passphraseField()->text(), "right one");
  capture(&edit, "form-edit", raised);
}

TEST_P(KeyScreenshotTest, GenerationFormFailedWriteAndResult) {
  const auto raised = theme_.palette().raisedSurface;
  {
    GenerateKeySheet sheet(new GenerateKeyModel(vault_.db, "ada@workstation"), theme_);
    EXPECT_FALSE(sheet.generateButton()->isEnabled());
    QTest::keyClicks(sheet.nameField(), "id_ed25519");
    capture(&sheet, "generate-form", raised);
    QTest::mouseClick(sheet.generateButton(), Qt::LeftButton);
    // The click only starts the work; the stored record marks its end, and the result is pictured
    // after that.
    ASSERT_TRUE(waitUntil([&] { return sheet.model().stored().has_value(); }));
    sheet.model().copyPublicKey();
    capture(&sheet, "generate-result", raised);
  }
  // With its table renamed, the key can't be written, which brings up the failed write. This has
  // to follow the successful run, and the table isn't renamed back because the vault belongs to
  // this test alone.
  vaulttest::execute(*vault_.db, "ALTER TABLE key RENAME TO key_away");
  GenerateKeySheet failing(new GenerateKeyModel(vault_.db, "ada@workstation"), theme_);
  failing.show();
  QTest::keyClicks(failing.nameField(), "cannot be stored");
  QTest::mouseClick(failing.generateButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return failing.messageLine()->isVisible(); }));
  EXPECT_FALSE(failing.model().stored().has_value());
  capture(&failing, "generate-error", raised);
}

TEST_P(KeyScreenshotTest, KnownHostsEmptyAndFull) {
  {
    KnownHostsPane pane(new KnownHostsModel(vault_.db), theme_);
    pane.resize(900, 480);
    pane.show();
    ASSERT_TRUE(waitUntil([&] { return pane.model().loaded(); }));
    EXPECT_TRUE(pane.emptyStateLabel()->isVisible());
    capture(&pane, "known-hosts-empty", theme_.palette().windowBackground);
  }
  auto repository = vault_.db->knownHosts();
  // One host appears with two key types, one entry has an unusual port and one isn't an SSH key,
  // so the list shows rows that differ in each column.
  const std::vector<std::tuple<std::string, std::string, int, std::string>> rows = {
      {"N1", "build.internal", 22, "ssh-ed25519"},
      {"N2", "build.internal", 22, "ecdsa-sha2-nistp256"},
      {"N3", "127.0.0.1", 40022, "ssh-ed25519"},
      {"N4", "files.example.org", 990, "ftps-cert"}};
  for (const auto& [id, host, port, type] : rows) {
    auto record = vaulttest::knownHostRecord(id, host, port, type);
    // 43 characters is the length of a SHA-256 hash in base64 without padding: 32 bytes are 256
    // bits, at 6 bits a character. N1 gets 'q' and the other three 'Z'.
    record.fingerprint = "SHA256:" + std::string(43, id[1] == '1' ? 'q' : 'Z');
    ASSERT_TRUE(repository.save(record));
  }
  KnownHostsPane pane(new KnownHostsModel(vault_.db), theme_);
  pane.resize(900, 480);
  pane.show();
  ASSERT_TRUE(waitUntil([&] { return pane.model().hosts().size() == 4; }));
  EXPECT_TRUE(pane.showsList());
  capture(&pane, "known-hosts-full", theme_.palette().windowBackground);
}

INSTANTIATE_TEST_SUITE_P(Themes, KeyScreenshotTest,
                         ::testing::Values(ThemeID::midnight, ThemeID::daylight),
                         [](const auto& info) {
                           // This text becomes the end of each test's name, so it must differ
                           // between themes and hold only letters, digits and underscores.
                           return corvanthel::shell::text(info.param).toStdString();
                         });

}  // namespace
