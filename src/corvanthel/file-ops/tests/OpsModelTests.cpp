// The pane operations' pieces decided without a window: the console texts, the
// permission value, the function row's chips, the chooser's keys and list height, the
// folder a local pane opens first, the name sheet's check, and the faults an
// operation must not make when the store misleads it (a failed or wrong existence
// answer never costs a file its content).

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "corvanthel/file-ops/ChmodMode.h"
#include "corvanthel/file-ops/ConnectionChooser.h"
#include "corvanthel/file-ops/FunctionRow.h"
#include "corvanthel/file-ops/LocalFolderAccess.h"
#include "corvanthel/file-ops/NameSheet.h"
#include "corvanthel/file-pane/NameCheck.h"
#include "corvanthel/file-ops/OpsTexts.h"
#include "corvanthel/file-ops/PaneOperations.h"
#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-pane/tests/PaneTestSupport.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/PlainToolTip.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/tests/ForwardingProvider.h"
#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::file_ops {
namespace {

using file_pane::PaneAction;
using file_pane::testing::waitUntil;

TEST(OpsTexts, ModesAreOctalWithAtLeastThreeDigitsAndNamesAreNeverFormats) {
  EXPECT_EQ(texts::permissionsSet(0640, QStringLiteral("notes.txt")),
            QStringLiteral("Set permissions 640 on notes.txt"));
  EXPECT_EQ(octalMode(04755), QStringLiteral("4755"));
  EXPECT_EQ(octalMode(07), QStringLiteral("007"));
  EXPECT_EQ(texts::permissionsSetInFolder(0755, 1, QStringLiteral("empty")),
            QStringLiteral("Set permissions 755 on 1 items in empty"));
  EXPECT_EQ(texts::permissionsPartlyFailed(10, QStringLiteral("photos"), 2, QStringLiteral("raw.jpg")),
            QStringLiteral("Set permissions on 10 items in photos, 2 failed (e.g. raw.jpg)"));
  EXPECT_EQ(texts::deleted(1), QStringLiteral("Deleted 1 item"));
  EXPECT_EQ(texts::deleted(3), QStringLiteral("Deleted 3 items"));
  EXPECT_EQ(texts::createdFolder(QStringLiteral("100%d %1")), QStringLiteral("Created folder 100%d %1"));
}

TEST(ChmodValue, TypedDigitsAndBoxesChangeOnlyWhatTheyName) {
  struct Case {
    const char* typed;
    std::uint16_t before;
    std::uint16_t after;
  };
  const Case cases[] = {
      {"7a5x5", 0644, 0755},  // letters dropped
      {"64444", 0644, 06444},  // the first four digits
      {"", 0640, 0640},        // nothing typed keeps the mode
      {"89", 0640, 0640},      // no octal digit
      {"7", 0644, 07},
  };
  for (const Case& c : cases)
    EXPECT_EQ(modeFromTyped(QString::fromLatin1(c.typed), c.before), c.after) << c.typed;
  EXPECT_EQ(withBits(04755, 0020, true), 04775);  // set-user-ID stays
  EXPECT_EQ(withBits(04755, 0400, false), 04355);
  EXPECT_EQ(startingMode(std::nullopt, true), 0755);
  EXPECT_EQ(startingMode(std::nullopt, false), 0644);
  EXPECT_EQ(startingMode(0600, false), 0600);
}

FunctionRowInputs inputs(bool active, bool other, bool activeRemote, bool otherRemote,
                         bool multiple = false) {
  FunctionRowInputs in;
  in.activeHasProvider = active;
  in.otherHasProvider = other;
  in.activeRemote = activeRemote;
  in.otherRemote = otherRemote;
  in.multipleSelected = multiple;
  return in;
}

TEST(FunctionRowChips, TitlesAndEnablingFollowTheActivePane) {
  for (const ChipState& chip : functionChips(inputs(false, true, false, true)))
    EXPECT_FALSE(chip.enabled) << chip.title.toStdString();

  auto chips = functionChips(inputs(true, false, false, false));
  EXPECT_EQ(chips[2].title, QStringLiteral("Copy"));
  EXPECT_EQ(chips[2].symbol, QStringLiteral("doc.on.doc"));
  EXPECT_FALSE(chips[2].enabled);
  EXPECT_FALSE(chips[3].enabled);
  EXPECT_TRUE(chips[0].enabled);

  chips = functionChips(inputs(true, true, false, true, true));
  EXPECT_EQ(chips[2].title, QStringLiteral("Upload All"));
  EXPECT_EQ(chips[2].symbol, QStringLiteral("arrow.up"));
  EXPECT_EQ(chips[3].title, QStringLiteral("Move All"));
  EXPECT_EQ(chips[5].title, QStringLiteral("Delete All"));
  chips = functionChips(inputs(true, true, true, false));
  EXPECT_EQ(chips[2].title, QStringLiteral("Download"));
  EXPECT_EQ(chips[2].symbol, QStringLiteral("arrow.down"));
  EXPECT_EQ(chips[5].title, QStringLiteral("Delete"));
  EXPECT_EQ(chips[2].action, PaneAction::copy);
  EXPECT_EQ(chips[0].toolTip(), QStringLiteral("View (Ctrl+Y)"));

  FunctionRowInputs noDelete = inputs(true, true, true, true);
  noDelete.capabilities.canDelete = false;
  noDelete.capabilities.canCreateDirectory = false;
  chips = functionChips(noDelete);
  EXPECT_TRUE(chips[2].enabled);
  EXPECT_FALSE(chips[3].enabled);
  EXPECT_FALSE(chips[4].enabled);
  EXPECT_FALSE(chips[5].enabled);
}

// One scale for the whole row: the tightest chip decides it; below 60 % the hints go
// before any title is cut, and the titles alone may then be drawn larger again.
TEST(FunctionRowFit, OneScaleForTheRowAndTheHintsGoBeforeATitleIsCut) {
  const std::vector<ChipContent> chips{{60, 40}, {100, 90}, {50, 40}};  // widest: 196
  struct Case {
    const char* name;
    int room;
    ChipFit fit;
  };
  const Case cases[] = {
      {"room for all", 300, {1, true}},
      {"exactly the widest", 196, {1, true}},
      {"scaled to fit", 147, {0.75, true}},
      {"hints dropped, titles whole", 80, {0.8, false}},
      {"titles alone at full size", 100, {1, false}},
      {"nothing fits", 30, {kSmallestChipScale, false}},
  };
  for (const Case& c : cases) {
    const ChipFit fit = fitChips(chips, c.room);
    EXPECT_DOUBLE_EQ(fit.scale, c.fit.scale) << c.name;
    EXPECT_EQ(fit.hints, c.fit.hints) << c.name;
  }
}

// The row under the panes at the width a file tab has in a window of the default size and
// of the smallest size: every title whole, every chip at the row's one scale, and the hints
// either all shown whole or all left out.
TEST(FunctionRowFit, EveryTitleFitsAtTheWindowsWidths) {
  QTemporaryDir dir;
  platform::Preferences prefs(dir.filePath(QStringLiteral("prefs.ini")));
  shell::ThemeManager theme(prefs);
  file_pane::PaneModel left("left", file_pane::PaneServices{});
  file_pane::PaneModel right("right", file_pane::PaneServices{});
  FunctionRowView row(left, right, theme);
  row.show();
  // The window less the sidebar at its usual width.
  for (const int width : {1100 - 230, 900 - 230}) {
    row.resize(width, row.sizeHint().height());
    for (int i = 0; i < 7; ++i) {
      const FunctionChip* chip = row.chip(i);
      EXPECT_EQ(chip->fit(), row.fit()) << width;
      EXPECT_GE(chip->fit().scale, kSmallestChipScale);
      EXPECT_TRUE(chip->titleFits()) << chip->state().title.toStdString() << " at " << width;
    }
  }
  row.resize(1600, row.sizeHint().height());
  EXPECT_EQ(row.fit(), (ChipFit{1, true})) << "a wide row shows everything at full size";
}

vault_store::HostRecord host(const char* label, vault_core::ConnType type = vault_core::ConnType::ftp) {
  vault_store::HostRecord record{};
  record.id = label;
  record.label = label;
  record.address = "127.0.0.1";
  record.connType = type;
  return record;
}

TEST(ChooserKeys, TilesAndTheHostListAreWalkedByArrows) {
  using Effect = ChooserModel::Outcome::Effect;
  const std::vector<vault_store::HostRecord> hosts{host("a"), host("b", vault_core::ConnType::gdrive), host("c")};
  ChooserModel m;
  EXPECT_EQ(m.handleKey(Qt::Key_Return, hosts).effect, Effect::openLocal);
  EXPECT_TRUE(m.handleKey(Qt::Key_Escape, hosts).consumed);
  EXPECT_FALSE(m.handleKey(Qt::Key_A, hosts).consumed);
  m.handleKey(Qt::Key_Right, hosts);
  EXPECT_EQ(m.chooserSel, 1);
  m.handleKey(Qt::Key_Down, hosts);
  EXPECT_TRUE(m.inHostList);
  EXPECT_EQ(m.hostSel, 0);
  m.handleKey(Qt::Key_Down, hosts);
  EXPECT_EQ(m.handleKey(Qt::Key_Return, hosts).effect, Effect::none);  // a disabled row
  m.handleKey(Qt::Key_Down, hosts);
  m.handleKey(Qt::Key_Down, hosts);
  EXPECT_EQ(m.hostSel, 2);  // the last row stays
  const auto picked = m.handleKey(Qt::Key_Return, hosts);
  EXPECT_EQ(picked.effect, Effect::connectHost);
  EXPECT_EQ(picked.hostIndex, 2);
  EXPECT_FALSE(m.inHostList);
  EXPECT_EQ(m.handleKey(Qt::Key_Tab, hosts).effect, Effect::switchPane);

  ChooserModel empty;
  empty.handleKey(Qt::Key_Right, {});
  EXPECT_EQ(empty.chooserSel, 1);
  empty.handleKey(Qt::Key_Down, {});
  EXPECT_FALSE(empty.inHostList);

  EXPECT_EQ(ChooserModel::maxListHeight(300), 120);
  EXPECT_EQ(ChooserModel::maxListHeight(1000), 458);
  EXPECT_EQ(ChooserModel::listHeight(1000, 3), 164);
}

// A host's label is the user's text: its row's tooltip shows it as typed, never as markup.
TEST(ChooserRows, AHostRowsTooltipIsItsLabelAsTyped) {
  testsupport::TempDir dir;
  platform::Preferences prefs(QString::fromStdString((dir.path() / "prefs.conf").string()));
  shell::ThemeManager theme(prefs);
  ConnectionChooserView chooser(theme);
  auto marked = host("a");
  marked.label = "<b>prod</b> & <i>db</i>";
  chooser.setHosts({marked});
  ASSERT_NE(chooser.hostRow(0), nullptr);
  EXPECT_EQ(widgets::shownToolTipText(chooser.hostRow(0)->toolTip()), QString::fromStdString(marked.label));
}

TEST(LocalFolderAccess, ALocalPaneStartsAtTheHomeFolder) {
  EXPECT_EQ(DesktopFolderAccess().startingFolder(), QDir::homePath().toStdString());
}

TEST(NameSheet, RefusesNamesThatLeaveTheFolderAndTrimsBlanks) {
  QTemporaryDir dir;
  platform::Preferences prefs(dir.filePath(QStringLiteral("prefs.ini")));
  shell::ThemeManager theme(prefs);
  NameSheet sheet(QStringLiteral("New Folder"), QStringLiteral("In /d on Local"), QStringLiteral("Create"), 255, theme);
  QStringList committed;
  QObject::connect(&sheet, &NameSheet::committed, [&](const QString& n) { committed << n; });
  EXPECT_FALSE(sheet.confirmButton()->isEnabled());
  for (const char* bad : {"a/b", ".", "..", "a\nb"}) {
    sheet.field()->setText(QString::fromLatin1(bad));
    EXPECT_FALSE(sheet.confirmButton()->isEnabled()) << bad;
    EXPECT_FALSE(sheet.problemLine()->isHidden()) << bad;
    sheet.commit();
  }
  // Longer than one name on disk: said under the field before anything is sent.
  sheet.field()->setText(QString(258, QLatin1Char('n')));
  EXPECT_FALSE(sheet.confirmButton()->isEnabled());
  EXPECT_EQ(sheet.problemLine()->text(), file_pane::name_texts::tooLong(255, 258));
  EXPECT_FALSE(sheet.problemLine()->isHidden());
  sheet.commit();
  sheet.field()->setText(QStringLiteral("   "));
  EXPECT_FALSE(sheet.confirmButton()->isEnabled());
  sheet.field()->setText(QStringLiteral("  docs\t"));
  EXPECT_TRUE(sheet.confirmButton()->isEnabled());
  sheet.commit();
  EXPECT_EQ(committed, QStringList{QStringLiteral("docs")});
}

// A store that cannot answer whether a name is taken, or answers wrongly.
class MisleadingStore : public file_transfer::testing::ForwardingProvider {
 public:
  enum class Answer { fails, saysFree };
  MisleadingStore(std::shared_ptr<FileProvider> inner, Answer answer, bool exclusive)
      : ForwardingProvider(std::move(inner)), answer_(answer), exclusive_(exclusive) {}
  file_transfer::ProviderResult<bool> exists(const std::string&) override {
    if (answer_ == Answer::saysFree) return false;
    return file_transfer::providerFailure(file_transfer::FileProviderError::message("no answer"));
  }
  file_transfer::ProviderStatus createNewFile(const std::string& path) override {
    // With exclusive create the store itself refuses a taken name; without it the
    // provider's own fallback has only the (misleading) question to go by.
    return exclusive_ ? inner_->createNewFile(path) : FileProvider::createNewFile(path);
  }
  file_transfer::ProviderStatus write(const std::string& p, std::uint64_t o,
                                     const file_transfer::ChunkProducer& n,
                                     const file_transfer::CancellationToken& c) override {
    ++writes;
    return inner_->write(p, o, n, c);
  }
  int writes = 0;

 private:
  Answer answer_;
  bool exclusive_;
};

TEST(NewFileFaults, AnExistingFileIsNeverTruncated) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  auto disk = std::make_shared<file_transfer::LocalFileProvider>(root, false);
  struct Case {
    MisleadingStore::Answer answer;
    bool exclusive;
    bool conflict;  // the name-in-use question, else a failure line
  };
  const Case cases[] = {
      {MisleadingStore::Answer::saysFree, true, true},   // exclusive create catches it
      {MisleadingStore::Answer::fails, false, false},    // no answer: nothing written
      {MisleadingStore::Answer::fails, true, true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(root + "/kept.txt");
    auto store = std::make_shared<MisleadingStore>(disk, c.answer, c.exclusive);
    file_pane::PaneModel pane(QStringLiteral("left"), {});
    bool attached = false;
    pane.attach(store, root, [&] { attached = true; });
    ASSERT_TRUE(waitUntil([&] { return attached; }));
    // The file appears after the pane was listed, so only the store can tell.
    std::ofstream(root + "/kept.txt") << "content";
    std::vector<QString> lines;
    PaneOpsHooks hooks;
    hooks.log = [&](const QString& text, LogLevel) { lines.push_back(text); };
    PaneOperations ops(pane, hooks);
    int conflicts = 0;
    QObject::connect(&ops, &PaneOperations::nameConflict, [&] { ++conflicts; });
    ops.createFile(QStringLiteral("kept.txt"));
    ASSERT_TRUE(waitUntil([&] { return ops.running() == 0; }));
    std::ifstream in(root + "/kept.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "content");
    EXPECT_EQ(store->writes, 0);
    EXPECT_EQ(conflicts, c.conflict ? 1 : 0);
    if (!c.conflict) {
      // The line names the file and the store's reason.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Create file failed: kept.txt \u2014 ")))
          << lines[0].toStdString();
    }
  }
}

// Walks that report how far they got and stop when asked.
class SlowPermissions : public file_transfer::testing::ForwardingProvider {
 public:
  using ForwardingProvider::ForwardingProvider;
  file_transfer::ProviderStatus setPermissions(const std::string& p, std::uint16_t m) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return inner_->setPermissions(p, m);
  }
};

// A pane over a folder whose `folders` each hold `files` empty files, changed through a
// store that takes a moment per entry; the operations' log lines are kept.
class RecursivePermissions : public ::testing::Test {
 protected:
  void open(const std::vector<std::string>& folders, int files) {
    for (const std::string& folder : folders) {
      std::filesystem::create_directories(root_ + "/" + folder);
      for (int i = 0; i < files; ++i) std::ofstream(root_ + "/" + folder + "/f" + std::to_string(i));
    }
    bool attached = false;
    pane_.attach(store_, root_, [&] { attached = true; });
    ASSERT_TRUE(waitUntil([&] { return attached; }));
    hooks_.log = [this](const QString& text, LogLevel) { lines_.push_back(text); };
    ops_ = std::make_unique<PaneOperations>(pane_, hooks_);
  }
  bool ownerMayRun(const std::string& file) const {
    const auto perms = std::filesystem::status(root_ + file).permissions();
    return (perms & std::filesystem::perms::owner_exec) == std::filesystem::perms::owner_exec;
  }

  QTemporaryDir dir_;
  const std::string root_ = dir_.path().toStdString();
  std::shared_ptr<SlowPermissions> store_ = std::make_shared<SlowPermissions>(
      std::make_shared<file_transfer::LocalFileProvider>(root_, false));
  file_pane::PaneModel pane_{QStringLiteral("left"), {}};
  std::vector<QString> lines_;
  PaneOpsHooks hooks_;
  std::unique_ptr<PaneOperations> ops_;
};

TEST_F(RecursivePermissions, ShowProgressAndCanBeCancelled) {
  ASSERT_NO_FATAL_FAILURE(open({"big"}, 10000));
  PaneOperations& ops = *ops_;
  ops.changePermissions(pane_.entries().front(), 0700, true);
  ASSERT_TRUE(ops.permissionProgress());
  EXPECT_EQ(ops.permissionProgress()->folderName, QStringLiteral("big"));
  ASSERT_TRUE(waitUntil([&] { return ops.permissionProgress() && ops.permissionProgress()->handled >= 50; }));
  ops.cancelPermissions();
  ASSERT_TRUE(waitUntil([&] { return ops.running() == 0; }, std::chrono::seconds(60)));
  EXPECT_FALSE(ops.permissionProgress());
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_TRUE(lines_[0].startsWith(QStringLiteral("Stopped setting permissions in big after ")));
  // Not all 10,001 entries were changed.
  EXPECT_FALSE(ownerMayRun("/big/f9999"));
}

// A second folder's change confirmed while the first runs is not dropped: it runs after it.
TEST_F(RecursivePermissions, AChangeAskedForWhileOneRunsWaitsItsTurn) {
  ASSERT_NO_FATAL_FAILURE(open({"a", "b"}, 200));
  ASSERT_EQ(pane_.entries().size(), 2u);
  ops_->changePermissions(pane_.entries()[0], 0700, true);
  ops_->changePermissions(pane_.entries()[1], 0700, true);
  ASSERT_TRUE(waitUntil([&] { return ops_->running() == 0; }, std::chrono::seconds(60)));
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_TRUE(ownerMayRun("/a/f199"));
  EXPECT_TRUE(ownerMayRun("/b/f199"));
}

}  // namespace
}  // namespace corvanthel::file_ops
