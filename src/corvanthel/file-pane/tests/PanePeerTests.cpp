// The pane over sshd's internal-sftp: a folder without read permission, a lost
// connection, and names on the server that no local file manager would make.

#include <gtest/gtest.h>

#include <QLocale>

#include "corvanthel/file-pane/PaneListModel.h"
#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-pane/tests/PaneTestSupport.h"
#include "file-transfer/ProviderPaths.h"
#include "file-transfer/tests/PeerProviders.h"

namespace corvanthel::file_pane {
namespace {

using file_transfer::joinPath;
using testing::waitUntil;

// Runs a PaneModel against a real SFTP peer to see what it reports when the server refuses a
// folder, drops the connection or holds odd names. The fixture connects a peer tagged with the
// test's name, and the tests work below peer_.base. They put files there straight through the
// provider, then attach() binds the pane to the same provider. Pane operations answer through
// callbacks, so the helpers run the event loop until the answer has come before a test looks at
// the model.
class PaneOverSFTP : public ::testing::Test {
 protected:
  PaneOverSFTP() : peer_(file_transfer::testing::connectPeer("sftp", tagName())) {}

  static std::string tagName() {
    // GoogleTest sets the current test before it builds the fixture, so this is already valid when
    // the constructor's initialiser list calls it.
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  void writeFile(const std::string& name, const std::string& bytes = "x") {
    bool given = false;
    auto status = peer_.provider->write(
        joinPath(peer_.base, name), 0,
        [&] {
          // The provider pulls chunks until it is told the end, so the first call hands over the
          // bytes and the second ends the stream.
          if (given) return file_transfer::ProducedChunk::end();
          given = true;
          return file_transfer::ProducedChunk::data({bytes.begin(), bytes.end()});
        },
        file_transfer::CancellationToken::never());
    ASSERT_TRUE(status.ok()) << status.error().description();
  }

  void attach(PaneModel& pane) {
    bool done = false;
    pane.setResumeHostId(std::string("PEER"));
    pane.attach(peer_.provider, peer_.base, [&] { done = true; });
    // The callback writes to a local by reference, so the helper has to wait for it before
    // returning.
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(pane.path(), peer_.base);
  }

  // The completion passed in takes arguments of whatever kind, so one helper serves navigate,
  // openFolder, reload and goUp.
  template <class Operation>
  void await(Operation operation) {
    bool done = false;
    operation([&](auto&&...) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
  }

  file_transfer::testing::PeerProvider peer_;
};

TEST_F(PaneOverSFTP, AFolderWithoutReadPermissionSaysSo) {
  const std::string locked = joinPath(peer_.base, "locked");
  ASSERT_TRUE(peer_.provider->createDirectory(locked).ok());
  // Mode 0 takes away the owner's rights too. This needs a server account other than root, which
  // mode bits do not stop.
  ASSERT_TRUE(peer_.provider->setPermissions(locked, 0).ok());
  PaneModel pane(QStringLiteral("right"), PaneServices{});
  attach(pane);
  await([&](auto done) { pane.navigate(locked, done); });
  ASSERT_TRUE(pane.error());
  EXPECT_EQ(*pane.error(), QStringLiteral("Couldn't open that folder. Permission denied."));
  EXPECT_EQ(pane.path(), peer_.base);
  // The one entry is "locked" itself: a refused navigate leaves the old path and the old rows in
  // place.
  EXPECT_EQ(pane.visibleEntries().size(), 1u);

  // Opened straight away (path first), the reload words it for the folder shown.
  await([&](auto done) { pane.openFolder(locked, done); });
  ASSERT_TRUE(pane.error());
  EXPECT_EQ(*pane.error(), QStringLiteral("Couldn't list this folder. Permission denied."));
  // The owner may change the mode even without read permission; 0755 makes the folder listable
  // again.
  ASSERT_TRUE(peer_.provider->setPermissions(locked, 0755).ok());
}

TEST_F(PaneOverSFTP, ALostConnectionShowsNotConnected) {
  writeFile("kept.txt");
  PaneModel pane(QStringLiteral("right"), PaneServices{});
  attach(pane);
  ASSERT_EQ(pane.visibleEntries().size(), 1u);
  peer_.dropConnection();
  await([&](auto done) { pane.reload(done); });
  ASSERT_TRUE(pane.error());
  EXPECT_EQ(*pane.error(), QStringLiteral("Not connected to the server."));
  EXPECT_EQ(pane.visibleEntries().size(), 1u);  // the last listing stays under the line
  EXPECT_FALSE(pane.isLoading());

  // A failed goUp must not move the path to the parent first.
  await([&](auto done) { pane.goUp(done); });
  EXPECT_EQ(*pane.error(), QStringLiteral("Not connected to the server."));
  EXPECT_EQ(pane.path(), peer_.base);

  // Folder sizes on a dead connection end quietly.
  file_transfer::FileEntry gone;
  gone.name = "x";
  gone.path = joinPath(peer_.base, "x");
  gone.isDirectory = true;
  pane.calculateFolderSizes({gone});
  ASSERT_TRUE(waitUntil([&] { return pane.folderSizes().empty(); }));
}

TEST_F(PaneOverSFTP, NamesWithControlCharactersAndBadBytesAreShownSafely) {
  // The last name starts with U+202E, which reverses the text after it. Its literal is split
  // because "\xae" followed by "e" would be read as one longer hex escape.
  const std::vector<std::string> hostile = {"line\nbreak", "\x1b]0;title\x07", "bad\xff.txt",
                                            "tab\there",
                                            "\xe2\x80\xae"
                                            "exe.txt"};
  for (const auto& name : hostile) writeFile(name);
  PaneModel pane(QStringLiteral("right"), PaneServices{});
  PaneListModel rows(pane);
  attach(pane);
  // Five names give six rows, since row 0 is the parent row; the loop below therefore starts at 1.
  ASSERT_EQ(rows.rowCount(), static_cast<int>(hostile.size()) + 1);
  for (int row = 1; row < rows.rowCount(); ++row) {
    const QString shown = rows.data(rows.index(row), PaneListModel::NameRole).toString();
    for (QChar c : shown) {
      // U+202E is a format character, not a control character, so the category test alone would
      // let it through.
      EXPECT_FALSE(c.category() == QChar::Other_Control || c.unicode() == 0x202E)
          << shown.toStdString();
    }
    const auto* entry = rows.entryAt(row);
    ASSERT_NE(entry, nullptr);
    // Every entry stays inside the folder listed, by its own path.
    EXPECT_TRUE(file_transfer::isSameOrInside(entry->path, peer_.base));
    EXPECT_EQ(file_transfer::parentPath(entry->path), peer_.base);
  }
}

TEST_F(PaneOverSFTP, FolderSizesOfRealFolders) {
  writeFile("loose.bin", std::string(1000, 'a'));
  ASSERT_TRUE(peer_.provider->createDirectory(joinPath(peer_.base, "d")).ok());
  bool given = false;
  ASSERT_TRUE(peer_.provider
                  ->write(
                      joinPath(peer_.base, "d/in.bin"), 0,
                      [&] {
                        if (given) return file_transfer::ProducedChunk::end();
                        given = true;
                        return file_transfer::ProducedChunk::data(file_transfer::Bytes(4096, 'b'));
                      },
                      file_transfer::CancellationToken::never())
                  .ok());
  PaneModel pane(QStringLiteral("right"), PaneServices{});
  attach(pane);
  pane.setSortKey(SortKey::size);
  pane.calculateFolderSizes(pane.visibleEntries());
  // Both entries were passed in, but only "d" gets a size record; loose.bin already has its size
  // from the listing.
  ASSERT_EQ(pane.folderSizes().size(), 1u);  // the folder only
  const std::string d = joinPath(peer_.base, "d");
  ASSERT_TRUE(waitUntil([&] { return pane.folderSize(d) && pane.folderSize(d)->isKnown(); }));
  // A lower bound, because a total that also counts the folder's own size would be above the 4096
  // bytes of in.bin.
  EXPECT_GE(pane.folderSize(d)->bytes(), 4096u);
}

}  // namespace
}  // namespace corvanthel::file_pane
