// The editor tab's model over the local disk and over providers that fail, hold or count
// their calls: loading once, the failure texts, cancelled reads, saves one at a time,
// the size cap, and files that stay read-only.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "corvanthel/editor/EditorTab.h"
#include "corvanthel/editor/tests/EditorTestSupport.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/tests/LocalTestSupport.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::editor {
namespace {

using file_transfer::FileProviderError;
using file_transfer::PosixError;
using file_transfer::ProviderError;
using file_transfer::testing::readFile;
using file_transfer::testing::writeFile;
using testing::Gate;
using testing::ScriptedProvider;
using testing::waitLoaded;
using testing::waitSaved;
using testing::waitUntil;

// Each test gets its own folders and providers, so the provider's counters start at zero. All tabs
// a test opens through open() share the one provider_, and their reads add up in the same counts.
class EditorTabTest : public ::testing::Test {
 protected:
  // Writes into the folder that is also the provider's root, so the path it returns can be read
  // and saved through provider_. The same name again replaces the earlier bytes, which the loops
  // below rely on.
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_.path() / name).string();
    writeFile(path, bytes);
    return path;
  }
  // Only creates the tab; nothing is read until the test calls load(). That leaves room to set a
  // failure, a gate or a size on provider_ first.
  std::unique_ptr<EditorTab> open(const std::string& path, bool readOnly = false,
                                  EditorTab::Options options = {}) {
    return EditorTab::create(provider_, path, readOnly, QUuid::createUuid(), std::nullopt, options);
  }

  // Members are built in the order declared: local_ takes its root from dir_, and provider_ wraps
  // local_, so the order must stay.
  testsupport::TempDir dir_;
  testsupport::TempDir victimDir_;  // a folder of the user's outside the one edited in
  std::shared_ptr<file_transfer::LocalFileProvider> local_ =
      std::make_shared<file_transfer::LocalFileProvider>(dir_.path().string(), false);
  std::shared_ptr<ScriptedProvider> provider_ = std::make_shared<ScriptedProvider>(local_);
};

TEST_F(EditorTabTest, ANewTabIsLoadingAndCleanUntilItsFirstLoadEndsThenLoadsOnce) {
  const auto path = file("notes.txt", "one\ntwo\n");
  auto tab = open(path);
  EXPECT_TRUE(tab->isLoading());
  EXPECT_FALSE(tab->isDirty());
  EXPECT_EQ(tab->fileName(), QStringLiteral("notes.txt"));
  EXPECT_EQ(tab->sourceLabel(), QString::fromStdString(local_->label()));
  // The tab counts as loading since its creation, so waitLoaded() cannot return before this load
  // has ended.
  tab->load();
  ASSERT_TRUE(waitLoaded(*tab));
  EXPECT_EQ(tab->text(), QStringLiteral("one\ntwo\n"));
  EXPECT_EQ(tab->savedText(), tab->text());
  EXPECT_FALSE(tab->isDirty());

  tab->setText(QStringLiteral("one\ntwo\nthree\n"));
  EXPECT_TRUE(tab->isDirty());
  tab->load();  // shown again: nothing is read, the edit stays
  EXPECT_FALSE(tab->isLoading());
  EXPECT_EQ(provider_->reads.load(), 1);
  EXPECT_EQ(tab->text(), QStringLiteral("one\ntwo\nthree\n"));

  tab->revert();  // always reads again and drops the edit
  // waitLoaded() returns at once for a tab that isn't loading, so this relies on revert() having
  // marked the tab as loading before it returns.
  ASSERT_TRUE(waitLoaded(*tab));
  EXPECT_EQ(provider_->reads.load(), 2);
  EXPECT_EQ(tab->text(), QStringLiteral("one\ntwo\n"));
  EXPECT_FALSE(tab->isDirty());
}

TEST_F(EditorTabTest, CanonicallyEquivalentTextIsNotAnUnsavedChange) {
  auto tab = open(file("cafe.txt", "caf\xC3\xA9"));  // é precomposed
  tab->load();
  ASSERT_TRUE(waitLoaded(*tab));
  // The same visible word, but five UTF-16 units where the file's text has four. A plain
  // comparison of the two strings would call the tab dirty.
  tab->setText(QString::fromUtf8("cafe\xCC\x81"));  // e + combining acute
  EXPECT_FALSE(tab->isDirty());
  // Without the accent the text is no longer equivalent, so the comparison must not go as far as
  // ignoring accents.
  tab->setText(QStringLiteral("cafe"));
  EXPECT_TRUE(tab->isDirty());
}

TEST_F(EditorTabTest, LoadFailuresBecomeTheirStatusTexts) {
  // An error that carries its own message is shown in those words, while an error with no text of
  // its own, here the EACCES, gets the general sentence.
  struct Case {
    const char* name;
    ProviderError error;
    QString status;
  } cases[] = {
      {"not connected", FileProviderError::notConnected(), "Not connected to the server."},
      {"outside", FileProviderError::outsideRoot(),
       "That location is outside the folder you granted access to."},
      {"unsupported", FileProviderError::unsupported(),
       "This storage type doesn't support that operation."},
      {"own message", FileProviderError::message("Permission denied (publickey) \u2014 sorry"),
       QString::fromUtf8("Permission denied (publickey) \u2014 sorry")},
      {"other", PosixError{EACCES}, "Couldn't open this file."},
  };
  for (const auto& c : cases) {
    auto tab = open(file("f.txt", "x"));
    provider_->readFailure = c.error;
    // Text set before the load ends must not count as an unsaved change once that load has failed;
    // the isDirty() check below would catch it.
    tab->setText(QStringLiteral("typed before"));
    tab->load();
    ASSERT_TRUE(waitLoaded(*tab)) << c.name;
    EXPECT_EQ(tab->status(), c.status) << c.name;
    EXPECT_TRUE(tab->didFail()) << c.name;
    EXPECT_FALSE(tab->isDirty()) << c.name;
    EXPECT_FALSE(tab->canEdit()) << c.name;
    // Shown again, the read is tried again.
    provider_->readFailure.reset();
    // After a failure load() reads again, unlike after a success, when it does nothing. The good
    // read must also clear the failure's status.
    tab->load();
    ASSERT_TRUE(waitLoaded(*tab)) << c.name;
    EXPECT_FALSE(tab->didFail()) << c.name;
    EXPECT_FALSE(tab->status()) << c.name;
  }
}

TEST_F(EditorTabTest, ACancelledReadLeavesTheTabLoadingAndTheNextLoadReadsAgain) {
  Gate gate;
  provider_->readGate = &gate;
  auto tab = open(file("slow.txt", "late"));
  tab->load();
  // Cancelling only once the read is held inside the provider makes this a cancel in mid-read, not
  // one that comes before the read has begun.
  ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
  tab->cancelLoad();
  gate.open();
  // The right outcome is that nothing changes, so there is no state to wait for. The fixed pause
  // gives a late result time to reach the tab and show up in the checks.
  QTest::qWait(200);
  EXPECT_TRUE(tab->isLoading());
  EXPECT_FALSE(tab->status());
  EXPECT_TRUE(tab->text().isEmpty());
  // The gate is a local of this test while provider_ belongs to the fixture, so the pointer is
  // dropped once the gate has done its work.
  provider_->readGate = nullptr;
  tab->load();
  ASSERT_TRUE(waitLoaded(*tab));
  EXPECT_EQ(tab->text(), QStringLiteral("late"));
}

TEST_F(EditorTabTest, SaveFailuresKeepTheTabDirtyUntilASaveSucceeds) {
  const auto path = file("f.txt", "old\n");
  auto tab = open(path);
  tab->load();
  ASSERT_TRUE(waitLoaded(*tab));
  tab->setText(QStringLiteral("new\n"));

  struct Case {
    ProviderError error;
    QString status;
  } cases[] = {
      {PosixError{ENOSPC}, "Couldn't save this file."},
      {FileProviderError::message("Quota exceeded"), "Quota exceeded"},
  };
  // No new text is set between the passes: each failed save must leave the tab in a state where
  // save() can simply be called again.
  for (const auto& c : cases) {
    provider_->writeFailure = c.error;
    // An optional tells a callback that hasn't run yet from one that ran with false.
    std::optional<bool> result;
    tab->save([&](bool ok) { result = ok; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_EQ(tab->status(), c.status);
    EXPECT_TRUE(tab->isDirty());
    EXPECT_FALSE(tab->savedOnce());
    // The scripted failure is returned without calling the local provider, so the old bytes must
    // still be there.
    EXPECT_EQ(readFile(path), "old\n");
  }
  provider_->writeFailure.reset();
  std::optional<bool> result;
  tab->save([&](bool ok) { result = ok; });
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
  // The status left by the last failure, "Quota exceeded", must go when a save succeeds.
  EXPECT_FALSE(tab->status());
  EXPECT_TRUE(tab->savedOnce());
  EXPECT_FALSE(tab->isDirty());
  EXPECT_EQ(readFile(path), "new\n");
}

TEST_F(EditorTabTest, SavesRunOneAtATimeAndTextTypedDuringOneStaysUnsaved) {
  const auto path = file("f.txt", "v0\n");
  auto tab = open(path);
  tab->load();
  ASSERT_TRUE(waitLoaded(*tab));
  Gate gate;
  provider_->writeGate = &gate;
  tab->setText(QStringLiteral("v1\n"));
  std::vector<bool> results;
  tab->save([&](bool ok) { results.push_back(ok); });
  // From here the first save is held inside replaceContents(), so every check up to gate.open()
  // sees a save that is really running.
  ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
  EXPECT_TRUE(tab->isSaving());
  EXPECT_FALSE(tab->canSave());
  EXPECT_FALSE(tab->canDiscard());
  // A second press while the first runs, as a held key repeats: refused, nothing written.
  for (int i = 0; i < 5; ++i) tab->save([&](bool ok) { results.push_back(ok); });
  // No events are processed between the calls and this check, so each refusal has to call back
  // with false before save() returns. The held save hasn't answered yet, hence five results and
  // not six.
  EXPECT_EQ(results, std::vector<bool>(5, false));
  // The running save writes the text it started with. This edit reaches neither the file nor
  // savedText(), which both end as v1, so the tab is still dirty afterwards.
  tab->setText(QStringLiteral("v2\n"));
  gate.open();
  ASSERT_TRUE(waitSaved(*tab));
  // Five refusals plus the answer of the held save, which comes last and is the only true one.
  ASSERT_EQ(results.size(), 6u);
  EXPECT_TRUE(results.back());
  EXPECT_EQ(provider_->mostWritesAtOnce.load(), 1);
  EXPECT_EQ(readFile(path), "v1\n");
  EXPECT_EQ(tab->savedText(), QStringLiteral("v1\n"));
  EXPECT_TRUE(tab->isDirty());
  EXPECT_TRUE(tab->canSave());
  provider_->writeGate = nullptr;
  tab->save();
  ASSERT_TRUE(waitSaved(*tab));
  EXPECT_EQ(readFile(path), "v2\n");
}

TEST_F(EditorTabTest, AFileOverTheCapIsRefusedBeforeItIsRead) {
  EditorTab::Options small;
  small.maxFileBytes = 1000;
  const auto path = file("big.log", std::string(5000, 'x'));
  // Its size known: nothing is read.
  auto tab = open(path, false, small);
  tab->load();
  ASSERT_TRUE(waitLoaded(*tab));
  EXPECT_TRUE(tab->didFail());
  // The size check comes first: 5000 listed bytes against a cap of 1000 are enough to refuse,
  // without one call to read().
  EXPECT_EQ(provider_->reads.load(), 0);
  // 5000 / 1024 is 4.88, shown as 4.9 KiB. The cap of 1000 is below 1024, so it is shown in bytes.
  EXPECT_EQ(tab->status(), QStringLiteral("This file is too large to open in the editor (4.9 KiB; "
                                          "the editor opens files up to 1,000 bytes)."));
  // The default cap, by the listed size alone.
  provider_->reportedSize = 20ull << 20;
  // The file on disk still has 5000 bytes; only the listed size of 20 MiB is over the default cap
  // of 16 MiB.
  auto huge = open(path);
  huge->load();
  ASSERT_TRUE(waitLoaded(*huge));
  EXPECT_EQ(huge->status(), QStringLiteral("This file is too large to open in the editor (20.0 "
                                           "MiB; the editor opens files up to 16.0 MiB)."));
  // Its size unknown: the read stops at the cap.
  provider_->reportedSize.reset();
  provider_->sizeUnknown = true;
  const auto bigger = file("bigger.log", std::string(4 << 20, 'y'));
  auto grown = open(bigger, false, small);
  grown->load();
  ASSERT_TRUE(waitLoaded(*grown));
  EXPECT_TRUE(grown->didFail());
  // The file has 4 MiB, yet no more than one chunk may arrive: the tab has to stop the read as
  // soon as the cap is passed. The count covers all tabs of this test, so a read by the two before
  // would show here too.
  EXPECT_LE(provider_->bytesRead.load(), file_transfer::LocalFileProvider::kReadChunkSize);
  // With no size listed and the read cut off, the real size isn't known, so the text can only say
  // "more than".
  EXPECT_EQ(grown->status(),
            QStringLiteral("This file is too large to open in the editor (more than 1,000 bytes)."));
}

// A read that ends before the file's size (a server cutting its answers short) never
// opens: saved back, the shortened text would replace the whole file.
TEST_F(EditorTabTest, AReadShorterThanTheFileNeverOpens) {
  const auto path = file("notes.txt", "only the start\n");
  // 4000 / 1024 is 3.906, which the status shows as 3.9 KiB.
  provider_->reportedSize = 4000;  // the size the store lists; the read brings 15 bytes
  auto tab = open(path);
  tab->load();
  ASSERT_TRUE(waitLoaded(*tab));
  EXPECT_TRUE(tab->didFail());
  EXPECT_FALSE(tab->canEdit());
  EXPECT_EQ(tab->status(),
            QStringLiteral("Couldn't read this file whole (15 bytes of 3.9 KiB arrived). Try opening it again."));
  // Whole, it opens.
  provider_->reportedSize.reset();
  // With the override gone the listed size is the real 15 bytes, which matches what the read
  // brings.
  tab->load();
  ASSERT_TRUE(waitLoaded(*tab));
  EXPECT_FALSE(tab->didFail());
  EXPECT_EQ(tab->text(), QStringLiteral("only the start\n"));
}

TEST_F(EditorTabTest, NonUTF8AndBinaryFilesStayReadOnlyAndAreNeverSaved) {
  // In the first case \xE9 would start a three-byte UTF-8 sequence, but a space follows. The
  // second has NUL bytes, so its length is passed: the 11 characters written plus the literal's
  // closing NUL make 12. A string built without the length would end at the first NUL.
  for (const std::string& bytes :
       {std::string("caf\xE9 cr\xE8me\n"), std::string("\x7F"
                                                       "ELF\x02\x01\x01\0\0\0\0",
                                                       12)}) {
    const auto path = file("odd.bin", bytes);
    auto tab = open(path, false);
    tab->load();
    ASSERT_TRUE(waitLoaded(*tab));
    EXPECT_FALSE(tab->didFail());
    // Locked is not failed: the file opens and its text can be looked at, but editing stays off
    // even though the tab was not opened read-only.
    ASSERT_TRUE(tab->lockedReason());
    EXPECT_FALSE(tab->canEdit());
    tab->setText(tab->text() + QStringLiteral("typed"));
    EXPECT_FALSE(tab->canSave());
    std::optional<bool> result;
    tab->save([&](bool ok) { result = ok; });
    // Checked with no wait, so the refusal must call back before save() returns. An empty optional
    // isn't equal to false, so a callback that never ran fails here as well.
    EXPECT_EQ(result, false);
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_EQ(provider_->mostWritesAtOnce.load(), 0);

    auto viewed = open(path, true);
    viewed->load();
    ASSERT_TRUE(waitLoaded(*viewed));
    // Asking for editing has no effect on a locked file, so the tab must still answer read-only.
    viewed->setReadOnly(false);
    EXPECT_TRUE(viewed->readOnly());
  }
}

// A store that can only write in place (FTP) says a failed save may have left the file
// incomplete.
TEST_F(EditorTabTest, AFailedSaveInPlaceSaysTheFileMayBeIncomplete) {
  // Its "unsupported" answer to a whole replacement sends the tab on to write(), and that then
  // fails. The expected status names the error of write(), not the first one, and adds the
  // warning.
  class InPlaceOnly : public ScriptedProvider {
   public:
    using ScriptedProvider::ScriptedProvider;
    file_transfer::ProviderStatus replaceContents(const std::string&,
                                                 const file_transfer::ChunkProducer&,
                                                 const file_transfer::CancellationToken&) override {
      return file_transfer::providerFailure(FileProviderError::unsupported());
    }
    file_transfer::ProviderStatus write(const std::string&, std::uint64_t,
                                       const file_transfer::ChunkProducer&,
                                       const file_transfer::CancellationToken&) override {
      return file_transfer::providerFailure(FileProviderError::notConnected());
    }
  };
  const auto path = file("f.txt", "old");
  auto tab = EditorTab::create(std::make_shared<InPlaceOnly>(local_), path, false,
                               QUuid::createUuid(), std::nullopt);
  tab->load();
  ASSERT_TRUE(waitLoaded(*tab));
  tab->setText(QStringLiteral("new"));
  tab->save();
  ASSERT_TRUE(waitSaved(*tab));
  EXPECT_EQ(tab->status(),
            QStringLiteral("Not connected to the server. The file may now be incomplete."));
}

// Saving through the local disk replaces the file whole: its mode stays, a link stays a
// link to it, and no stray file is left beside it.
TEST_F(EditorTabTest, ALocalSaveReplacesTheFileWholeAndKeepsItsModeAndLinks) {
  const auto path = file("script.sh", "#!/bin/sh\necho old\n");
  ::chmod(path.c_str(), 0750);
  const auto link = (dir_.path() / "link.sh").string();
  std::filesystem::create_symlink(path, link);
  // Opened through the link, so the save has to find the file behind it; replacing the name itself
  // would turn the link into a plain file.
  auto tab = open(link);
  tab->load();
  ASSERT_TRUE(waitLoaded(*tab));
  tab->setText(QStringLiteral("#!/bin/sh\necho new\n"));
  tab->save();
  ASSERT_TRUE(waitSaved(*tab));
  // The text after << is evaluated only when the check fails, and then there is a status to read.
  EXPECT_FALSE(tab->status()) << tab->status()->toStdString();
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(readFile(path), "#!/bin/sh\necho new\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions. 0750 is set by hand above, so a
  // new file made with the usual default mode would be noticed.
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  // The two entries are script.sh and link.sh; a temporary file left by the save would make three.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                          std::filesystem::directory_iterator()),
            2);
}

// A link put at the name of an open file while it is edited (someone who may write the
// folder redirecting the save onto a file of the user's) is not saved through; a link the
// user opened is, at every save, since it still leads to the file loaded.
TEST_F(EditorTabTest, ASaveGoesThroughNoLinkPutThereSinceTheLoad) {
  // Lies outside the provider's root, so it is written directly and not with file().
  const auto victim = (victimDir_.path() / "victim").string();
  {
    std::ofstream out(victim);
    out << "the user's own file\n";
  }
  const auto path = file("shared.txt", "notes\n");
  auto tab = open(path);
  tab->load();
  ASSERT_TRUE(waitLoaded(*tab));
  // The swap comes after the load, so the tab has loaded a plain file and now finds a link at its
  // name.
  std::filesystem::remove(path);
  std::filesystem::create_symlink(victim, path);
  tab->setText(QStringLiteral("my new notes\n"));
  tab->save();
  ASSERT_TRUE(waitSaved(*tab));
  ASSERT_TRUE(tab->status());
  EXPECT_EQ(tab->status()->toStdString(),
            "\u201Cshared.txt\u201D is now a link to another file, so nothing was saved through it.");
  EXPECT_EQ(readFile(victim), "the user's own file\n");
  // The refused save must leave the link as it is too, neither followed nor replaced by a new
  // file.
  EXPECT_TRUE(std::filesystem::is_symlink(path));

  const auto real = file("real.txt", "one\n");
  const auto link = (dir_.path() / "opened-link.txt").string();
  std::filesystem::create_symlink(real, link);
  auto linked = open(link);
  linked->load();
  ASSERT_TRUE(waitLoaded(*linked));
  // Two saves, because the first has itself changed the file behind the link. The second shows
  // that the tab doesn't take its own save for a change made by someone else.
  for (const char* text : {"two\n", "three\n"}) {
    linked->setText(QString::fromUtf8(text));
    linked->save();
    ASSERT_TRUE(waitSaved(*linked));
    EXPECT_FALSE(linked->status()) << linked->status()->toStdString();
    EXPECT_EQ(readFile(real), text);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
  }
}

}  // namespace
}  // namespace corvanthel::editor
