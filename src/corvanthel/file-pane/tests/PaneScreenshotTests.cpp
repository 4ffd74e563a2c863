// Under Xvfb: one pane in a plain harness window, in the "midnight" and "daylight"
// themes - a listing with selection, cursor and folder sizes, an empty folder, a listing
// under way, a failed listing, the rename field refusing a name, and a folder of 100,000
// entries - checked through the model and written as screenshots for a person to look at.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>

#include "corvanthel/file-pane/NameCheck.h"
#include "corvanthel/file-pane/PaneListModel.h"
#include "corvanthel/file-pane/PaneListView.h"
#include "corvanthel/file-pane/RenameField.h"
#include "corvanthel/shell/WindowChrome.h"
#include "corvanthel/widgets/IconTable.h"
#include "PaneViewFixture.h"

namespace {

using namespace corvanthel::file_pane;
using corvanthel::shell::ThemeID;
using panetest::entry;

// Brings one pane into each state worth looking at, checks that state through the model and the
// widgets, and saves a picture of the screen. SetUp picks the theme from the test parameter and
// fills the in-memory provider; a test then attaches, holds or fails chosen folders, and calls
// capture(). That shows the window at the screen's origin, photographs the X root window and loads
// the file into `image`. Colour checks through pixelAt() read that picture, so they have to come
// after capture() and before the window moves.
constexpr std::int64_t kNoon = 1781610000;  // a June day in 2026

// The files are not in name order, so the order of the rows comes from the pane's sort and not
// from this list. robots.txt is given no time, and .htaccess counts as hidden.
std::vector<corvanthel::file_transfer::FileEntry> website() {
  const std::string d = "/srv/www";
  return {entry(d, "assets", true, 0, kNoon), entry(d, "logs", true, 0, kNoon - 86400),
          entry(d, "uploads", true, 0, kNoon - 3600), entry(d, "index.html", false, 18234, kNoon),
          entry(d, "Archive.TAR.GZ", false, 734003200, kNoon - 7200),
          entry(d, "robots.txt", false, 0),
          entry(d, "r\xc3\xa9sum\xc3\xa9 2026.pdf", false, 1250000, kNoon - 600),
          // A server's name with a line break, an escape sequence and bytes that are
          // not UTF-8: shown on one line, replaced, never interpreted.
          entry(d, "bad\nname\x1b[31m\xff.txt", false, 42, kNoon - 60),
          entry(d, "photo.jpeg", false, 3400000, kNoon - 5000),
          entry(d, ".htaccess", false, 120, kNoon)};
}

class PaneScreenshotTest : public ::testing::TestWithParam<ThemeID>,
                           protected panetest::PaneViewFixture {
 protected:
  // Runs once, before the first test's fixture builds its view.
  static void SetUpTestSuite() { corvanthel::widgets::useBundledIconTheme(); }

  void SetUp() override {
    // The pictures are taken from the X root window, which only the xcb platform draws to. A fatal
    // failure here makes GoogleTest skip the test body.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under Xvfb (run-under-xvfb.sh)";
    theme.setCurrent(GetParam());
    corvanthel::shell::applyApplicationPalette(theme.palette());
    provider->folders["/srv/www"] = website();
    provider->folders["/srv/www/assets"] = {entry("/srv/www/assets", "app.js", false, 48213),
                                            entry("/srv/www/assets", "app.css", false, 9120)};
    provider->folders["/srv/www/uploads"] = {};
    view.setSideLabel("web-1.example.com");
    view.setActive(true);
    view.setFocusBump(1);
  }

  // Runs even after a test stopped at a failed ASSERT, so a listing or size still held, such as
  // that of /srv/www/logs, is let go.
  void TearDown() override { provider->release(); }

  void capture(const std::string& screen) {
    view.move(0, 0);
    view.resize(620, 460);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Exposed means the window is on screen, not that its last paint has arrived; the pause gives
    // the painting time to finish.
    QTest::qWait(300);
    const char* out = std::getenv("CORVANTHEL_SCREENSHOT_DIR");
    // The theme is part of the file name, so the two runs of a test do not overwrite each other's
    // picture. Without the variable the files land in the current directory.
    const std::string file = std::string(out ? out : ".") + "/pane-" + screen + "-" +
                             corvanthel::shell::text(GetParam()).toStdString() + ".png";
    const auto shot = testsupport::runCommand("import -window root '" + file + "'");
    // Checked before loading, since a picture left by an earlier run would load just as well.
    ASSERT_EQ(shot.status, 0) << "import (imagemagick) failed";
    image = QImage(QString::fromStdString(file));
    ASSERT_FALSE(image.isNull());
  }

  // The picture covers the whole root window, so a widget's global position is also its pixel
  // position in the image.
  QColor pixelAt(QWidget* widget, QPoint point) {
    return image.pixelColor(widget->mapToGlobal(point));
  }
  // The path must be in the current listing, as the optional row is dereferenced unchecked.
  QRect rowRect(const std::string& path) {
    return view.listing()->visualRect(view.rows()->index(*view.rows()->rowOfPath(path)));
  }

  QImage image;
};

TEST_P(PaneScreenshotTest, AListingWithSelectionCursorAndFolderSizes) {
  provider->folders["/srv/www/logs"] = {entry("/srv/www/logs", "access.log", false, 1)};
  // Keeps one size unfinished while that of assets (48213 + 9120 bytes) completes, so a single
  // picture shows both a known size and a running one.
  provider->hold("/srv/www/logs");
  ASSERT_TRUE(attach("/srv/www"));
  // Relies on folders sorting before files and by name: 0 is assets, 1 is logs.
  model.calculateFolderSizes({model.visibleEntries()[0], model.visibleEntries()[1]});
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const auto known = model.folderSize("/srv/www/assets");
    return known && known->isKnown();
  }));
  model.clickSelect("/srv/www/index.html");
  model.toggleSelection("/srv/www/photo.jpeg");
  capture("listing");
  EXPECT_TRUE(view.listing()->isSpinning());
  const auto& palette = theme.palette();
  QWidget* rows = view.listing()->viewport();
  EXPECT_EQ(pixelAt(rows, QPoint(rows->width() - 4, rows->height() - 4)),
            palette.terminalBackground);
  // A few pixels in from the row's corner, where the fill shows; a point on a glyph would give
  // another colour.
  EXPECT_EQ(pixelAt(rows, rowRect("/srv/www/index.html").topLeft() + QPoint(3, 4)),
            palette.selectionBackground);
  // The row is looked up by its raw path, line break included, while the text shown for it must
  // have none.
  EXPECT_EQ(
      view.rows()
          ->data(view.rows()->index(*view.rows()->rowOfPath("/srv/www/bad\nname\x1b[31m\xff.txt")),
                 PaneListModel::NameRole)
          .toString()
          .indexOf(QChar(u'\n')),
      -1);
}

TEST_P(PaneScreenshotTest, AnEmptyFolder) {
  ASSERT_TRUE(attach("/srv/www/uploads"));
  capture("empty");
  EXPECT_EQ(view.listing()->shownEmptyHint(), (EmptyHint{"Empty folder", false}));
}

TEST_P(PaneScreenshotTest, AFolderOfHiddenEntriesOnly) {
  provider->folders["/srv/www/dots"] = {entry("/srv/www/dots", ".env", false, 80),
                                        entry("/srv/www/dots", ".git", true)};
  ASSERT_TRUE(attach("/srv/www/dots"));
  capture("only-hidden");
  EXPECT_EQ(view.listing()->shownEmptyHint(), (EmptyHint{"Only hidden items", true}));
}

TEST_P(PaneScreenshotTest, AListingUnderWay) {
  ASSERT_TRUE(attach("/srv/www"));
  provider->folders["/srv/www/big"] = {};
  // Held before it is opened; otherwise the listing could finish before the picture is taken.
  provider->hold("/srv/www/big");
  model.openFolder("/srv/www/big");
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.isLoading(); }));
  capture("loading");
  EXPECT_FALSE(view.busyLine()->isHidden());
}

TEST_P(PaneScreenshotTest, AFailedListing) {
  ASSERT_TRUE(attach("/srv/www"));
  provider->failures["/srv/www/private"] = "Permission denied.";
  model.openFolder("/srv/www/private");
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.error().has_value(); }));
  capture("failed");
  EXPECT_FALSE(view.errorLine()->isHidden());
}

TEST_P(PaneScreenshotTest, TheRenameFieldRefusingAName) {
  ASSERT_TRUE(attach("/srv/www"));
  model.clickSelect("/srv/www/robots.txt");
  // Same place and size as in capture(), which runs later; the window must already be active here
  // for the field to get the focus.
  view.move(0, 0);
  view.resize(620, 460);
  view.show();
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  view.startRename(model.visibleEntries()[*model.visibleIndexOf("/srv/www/robots.txt")]);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return view.renameField() && view.renameField()->hasFocus(); }));
  // Typing then replaces the old name instead of adding to it.
  view.renameField()->selectAll();
  QTest::keyClicks(view.renameField(), "../robots.txt");
  QTest::keyClick(view.renameField(), Qt::Key_Return);
  capture("rename-refused");
  EXPECT_EQ(view.renameField()->problem(), name_texts::kSlash);
}

TEST_P(PaneScreenshotTest, AFolderOfAHundredThousandEntries) {
  std::vector<corvanthel::file_transfer::FileEntry> many;
  many.reserve(100000);
  for (int i = 0; i < 100000; ++i) {
    char name[32];
    // Six padded digits make name order equal number order: i = 50000 gives "file-050000.dat",
    // 50,000,000 bytes, 50,000 seconds before kNoon.
    std::snprintf(name, sizeof name, "file-%06d.dat", i);
    many.push_back(entry("/big", name, false, std::uint64_t(i) * 1000, kNoon - i));
  }
  provider->folders["/big"] = std::move(many);
  // attach() gives up after five seconds, so listing and sorting all the entries has to fit in
  // that time.
  ASSERT_TRUE(attach("/big"));
  ASSERT_EQ(model.visibleEntries().size(), 100000u);
  model.clickSelect("/big/file-050000.dat");
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // Scrolling the whole listing a page at a time stays quick: rows are painted, not built.
  QScrollBar* bar = view.listing()->verticalScrollBar();
  for (int i = 0; i < 40; ++i) {
    // Stops run from 0 to 39/40 of the range; the short wait after each lets the rows be painted
    // there.
    bar->setValue(bar->maximum() * i / 40);
    QTest::qWait(1);
  }
  // The loop left the view near the end, and the row must be on screen for its colour to be read.
  view.listing()->scrollToRow(*view.rows()->rowOfPath("/big/file-050000.dat"), true);
  capture("100k");
  EXPECT_EQ(
      pixelAt(view.listing()->viewport(), rowRect("/big/file-050000.dat").topLeft() + QPoint(3, 4)),
      theme.palette().selectionBackground);
}

INSTANTIATE_TEST_SUITE_P(Themes, PaneScreenshotTest,
                         ::testing::Values(ThemeID::midnight, ThemeID::daylight),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, so a theme's text has to keep to those.
                           return corvanthel::shell::text(info.param).toStdString();
                         });

}  // namespace
