// The pane operations over every provider on its real server: new folder and new file
// (a taken name asks and nothing is truncated), rename (onto a taken name asks), delete
// of a file, a batch and a folder tree holding a link to a folder outside it, and
// permission changes where the store has them.

#include <gtest/gtest.h>

#include "corvanthel/file-ops/tests/OpsPeerSupport.h"

namespace corvanthel::file_ops {
namespace {

using file_transfer::FileEntry;
using testing::Line;
using testing::OpsBench;

class PaneOpsOnPeer : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    bench_ = std::make_unique<OpsBench>(GetParam());
    ASSERT_TRUE(bench_->ready());
  }
  OpsBench& b() { return *bench_; }
  std::unique_ptr<OpsBench> bench_;
};

TEST_P(PaneOpsOnPeer, NewFolderAndNewFileNeverTakeATakenName) {
  ASSERT_TRUE(b().run([&] { b().ops->createFolder(QStringLiteral("docs")); }));
  EXPECT_TRUE(b().listed("docs"));
  ASSERT_FALSE(b().lines.empty());
  EXPECT_EQ(b().lines.back(), Line(QStringLiteral("Created folder docs"), LogLevel::info));
  // The new folder is under the cursor and the pane took the keyboard.
  EXPECT_EQ(b().pane->cursorPath(), b().at("docs"));
  EXPECT_EQ(b().focused, 1);

  const std::size_t linesBefore = b().lines.size();
  b().ops->createFolder(QStringLiteral("docs"));
  ASSERT_TRUE(file_pane::testing::waitUntil([&] { return b().ops->running() == 0; }));
  ASSERT_EQ(b().conflicts.size(), 1u);
  EXPECT_EQ(b().conflicts[0].name, QStringLiteral("docs"));
  EXPECT_EQ(b().conflicts[0].kind, NameConflict::Kind::folder);
  EXPECT_EQ(b().lines.size(), linesBefore);

  // A file that appeared since the pane was listed: the store's answer (or its exclusive
  // create) catches it.
  b().write("notes.txt", "keep me");
  ASSERT_TRUE(b().run([&] { b().ops->createFile(QStringLiteral("notes.txt")); }));
  ASSERT_EQ(b().conflicts.size(), 2u);
  EXPECT_TRUE(b().conflicts[1].isFile());
  EXPECT_EQ(b().read("notes.txt"), "keep me");

  ASSERT_TRUE(b().run([&] { b().ops->createFile(QStringLiteral("empty.txt")); }));
  EXPECT_EQ(b().lines.back(), Line(QStringLiteral("Created file empty.txt"), LogLevel::success));
  EXPECT_EQ(b().read("empty.txt"), "");
}

TEST_P(PaneOpsOnPeer, ATypedNameThatLeavesTheFolderIsRefused) {
  b().ops->createFolder(QStringLiteral("../escape"));
  b().ops->createFile(QStringLiteral(".."));
  EXPECT_EQ(b().ops->running(), 0);
  ASSERT_EQ(b().lines.size(), 2u);
  EXPECT_TRUE(b().lines[0].first.startsWith(QStringLiteral("Create folder failed: ../escape")));
  EXPECT_EQ(b().lines[0].second, LogLevel::error);
  auto parent = b().peer.provider->exists(
      file_transfer::joinPath(file_transfer::parentPath(b().peer.base), "escape"));
  EXPECT_TRUE(parent && !*parent);
}

TEST_P(PaneOpsOnPeer, RenameOntoATakenNameAsksAndKeepsBoth) {
  b().write("a.txt", "A");
  ASSERT_TRUE(testing::reloadPane(*b().pane));
  const FileEntry a = *b().listed("a.txt");
  // Taken on the store though not listed yet: the store's answer stops the rename.
  b().write("b.txt", "B");
  ASSERT_TRUE(b().run([&] { b().ops->renameEntry(a, QStringLiteral("b.txt")); }));
  ASSERT_EQ(b().conflicts.size(), 1u);
  EXPECT_EQ(b().conflicts[0].kind, NameConflict::Kind::rename);
  EXPECT_EQ(b().conflicts[0].entry.path, a.path);
  // Listed: asked at once.
  ASSERT_TRUE(testing::reloadPane(*b().pane));
  b().ops->renameEntry(a, QStringLiteral("b.txt"));
  EXPECT_EQ(b().conflicts.size(), 2u);
  EXPECT_EQ(b().read("a.txt"), "A");
  EXPECT_EQ(b().read("b.txt"), "B");

  b().pane->selectOnly(a.path);
  ASSERT_TRUE(b().run([&] { b().ops->renameEntry(a, QStringLiteral("c.txt")); }));
  EXPECT_EQ(b().lines.back(), Line(QStringLiteral("Renamed a.txt \u2192 c.txt"), LogLevel::info));
  EXPECT_EQ(b().read("c.txt"), "A");
  EXPECT_FALSE(b().exists("a.txt"));
  // The selected entry stays selected under its new name.
  EXPECT_EQ(b().pane->selection(), file_pane::PathSet{b().at("c.txt")});
  EXPECT_EQ(b().pane->cursorPath(), b().at("c.txt"));
}

TEST_P(PaneOpsOnPeer, DeletesAFileABatchAndATreeButNotWhatALinkPointsTo) {
  b().write("one.txt", "1");
  b().write("two.txt", "2");
  b().write("three.txt", "3");
  ASSERT_TRUE(b().peer.provider->createDirectory(b().at("tree")).ok());
  ASSERT_TRUE(b().peer.provider->createDirectory(b().at("tree/sub")).ok());
  b().write("tree/sub/deep.txt", "deep");
  // A folder outside the tree, and a link to it inside, where the server's files are ours.
  const auto outside = testing::localPath(b().peer, b().peer.base + "-outside");
  if (outside) {
    std::filesystem::create_directories(*outside);
    std::ofstream(*outside + "/precious.txt") << "precious";
    std::filesystem::create_directory_symlink(*outside,
                                              *testing::localPath(b().peer, b().at("tree/link")));
  }
  ASSERT_TRUE(testing::reloadPane(*b().pane));

  ASSERT_TRUE(b().run([&] { b().ops->deleteEntries({*b().listed("one.txt")}); }));
  EXPECT_EQ(b().lines.back(), Line(QStringLiteral("Deleted 1 item"), LogLevel::info));
  EXPECT_FALSE(b().exists("one.txt"));

  b().pane->selectOnly(b().at("two.txt"));
  ASSERT_TRUE(b().run([&] {
    b().ops->deleteEntries({*b().listed("tree"), *b().listed("three.txt"), *b().listed("two.txt")});
  }));
  EXPECT_EQ(b().lines.back(), Line(QStringLiteral("Deleted 3 items"), LogLevel::info));
  EXPECT_FALSE(b().exists("tree"));
  EXPECT_FALSE(b().exists("two.txt"));
  EXPECT_TRUE(b().pane->selection().empty());
  EXPECT_FALSE(b().pane->cursorPath());  // the folder is empty now
  if (outside) {
    EXPECT_TRUE(std::filesystem::exists(*outside + "/precious.txt"));
    std::filesystem::remove_all(*outside);
  }
}

TEST_P(PaneOpsOnPeer, PermissionsAreSetWhereTheStoreHasThem) {
  b().write("notes.txt", "n");
  ASSERT_TRUE(testing::reloadPane(*b().pane));
  const FileEntry notes = *b().listed("notes.txt");
  ASSERT_TRUE(b().run([&] { b().ops->changePermissions(notes, 0640, false); }));
  if (GetParam() == "s3rver") {
    EXPECT_EQ(b().lines.back(),
              Line(QStringLiteral("This server doesn\u2019t support changing permissions."),
                   LogLevel::error));
    return;
  }
  EXPECT_EQ(b().lines.back(), Line(QStringLiteral("Set permissions 640 on notes.txt"), LogLevel::info));
  const auto listed = b().listed("notes.txt");
  ASSERT_TRUE(listed);
  if (listed->posixPermissions) {
    EXPECT_EQ(*listed->posixPermissions & 0777, 0640);
  }

  ASSERT_TRUE(b().peer.provider->createDirectory(b().at("box")).ok());
  b().write("box/inner.txt", "i");
  ASSERT_TRUE(testing::reloadPane(*b().pane));
  ASSERT_TRUE(b().run([&] { b().ops->changePermissions(*b().listed("box"), 0750, true); }));
  EXPECT_EQ(b().lines.back(),
            Line(QStringLiteral("Set permissions 750 on 2 items in box"), LogLevel::info));
  ASSERT_TRUE(b().peer.provider->setPermissions(b().at("box"), 0755).ok());
}

INSTANTIATE_TEST_SUITE_P(Providers, PaneOpsOnPeer,
                         ::testing::Values("local", "sftp", "vsftpd", "pureftpd", "s3rver"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace corvanthel::file_ops
