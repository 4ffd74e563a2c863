// The export and import sheets against real vaults: a seeded vault exported through the
// sheet, opened by the independent reader, merged into another vault after its preview,
// and loaded in another vault's place; the passphrase rules and the error texts.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QThreadPool>
#include <fstream>
#include <sstream>

#include "corvanthel/settings/ExportSheet.h"
#include "corvanthel/settings/ImportSheet.h"
#include "corvanthel/shell/BackgroundWork.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "SheetTestSupport.h"

namespace {

using namespace sheettest;
using corvanthel::settings::ExportSheet;
using corvanthel::settings::ExportSheetModel;
using corvanthel::settings::ImportSheet;
using corvanthel::settings::ImportSheetModel;

// Has 17 characters, so it passes the sheet's minimum of 8, and contains a space, which matters
// where it is put on a command line.
constexpr const char* kPassphrase = "export passphrase";

// Reads in binary mode so that the bytes reach the comparison unchanged. A file that cannot be
// opened gives an empty string, which then fails in the caller's check.
std::string readText(const std::filesystem::path& p) {
  std::stringstream s;
  s << std::ifstream(p, std::ios::binary).rdbuf();
  return s.str();
}

// Changes the first occurrence and rewrites the whole file. The assertion makes a missing text a
// failure, so a case cannot pass on an unaltered file; it leaves this helper, not the calling
// test.
void replaceInFile(const std::filesystem::path& p, const std::string& from, const std::string& to) {
  std::string text = readText(p);
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Fixed device and version texts, which the tests look for again in the written file and in the
// import sheet's header line.
ExportSheetModel::Options testOptions() {
  ExportSheetModel::Options options;
  options.device = "test laptop";
  options.appVersion = "2.3.1";
  options.memoryKiB = kTestMemKiB;
  return options;
}

// Gives each test a source vault with one vault record and two hosts. The counts expected after a
// merge or a replace (three records to add, two host labels) follow from this seed.
class SheetsTest : public ::testing::Test {
 protected:
  SheetsTest() {
    auto vault = addVault(*source.db, "Production");
    addHost(*source.db, vault.id, "web-1", "web1.example.test", 22);
    addHost(*source.db, vault.id, "db-1", "db1.example.test", 2222);
  }

  // Exports the source vault through the sheet, as a user would.
  std::filesystem::path exportThroughSheet() {
    // The file lies in the source vault's directory, not in one owned by this function, so it is
    // still there for the test after the sheet has gone.
    const auto file = source.dir.path() / "out.corvanthel";
    ExportSheet sheet(source.db, look.theme, testOptions());
    sheet.setFileChooser(answering(file));
    sheet.passphraseField()->setText(kPassphrase);
    sheet.confirmField()->setText(kPassphrase);
    EXPECT_TRUE(sheet.exportButton()->isEnabled());
    // Set up before the press, so the signal cannot be missed.
    QSignalSpy closed(&sheet, &QDialog::accepted);
    sheet.exportButton()->click();
    // Checked before the event loop runs again: the press itself must put the sheet into its busy
    // state. isVisibleTo is used because the sheet is not shown, and isVisible would be false for
    // its children.
    EXPECT_TRUE(sheet.progressLabel()->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.exportButton()->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }, kWaitMs))
        << sheet.errorLabel()->text().toStdString();
    return file;
  }

  // An import sheet over `target` with `file` chosen and its header read.
  std::unique_ptr<ImportSheet> importSheet(TestVault& target, const std::filesystem::path& file) {
    // The chooser is replaced before the button is pressed, so no real file panel opens. The
    // header is read in the background, and the wait lets the caller find the name and the header
    // line in place.
    auto sheet = std::make_unique<ImportSheet>(target.db, look.theme);
    sheet->setFileChooser(answering(file));
    sheet->fileButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet->model().working(); }, kWaitMs));
    return sheet;
  }

  // Runs the event loop until the model is idle, so replies from the worker can be delivered. Idle
  // says nothing of success; callers check the preview or the error line afterwards.
  void waitIdle(ImportSheet& sheet) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet.model().working(); }, kWaitMs));
  }

  Appearance look;
  // Also supplies the directory that the exported, copied and damaged files are written to.
  TestVault source;
};

TEST(ExportSheetRules, PassphraseProblemsAreToldMismatchFirst) {
  // The same visible text in two Unicode forms, 9 UTF-16 units against 11. The pair must count as
  // a match, so comparing the raw strings would fail this case.
  const QString composed = QString::fromUtf8("caf\u00e9-caf\u00e9");
  const QString decomposed = QString::fromUtf8("cafe\u0301-cafe\u0301");
  // "abc" with an empty confirmation breaks both rules and so fixes which one is told. Seven and
  // eight characters sit on either side of the minimum. The padded passphrase has 10 characters
  // but 6 without its spaces, so trimming before the count would reject it.
  struct Case {
    const char* name;
    QString passphrase;
    QString confirm;
    std::optional<QString> expected;
  } cases[] = {
      {"short and unconfirmed", "abc", "", "Passphrases don't match."},
      {"seven the same", "abcdefg", "abcdefg", "Use at least 8 characters."},
      {"eight the same", "abcdefgh", "abcdefgh", std::nullopt},
      {"eight emoji", QString::fromUtf8("😀😀😀😀😀😀😀😀"), QString::fromUtf8("😀😀😀😀😀😀😀😀"), std::nullopt},
      {"composed and decomposed", composed, decomposed, std::nullopt},
      {"spaces count", "  abcdef  ", "  abcdef  ", std::nullopt},
      {"spaces are not trimmed for the match", "abcdefgh ", "abcdefgh", "Passphrases don't match."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExportSheetModel::passphraseProblem(c.passphrase, c.confirm), c.expected) << c.name;
  }
}

TEST(ExportSheetRules, SuggestedNameCarriesTheUtcDate) {
  // 00:30 on the 15th in a zone two hours east of UTC is still the 14th in UTC.
  const auto instant = *corvanthel::base::parseIsoTimestamp("2025-03-14T22:30:00.000Z");
  EXPECT_EQ(ExportSheetModel::suggestedFileName(instant), "Corvanthel-2025-03-14.corvanthel");
}

TEST(ImportSheetRules, HeaderLineAndConflictLines) {
  corvanthel::vault_format::VaultEnvelope envelope{};
  // No device is set yet, so the line must end after the time, without a separator. The final Z is
  // dropped for display.
  envelope.exportedAt = "2025-03-14T09:26:53Z";
  EXPECT_EQ(ImportSheetModel::exportedLine(envelope), "Exported 2025-03-14T09:26:53");
  envelope.device = "<b>laptop</b>";
  EXPECT_EQ(ImportSheetModel::exportedLine(envelope),
            QString::fromUtf8("Exported 2025-03-14T09:26:53 · <b>laptop</b>"));
  // A text that is not a timestamp is shown as it stands instead of being dropped.
  envelope.exportedAt = "yesterday";
  envelope.device.reset();
  EXPECT_EQ(ImportSheetModel::exportedLine(envelope), "Exported yesterday");

  corvanthel::vault_format::MergePlan plan;
  // Port 22 is included to show that the default SSH port is written out too, and 65535 is the
  // highest port there is.
  for (const auto& [host, port] :
       {std::pair{"alpha.test", 22}, {"beta.test", 2222}, {"gamma.test", 65535}}) {
    corvanthel::vault_format::KnownHostConflict conflict{};
    conflict.local.hostname = host;
    conflict.local.port = port;
    // Differs from the local name so that a line built from the remote side would fail the
    // comparison below.
    conflict.remote.hostname = "elsewhere";
    plan.knownHostConflicts.push_back(conflict);
  }
  EXPECT_EQ(
      ImportSheetModel::conflictLines(plan),
      (QStringList{QString::fromUtf8("• alpha.test:22"), QString::fromUtf8("• beta.test:2222"),
                   QString::fromUtf8("• gamma.test:65535")}));
  // The plan has conflicts and nothing else. The first three rows are present even with nothing to
  // count, and the conflict row comes fourth with the 3 entries made above; without conflicts it
  // is left out, as the merge test shows.
  const auto rows = ImportSheetModel::countRows(plan);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[3].title, "Known-host conflicts (local kept)");
  EXPECT_EQ(rows[3].count, 3u);
}

TEST_F(SheetsTest, ExportIsOpenedByTheIndependentReaderAndHoldsTheHosts) {
  const auto file = exportThroughSheet();
  const std::string envelope = readText(file);
  // These fields can be read in the file without the passphrase, so a plain text search is enough;
  // the hosts are looked for after opening.
  EXPECT_NE(envelope.find("\"memKiB\":8"), std::string::npos);
  EXPECT_NE(envelope.find("\"device\":\"test laptop\""), std::string::npos);
  EXPECT_NE(envelope.find("\"appVersion\":\"2.3.1\""), std::string::npos);
  const auto script = testsupport::sourceDir() / "src/vault-format/tests/export_file_peer.py";
  // The single quotes keep the passphrase, which contains a space, as one argument.
  const auto opened = testsupport::runCommand("/usr/bin/python3 '" + script.string() + "' open '" +
                                              file.string() + "' '" + kPassphrase + "'");
  ASSERT_EQ(opened.status, 0) << "is python3-nacl installed? " << opened.output;
  // One host is looked for by its label and the other by its address, so both records and both
  // fields are covered.
  EXPECT_NE(opened.output.find("\"web-1\""), std::string::npos) << opened.output;
  EXPECT_NE(opened.output.find("\"db1.example.test\""), std::string::npos) << opened.output;
}

TEST_F(SheetsTest, AWrittenExportSaysWhereItWentEvenWhenItsSheetClosedFirst) {
  QObject listener;
  // Bound to the listener and not to the sheet, so the notice can still be delivered after the
  // sheet is destroyed.
  auto channel = std::make_shared<corvanthel::shell::ReplyChannel>(&listener);
  QStringList lines;
  const auto file = source.dir.path() / "closed early.corvanthel";
  auto sheet = std::make_unique<ExportSheet>(source.db, look.theme, testOptions());
  sheet->model().setWrittenNotice(channel, [&](const QString& line) { lines << line; });
  sheet->setFileChooser(answering(file));
  sheet->passphraseField()->setText(kPassphrase);
  sheet->confirmField()->setText(kPassphrase);
  sheet->exportButton()->click();
  // Stops here unless the export has started, since closing an idle sheet would prove nothing.
  ASSERT_TRUE(sheet->model().working());
  sheet.reset();  // closed while the file is written
  EXPECT_TRUE(QTest::qWaitFor([&] { return !lines.isEmpty(); }, kWaitMs));
  EXPECT_EQ(lines, QStringList{"Vault exported to " + QString::fromStdString(file.string())});
  EXPECT_TRUE(std::filesystem::exists(file));
  // The notice writes to the local list by reference, so the channel is closed before that list
  // goes out of scope.
  channel->close();
}

TEST_F(SheetsTest, ExportedFileMergesIntoAnotherVaultAfterItsPreview) {
  const auto file = exportThroughSheet();
  TestVault target;
  // A vault without hosts: the target's host list stays empty until the merge is applied, and the
  // vault count shows afterwards that the merge kept what was there.
  addVault(*target.db, "Home");
  auto sheet = importSheet(target, file);
  EXPECT_EQ(sheet->fileButton()->text(), "out.corvanthel");
  // The options fix no export time, so no more than the start of the year can be checked.
  EXPECT_TRUE(sheet->exportedLabel()->text().startsWith("Exported 20"));
  EXPECT_TRUE(sheet->exportedLabel()->text().endsWith(QString::fromUtf8(" · test laptop")));
  // Texts from the file are shown as they are, never as markup.
  EXPECT_EQ(sheet->exportedLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(sheet->errorLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(sheet->primaryButton()->text(), "Preview merge");
  // A chosen file is not enough; the preview also needs a passphrase.
  EXPECT_FALSE(sheet->primaryButton()->isEnabled());
  sheet->passphraseField()->setText(kPassphrase);
  ASSERT_TRUE(sheet->primaryButton()->isEnabled());
  sheet->primaryButton()->click();
  waitIdle(*sheet);
  ASSERT_TRUE(sheet->model().preview().has_value()) << sheet->errorLabel()->text().toStdString();
  // One vault and two hosts to add; nothing else, so exactly three rows.
  const auto rows = ImportSheetModel::countRows(sheet->model().preview()->plan);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].title, "Add");
  EXPECT_EQ(rows[0].count, 3u);
  EXPECT_EQ(rows[1].count, 0u);
  EXPECT_EQ(rows[2].title, "Unchanged / older (skipped)");
  EXPECT_EQ(rows[2].count, 0u);
  EXPECT_EQ(sheet->primaryButton()->text(), "Apply merge");
  EXPECT_TRUE(hostLabels(*target.db).empty()) << "a preview writes nothing";

  QSignalSpy imported(sheet.get(), &ImportSheet::imported);
  QSignalSpy closed(sheet.get(), &QDialog::accepted);
  // The same button that made the preview now applies it, so the merge takes two presses.
  sheet->primaryButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }, kWaitMs))
      << sheet->errorLabel()->text().toStdString();
  // The closing was awaited, so this also shows that the import was announced by the time the
  // sheet accepted.
  EXPECT_EQ(imported.count(), 1);
  EXPECT_EQ(hostLabels(*target.db), (std::vector<std::string>{"db-1", "web-1"}));
  EXPECT_EQ(target.db->repository<corvanthel::vault_store::VaultRecord>().all()->size(), 2u) << "Home stays";
}

TEST_F(SheetsTest, ReplaceLoadsTheFileInTheVaultsPlaceAndIsNeverTheDefault) {
  const auto file = exportThroughSheet();
  TestVault target;
  auto home = addVault(*target.db, "Home");
  // The record that must be gone at the end; a merge would have kept it beside the two imported
  // hosts.
  addHost(*target.db, home.id, "nas", "nas.example.test", 22);
  auto sheet = importSheet(target, file);
  sheet->passphraseField()->setText(kPassphrase);
  sheet->replaceSegment()->click();
  EXPECT_EQ(sheet->primaryButton()->text(), QString::fromUtf8("Replace…"));
  EXPECT_TRUE(sheet->modeNote()->text().contains("Replace erases the current vault"));
  // Both flags matter: in a dialog an autoDefault button becomes the default when it gets the
  // focus, and Return would then press it.
  for (QPushButton* button : sheet->findChildren<QPushButton*>()) {
    EXPECT_FALSE(button->isDefault() || button->autoDefault()) << button->text().toStdString();
  }
  // Return in the passphrase field replaces nothing.
  QTest::keyClick(sheet->passphraseField()->lineEdit(), Qt::Key_Return);
  EXPECT_FALSE(sheet->model().working());
  QSignalSpy closed(sheet.get(), &QDialog::accepted);
  // Replace has no preview step here: this one press leads to the closed sheet.
  sheet->primaryButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }, kWaitMs))
      << sheet->errorLabel()->text().toStdString();
  EXPECT_EQ(hostLabels(*target.db), (std::vector<std::string>{"db-1", "web-1"}));
  // One vault, where the merge of the same file left two: Home has been replaced, not joined.
  EXPECT_EQ(target.db->repository<corvanthel::vault_store::VaultRecord>().all()->size(), 1u);
}

TEST_F(SheetsTest, FailedPreviewsSayWhatIsWrongAndKeepThePassphrase) {
  const auto file = exportThroughSheet();
  // An empty `from` leaves the copy as it is, so the first case differs by its passphrase alone.
  // The other two use the right passphrase on an altered header, which shows that they are told
  // apart from a wrong passphrase.
  struct Case {
    const char* name;
    std::string from;  // changed in the file before it is chosen
    std::string to;
    const char* passphrase;
    QString expected;
  } cases[] = {
      {"wrong passphrase", "", "", "not the passphrase",
       "Incorrect passphrase, or the file is corrupt."},
      {"another format", "\"format\":\"corvanthel\"", "\"format\":\"somebody-else\"", kPassphrase,
       "That isn't a Corvanthel file."},
      {"a newer version", "\"version\":1", "\"version\":2", kPassphrase,
       "This file needs a newer version (format v2)."},
  };
  for (const auto& c : cases) {
    // A copy for each case keeps one case's change out of the next and leaves the exported file
    // whole.
    const auto copy = source.dir.path() / (std::string(c.name) + ".corvanthel");
    std::filesystem::copy_file(file, copy);
    if (!c.from.empty()) replaceInFile(copy, c.from, c.to);
    TestVault target;
    auto sheet = importSheet(target, copy);
    // Another format or version still reads as a header when the file is chosen; the refusal comes
    // with the preview.
    ASSERT_TRUE(sheet->model().envelope().has_value()) << c.name;
    sheet->passphraseField()->setText(c.passphrase);
    sheet->primaryButton()->click();
    waitIdle(*sheet);
    EXPECT_EQ(sheet->errorLabel()->text(), c.expected) << c.name;
    EXPECT_TRUE(sheet->errorLabel()->isVisibleTo(sheet.get())) << c.name;
    // The field and the button stay usable, so a mistyped passphrase can be corrected without
    // choosing the file again.
    EXPECT_EQ(sheet->passphraseField()->text(), c.passphrase) << c.name;
    EXPECT_TRUE(sheet->primaryButton()->isEnabled()) << c.name;
    EXPECT_FALSE(sheet->model().preview().has_value()) << c.name;
  }
}

TEST_F(SheetsTest, DamagedFileIsRefusedAndTheEarlierChoiceStays) {
  const auto file = exportThroughSheet();
  const auto damaged = source.dir.path() / "damaged.corvanthel";
  // JSON cut off after its first member, so unlike the altered headers above it already fails when
  // the file is chosen.
  std::ofstream(damaged) << "{\"format\": \"corvanthel\", ";
  TestVault target;
  auto sheet = importSheet(target, file);
  const QString exported = sheet->exportedLabel()->text();
  sheet->setFileChooser(answering(damaged));
  sheet->fileButton()->click();
  waitIdle(*sheet);
  EXPECT_EQ(sheet->errorLabel()->text(), "That doesn't look like a valid .corvanthel file.");
  EXPECT_EQ(sheet->fileButton()->text(), "out.corvanthel");
  EXPECT_EQ(sheet->exportedLabel()->text(), exported);
  // A cancelled panel changes nothing, not even the error line.
  sheet->setFileChooser(
      [](QWidget*, const QString&, std::function<void(const QString&)> chosen) { chosen({}); });
  // The chooser reports a cancelled panel as an empty path. No read is expected to start, so the
  // checks follow without a wait.
  sheet->fileButton()->click();
  EXPECT_EQ(sheet->errorLabel()->text(), "That doesn't look like a valid .corvanthel file.");
}

TEST_F(SheetsTest, WhileAPreviewRunsNoOtherFileOrModeIsTaken) {
  const auto file = exportThroughSheet();
  const auto other = source.dir.path() / "other.corvanthel";
  std::filesystem::copy_file(file, other);
  TestVault target;
  auto sheet = importSheet(target, file);
  sheet->passphraseField()->setText(kPassphrase);
  sheet->primaryButton()->click();
  ASSERT_TRUE(sheet->model().working());
  EXPECT_FALSE(sheet->fileButton()->isEnabled());
  EXPECT_FALSE(sheet->replaceSegment()->isEnabled());
  // These calls go straight to the model, past the disabled buttons, so the model itself has to
  // refuse a change while it works. Otherwise the preview could belong to one file and the shown
  // choice to another.
  sheet->model().chooseFile(other);
  sheet->model().setMode(ImportSheetModel::Mode::replace);
  waitIdle(*sheet);
  ASSERT_TRUE(sheet->model().preview().has_value());
  EXPECT_EQ(*sheet->model().file(), file);
  EXPECT_EQ(sheet->model().mode(), ImportSheetModel::Mode::merge);
}

TEST_F(SheetsTest, ExportThatCannotBeWrittenSaysSoAndCanBeTriedAgain) {
  ExportSheet sheet(source.db, look.theme, testOptions());
  // The parent folder does not exist, so the file cannot be created and the write fails.
  sheet.setFileChooser(answering(source.dir.path() / "no such folder" / "out.corvanthel"));
  sheet.passphraseField()->setText(kPassphrase);
  sheet.confirmField()->setText(kPassphrase);
  sheet.exportButton()->click();
  // Waits for idle and not for the closing, because a failed export leaves the sheet open.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.model().working(); }, kWaitMs));
  EXPECT_TRUE(sheet.errorLabel()->text().startsWith("Export failed: "))
      << sheet.errorLabel()->text().toStdString();
  EXPECT_TRUE(sheet.exportButton()->isEnabled());
  EXPECT_EQ(sheet.passphraseField()->text(), kPassphrase);
  // The next attempt clears the line as it starts and closes the sheet at its end.
  const auto file = source.dir.path() / "second.corvanthel";
  sheet.setFileChooser(answering(file));
  QSignalSpy closed(&sheet, &QDialog::accepted);
  // Neither field is filled again: the retry relies on the passphrases kept from the failed
  // attempt.
  sheet.exportButton()->click();
  EXPECT_TRUE(sheet.errorLabel()->text().isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }, kWaitMs));
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(SheetsTest, ExportRunsToItsEndAfterTheSheetIsClosed) {
  const auto file = source.dir.path() / "closed.corvanthel";
  auto sheet = std::make_unique<ExportSheet>(source.db, look.theme, testOptions());
  sheet->setFileChooser(answering(file));
  sheet->passphraseField()->setText(kPassphrase);
  sheet->confirmField()->setText(kPassphrase);
  sheet->exportButton()->click();
  ASSERT_TRUE(sheet->model().working());
  sheet->cancelButton()->click();
  sheet.reset();  // closed sheets are deleted
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(file); }, kWaitMs));
  // The file's presence does not show that the worker has ended, so the pool is drained before the
  // header is read.
  QThreadPool::globalInstance()->waitForDone();
  const auto envelope = corvanthel::vault_store::VaultBackup::readEnvelope(file);
  ASSERT_TRUE(envelope);
  EXPECT_EQ(envelope->device, "test laptop");
}

TEST_F(SheetsTest, ExportSheetReportsPassphraseProblemsBeforeAskingForAFile) {
  ExportSheet sheet(source.db, look.theme, testOptions());
  // The chooser counts its calls and gives no answer, so the test can tell whether a file was
  // asked for at all.
  int asked = 0;
  sheet.setFileChooser(
      [&](QWidget*, const QString&, std::function<void(const QString&)>) { ++asked; });
  EXPECT_FALSE(sheet.exportButton()->isEnabled()) << "empty passphrase";
  sheet.passphraseField()->setText("abc");
  // The confirmation is still empty and "abc" is too short. The mismatch is told first, and the
  // press must end there without opening the file panel.
  sheet.exportButton()->click();
  EXPECT_EQ(sheet.errorLabel()->text(), "Passphrases don't match.");
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(sheet.exportButton()->isDefault()) << "Return exports";
}

}  // namespace
