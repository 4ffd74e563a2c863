// The pane operations as a person sees them, in a whole file-manager tab on a private X
// server: the delete questions for one and for many entries, the name sheet refusing a
// name, the permission sheet, the connection chooser with its host list, and the
// function row under the panes.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "corvanthel/file-ops/ChmodSheet.h"
#include "corvanthel/file-ops/ConnectionChooser.h"
#include "corvanthel/file-ops/FunctionRow.h"
#include "corvanthel/file-ops/NameSheet.h"
#include "corvanthel/file-pane/PaneListView.h"
#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-pane/PaneView.h"
#include "corvanthel/file-tab/KeyboardConfirmationView.h"
#include "corvanthel/file-tab/PaneColumnView.h"
#include "corvanthel/file-tab/SFTPTab.h"
#include "corvanthel/file-tab/SFTPTabView.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/IconTable.h"
#include "file-transfer/LocalFileProvider.h"
#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::file_tab {
namespace {

using shell::ThemeID;

// The label doubles as the id, so two records built here with the same label would also share an
// id. Fields not set here keep the defaults of a value-initialised record.
vault_store::HostRecord host(const char* label, const char* address, vault_core::ConnType type) {
  vault_store::HostRecord record{};
  record.id = label;
  record.label = label;
  record.address = address;
  record.connType = type;
  return record;
}

// Each test runs once per theme, and the theme also goes into the names of the pictures. The left
// pane always shows a real folder on the local disk, while the right one has no provider until a
// test attaches one.
class PaneOpsScreenshotTest : public ::testing::TestWithParam<ThemeID> {
 protected:
  void SetUp() override {
    // The pictures are taken of the X root window, so any other platform plugin would leave
    // nothing to photograph.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under Xvfb (run-under-xvfb.sh)";
    widgets::useBundledIconTheme();
    theme_.setCurrent(GetParam());
    const auto root = dir_.path() / "files";
    std::filesystem::create_directories(root / "photos");
    std::filesystem::create_directories(root / "projects");
    for (const char* name : {"notes.md", "report.pdf", "budget.xlsx", "todo.txt"})
      std::ofstream(root / name) << std::string(1234, 'x');
    tab_ = std::make_unique<SFTPTab>(std::make_unique<file_pane::PaneModel>("left", file_pane::PaneServices{}),
                                     std::make_unique<file_pane::PaneModel>("right", file_pane::PaneServices{}),
                                     QUuid::createUuid());
    // The view works on this very tab, which has to outlive it; TearDown takes them down in that
    // order.
    view_ = std::make_unique<SFTPTabView>(
        *tab_, theme_,
        [] {
          // One host for each of four connection types. The ConnectHost passed after this list is
          // empty, because the tests only show the hosts and confirm none of them.
          return std::vector<vault_store::HostRecord>{
              host("build-server", "build.example.net", vault_core::ConnType::ssh),
              host("Downloads FTP", "ftp.example.org", vault_core::ConnType::ftps),
              host("Backups", "backups (S3)", vault_core::ConnType::s3),
              host("Team Drive", "drive", vault_core::ConnType::gdrive)};
        },
        ConnectHost{});
    // A fixed size keeps the sheet offsets used below, such as (380, 160), inside the window.
    view_->resize(1100, 640);
    bool done = false;
    // Attaching reports back through the callback, and the wait keeps the event loop running until
    // then. Without it a test could select entries that the pane has not listed yet.
    tab_->left().attach(std::make_shared<file_transfer::LocalFileProvider>(root.string(), false),
                        root.string(), [&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
  }
  void TearDown() override {
    // The view goes first, while the tab it draws still exists.
    view_.reset();
    // The spy has to exist before close(), so that a closeFinished emitted during the call itself
    // is counted too.
    QSignalSpy finished(tab_.get(), &SFTPTab::closeFinished);
    tab_->close();
    (void)QTest::qWaitFor([&] { return finished.count() == 1; }, 20000);
  }

  std::string root() const { return (dir_.path() / "files").string(); }
  // A local pane's side as the sheets name it.
  static QString leftLabel() { return QStringLiteral("this computer"); }

  // Writes the screen to the screenshot folder; checks a pixel of the given colour.
  void capture(const std::string& screen, QWidget* probeWidget, QPoint probe, const QColor& expected) {
    // Failed ASSERTs in here end only this helper; the calling test carries on with its next line.
    view_->move(0, 0);
    view_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    // An exposed window is not necessarily painted yet. The pause runs the event loop, so the view
    // and any sheet on top can finish drawing.
    QTest::qWait(500);
    // Without the variable the pictures land in the working directory. The screen "chooser"
    // becomes file-ops-chooser-, then the theme's text and .png.
    const char* dir = std::getenv("CORVANTHEL_SCREENSHOT_DIR");
    const std::string out = std::string(dir ? dir : ".") + "/file-ops-" + screen + "-" +
                            shell::text(GetParam()).toStdString() + ".png";
    // The root window takes in everything on the screen, so a sheet in a window of its own is in
    // the picture along with the view.
    const auto shot = testsupport::runCommand("import -window root '" + out + "'");
    ASSERT_EQ(shot.status, 0) << "import (imagemagick) failed";
    QImage image(QString::fromStdString(out));
    ASSERT_FALSE(image.isNull());
    // The probe is a point in the widget's own coordinates, mapped to the screen, so it follows a
    // sheet wherever that was moved. The colour must match exactly; a point outside the picture
    // gives an invalid colour and fails as well.
    EXPECT_EQ(image.pixelColor(probeWidget->mapToGlobal(probe)), expected) << screen;
  }

  // The order of these members matters: the preferences file lies in this folder, the theme
  // manager is built on the preferences, and destruction runs the other way round.
  testsupport::TempDir dir_;
  platform::Preferences prefs_{QString::fromStdString((dir_.path() / "prefs.conf").string())};
  shell::ThemeManager theme_{prefs_};
  std::unique_ptr<SFTPTab> tab_;
  std::unique_ptr<SFTPTabView> view_;
};

TEST_P(PaneOpsScreenshotTest, ChooserAndFunctionRow) {
  auto* chooser = view_->column(Side::right)->chooser();
  // Drawn first in the other theme: a change of theme redraws every part.
  theme_.setCurrent(GetParam() == ThemeID::daylight ? ThemeID::midnight : ThemeID::daylight);
  view_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
  // Gives the first theme time to reach the screen. Switching back at once could leave nothing
  // drawn in it, and the redraw would go untested.
  QTest::qWait(200);
  theme_.setCurrent(GetParam());
  tab_->setActiveSide(Side::right);
  chooser->handleKey(Qt::Key_Right);
  chooser->handleKey(Qt::Key_Down);
  chooser->handleKey(Qt::Key_Down);
  // The left pane gets its selection while the right one stays the active side, so the picture
  // shows both states at once.
  tab_->left().clickSelect(root() + "/notes.md");
  tab_->left().extendSelection(root() + "/report.pdf");
  EXPECT_FALSE(chooser->hostList()->isHidden());
  capture("chooser", chooser->localTile(), QPoint(20, 20), theme_.palette().raisedSurface);
}

TEST_P(PaneOpsScreenshotTest, DeleteOneAndDeleteMany) {
  tab_->setActiveSide(Side::left);
  tab_->left().placeCursor(root() + "/notes.md");
  tab_->requestAction(PaneAction::remove);
  auto* column = view_->column(Side::left);
  // For a single file the question has to be there as soon as the request returns; the one for
  // many entries further down is given up to five seconds.
  ASSERT_TRUE(column->questionView());
  capture("delete-one", column->questionView()->card(), QPoint(14, 14), theme_.palette().raisedSurface);
  // Answers by position, without a click: reordering the choices would change what this line does.
  column->column().question()->choices[0].action();
  QTest::qWait(100);
  tab_->left().clickSelect(root() + "/budget.xlsx");
  tab_->left().extendSelection(root() + "/todo.txt");
  tab_->requestAction(PaneAction::remove);
  ASSERT_TRUE(QTest::qWaitFor([&] { return column->questionView() != nullptr; }, 5000));
  capture("delete-many", column->questionView()->card(), QPoint(14, 14), theme_.palette().raisedSurface);
}

TEST_P(PaneOpsScreenshotTest, NameSheetRefusingAName) {
  view_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
  auto* column = view_->column(Side::left);
  // Opens the sheet on the column directly, past the tab's action request. The entry stays empty
  // because the folder does not exist yet; the permission sheet below is given one.
  column->column().openSheet({PaneColumn::PaneSheet::Kind::mkdir, {}});
  auto* sheet = qobject_cast<file_ops::NameSheet*>(column->sheet());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->placeLine()->accessibleName().toStdString(),
            ("In " + QString::fromStdString(root()) + " on " + leftLabel()).toStdString())
      << "the sheet says where it creates";
  // The slash would make this a path of two parts. Only the picture records the sheet's answer to
  // it; the state of the button is asserted for the long name below.
  sheet->field()->setText(QStringLiteral("drafts/2026"));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
  sheet->move(view_->mapToGlobal(QPoint(380, 160)));
  capture("name-sheet", sheet, QPoint(4, 4), theme_.palette().raisedSurface);
  // Longer than one name on disk holds: said under the field, nothing sent.
  sheet->field()->setText(QString(258, QLatin1Char('n')));
  // 258 ASCII letters take 258 bytes, three more than the 255 that common Linux file systems allow
  // for one name.
  EXPECT_FALSE(sheet->confirmButton()->isEnabled());
  capture("name-sheet-too-long", sheet, QPoint(4, 4), theme_.palette().raisedSurface);
  sheet->reject();
}

TEST_P(PaneOpsScreenshotTest, PermissionSheet) {
  view_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
  auto* column = view_->column(Side::left);
  // The entry is made by hand, so the sheet is given bits that the folder on disk was never set
  // to. 04755 is octal: set-user-ID, then rwx for the owner and r-x for group and others.
  file_transfer::FileEntry photos{"photos", root() + "/photos", true, false, 0, {}, 04755};
  column->column().openSheet({PaneColumn::PaneSheet::Kind::chmod, photos});
  ASSERT_TRUE(column->sheet());
  auto* chmod = qobject_cast<file_ops::ChmodSheet*>(column->sheet());
  ASSERT_TRUE(chmod);
  EXPECT_EQ(chmod->placeLine()->accessibleName().toStdString(),
            (QString::fromStdString(photos.path) + " on " + leftLabel()).toStdString());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(column->sheet()));
  column->sheet()->move(view_->mapToGlobal(QPoint(380, 140)));
  capture("chmod-sheet", column->sheet(), QPoint(4, 4), theme_.palette().raisedSurface);
  qobject_cast<QDialog*>(column->sheet())->reject();
}

// A press on the empty ground below the rows makes that pane the active one, so New Folder
// then makes its folder there, and its sheet names that folder.
TEST_P(PaneOpsScreenshotTest, AClickBelowTheRowsActivatesThatPane) {
  // A folder beside the left pane's, so the place named on the sheet tells which pane it belongs
  // to. Its single file leaves most of the listing empty.
  const auto other = dir_.path() / "other";
  std::filesystem::create_directories(other);
  std::ofstream(other / "only.txt") << "x";
  bool done = false;
  tab_->right().attach(std::make_shared<file_transfer::LocalFileProvider>(other.string(), false),
                       other.string(), [&] { done = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
  view_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
  // Starts from the other side, so only the click can make the right pane active.
  tab_->setActiveSide(Side::left);
  auto* listing = view_->column(Side::right)->paneView()->listing();
  // Ten pixels above the bottom edge, halfway across: in a viewport 400 high that is y = 390, well
  // below the only row.
  QTest::mouseClick(listing->viewport(), Qt::LeftButton, {},
                    QPoint(listing->viewport()->width() / 2, listing->viewport()->height() - 10));
  EXPECT_EQ(tab_->activeSide(), Side::right);
  // Set back again, or the second click would pass on the strength of the first.
  tab_->setActiveSide(Side::left);
  QTest::mouseClick(view_->column(Side::right)->paneView(), Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(tab_->activeSide(), Side::right) << "the pane's own ground too";

  // The request names no side, so the sheet opening in the right column shows that it followed the
  // active pane.
  tab_->requestAction(PaneAction::newFolder);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view_->column(Side::right)->sheet() != nullptr; }, 5000));
  auto* sheet = qobject_cast<file_ops::NameSheet*>(view_->column(Side::right)->sheet());
  ASSERT_TRUE(sheet) << "New Folder goes to the pane clicked";
  EXPECT_EQ(sheet->placeLine()->accessibleName().toStdString(),
            ("In " + QString::fromStdString(other.string()) + " on " + leftLabel()).toStdString());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
  sheet->move(view_->mapToGlobal(QPoint(380, 160)));
  capture("name-sheet-right", sheet, QPoint(4, 4), theme_.palette().raisedSurface);
  sheet->reject();
}

// Five tests in two themes make ten runs. The theme's text becomes the end of the test name, where
// googletest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Themes, PaneOpsScreenshotTest,
                         ::testing::Values(ThemeID::midnight, ThemeID::daylight),
                         [](const auto& info) { return shell::text(info.param).toStdString(); });

}  // namespace
}  // namespace corvanthel::file_tab
