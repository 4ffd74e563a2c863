// Under Xvfb: every sheet over the unlocked window and every Settings pane, in the
// "midnight" and "daylight" themes, in their empty, error and busy states, and a menu and
// the file chooser - checked through their widgets and written as screenshots for a
// person to look at.
#include <QFileDialog>
#include <QIcon>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include "corvanthel/app/RootWindow.h"
#include "corvanthel/settings/AboutWindow.h"
#include "corvanthel/settings/AppearanceSettings.h"
#include "corvanthel/settings/ExportSheet.h"
#include "corvanthel/settings/FingerprintSheet.h"
#include "corvanthel/settings/ImportSheet.h"
#include "corvanthel/settings/SecuritySettings.h"
#include "corvanthel/settings/SettingsWindow.h"
#include "corvanthel/settings/VaultEditorSheet.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "corvanthel/shell/tests/ShellTestSupport.h"
#include "SheetTestSupport.h"

namespace {

using corvanthel::shell::ThemeID;
// Seals the backup made by exported() and opens it again in the import test, so both have to use
// this constant.
constexpr const char* kPassphrase = "export passphrase";

// The theme is the test parameter, so each test body runs once per theme, with a fresh vault and
// window every time.
class SheetScreenshotTest : public shelltest::ModelFixture,
                            public ::testing::WithParamInterface<ThemeID> {
 protected:
  void SetUp() override {
    // The pictures are taken from the X server's root window, which other Qt platforms don't
    // provide.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under Xvfb (run-under-xvfb.sh)";
    // The theme is chosen before the window is built, so the window is drawn in it from the start.
    theme_.setCurrent(GetParam());
    ASSERT_EQ(create(), std::nullopt);
    auto vault = sheettest::addVault(*model_->database(), "Production");
    sheettest::addHost(*model_->database(), vault.id, "web-1", "web1.example.test", 22);
    window_ = std::make_unique<corvanthel::app::RootWindow>(*model_, theme_);
    // A fixed place and size put the sheets at the same spot in every run, so that screenshots can
    // be compared with each other.
    window_->move(0, 0);
    window_->resize(1000, 640);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  // Shows the top-level widget at a fixed place and captures the whole screen.
  QImage shoot(QWidget& shown, const std::string& name) {
    // Only a widget that is still hidden is placed here. One that is on screen already, such as a
    // sheet centred by shootSheet or an open menu, keeps its position.
    if (!shown.isVisible()) {
      shown.move(140, 60);
      shown.show();
    }
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&shown));
    // An exposed window may not have finished painting. The short wait lets the last changes reach
    // the screen before it is captured.
    QTest::qWait(250);
    const char* dir = std::getenv("CORVANTHEL_SCREENSHOT_DIR");
    // The theme's text ends the file name, so the runs for the two themes don't overwrite each
    // other's pictures. Without the environment variable the files go to the current directory.
    const std::string out = std::string(dir ? dir : ".") + "/" + name + "-" +
                            corvanthel::shell::text(GetParam()).toStdString() + ".png";
    // The whole screen is captured, not just the widget. Pixel positions in the returned image are
    // therefore global coordinates, and callers use mapToGlobal to find a spot. Tests of this
    // fixture need ImageMagick's import command on the path.
    const auto shot = testsupport::runCommand("import -window root '" + out + "'");
    EXPECT_EQ(shot.status, 0) << "import (imagemagick) failed";
    QImage image(QString::fromStdString(out));
    EXPECT_FALSE(image.isNull());
    return image;
  }

  // A sheet drawn on the theme's raised surface, as tall as its rows.
  void shootSheet(corvanthel::settings::Sheet& sheet, const std::string& name) {
    // open() makes the sheet visible, so shoot() won't move it and the position set on the next
    // line holds. It lies 40 pixels below the window's top and is centred across it: a sheet 400
    // wide over the 1000 wide window would start at x = 300.
    sheet.open();
    sheet.move(window_->x() + (window_->width() - sheet.width()) / 2, window_->y() + 40);
    const QImage image = shoot(sheet, name);
    // Six pixels in from the lower left corner, a spot where the sheet's bare surface should show
    // and not one of its rows.
    const QPoint corner = sheet.mapToGlobal(QPoint(6, sheet.height() - 6));
    EXPECT_EQ(image.pixelColor(corner), theme_.palette().raisedSurface) << name;
    // A sheet lower than its layout's minimum would squeeze or cut its rows, for instance once an
    // error line has been added.
    EXPECT_GE(sheet.height(), sheet.layout()->totalMinimumSize().height()) << name;
  }

  std::filesystem::path exported() {
    const auto file = dir_.path() / "Corvanthel-2026-12-16.corvanthel";
    // The time and the device name given here come back in the import sheet's label, where
    // "2026-12-16T06:10:00Z" is shown without its final Z.
    auto done =
        corvanthel::vault_store::VaultBackup::exportTo(*model_->database(), file, kPassphrase, "2026-12-16T06:10:00Z",
                              "work laptop", "0.1.0", sheettest::kTestMemKiB);
    // Has to be an EXPECT: the ASSERT macros return without a value, which doesn't compile in a
    // function that returns a path.
    EXPECT_TRUE(done);
    return file;
  }

  std::unique_ptr<corvanthel::app::RootWindow> window_;
};

// Takes the sheet through three states: empty, refused for differing passphrases, and busy. The
// busy state is held by a second thread that occupies the database, so the picture doesn't depend
// on how fast an export runs.
TEST_P(SheetScreenshotTest, ExportSheet) {
  corvanthel::settings::ExportSheetModel::Options options;
  options.memoryKiB = sheettest::kTestMemKiB;
  corvanthel::settings::ExportSheet sheet(model_->database(), theme_, options, window_.get());
  shootSheet(sheet, "export");
  sheet.passphraseField()->setText("short");
  sheet.confirmField()->setText("shorter");
  sheet.exportVault();
  EXPECT_EQ(sheet.errorLabel()->text(), "Passphrases don't match.");
  shootSheet(sheet, "export-error");

  // The database is kept busy, so the export waits at its first read while it is seen.
  std::promise<void> holding;
  // Two signals between the threads: holding tells the test that the write has begun, and release
  // lets the write end.
  std::promise<void> release;
  std::thread holder([&, released = release.get_future()]() mutable {
    (void)model_->database()->dbQueue().write([&](corvanthel::vault_store::Connection&) -> corvanthel::vault_store::Status {
      // Set from inside the write itself, so when the test's wait returns the database is already
      // occupied and the export can't slip in ahead of it.
      holding.set_value();
      released.wait();
      return corvanthel::base::Done{};
    });
  });
  holding.get_future().wait();
  sheet.passphraseField()->setText(kPassphrase);
  sheet.confirmField()->setText(kPassphrase);
  // The chooser is replaced by one that answers with this path at once, so no file panel opens
  // over the sheet being photographed.
  sheet.setFileChooser(sheettest::answering(dir_.path() / "busy.corvanthel"));
  sheet.exportVault();
  ASSERT_TRUE(sheet.model().working());
  shootSheet(sheet, "export-busy");
  EXPECT_TRUE(sheet.progressLabel()->isVisibleTo(&sheet));
  EXPECT_FALSE(sheet.exportButton()->isEnabled());
  // The release has to come before join(). The other way round, the test would wait for a thread
  // that is itself waiting for the release.
  release.set_value();
  holder.join();
  // The sheet closes by itself once the export has gone through, so its disappearance is the sign
  // of success.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isVisible(); }, 20000));
}

TEST_P(SheetScreenshotTest, ImportSheet) {
  const auto file = exported();
  corvanthel::settings::ImportSheet sheet(model_->database(), theme_, window_.get());
  shootSheet(sheet, "import");
  // The passphrase has no use before a file is chosen, so its field stays hidden until then.
  EXPECT_FALSE(sheet.passphraseField()->isVisibleTo(&sheet));
  sheet.setFileChooser(sheettest::answering(file));
  sheet.chooseFile();
  // The envelope can be read without the passphrase. Its date and device are shown while the
  // passphrase field is still empty.
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.model().envelope().has_value(); }, 20000));
  EXPECT_EQ(sheet.exportedLabel()->text(),
            QString::fromUtf8("Exported 2026-12-16T06:10:00 · work laptop"));
  sheet.passphraseField()->setText("not the passphrase");
  // The first press of the primary button only tries the passphrase. Contents are applied by a
  // later press, after the preview has been shown.
  sheet.primaryAction();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.model().working(); }, 20000));
  shootSheet(sheet, "import-error");
  sheet.replaceSegment()->click();
  shootSheet(sheet, "import-replace");
  // Goes back to merging after the picture of the replace choice. The button text checked at the
  // end, "Apply merge", depends on it.
  sheet.mergeSegment()->click();
  sheet.passphraseField()->setText(kPassphrase);
  sheet.primaryAction();
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.model().preview().has_value(); }, 20000));
  shootSheet(sheet, "import-preview");
  EXPECT_EQ(sheet.primaryButton()->text(), "Apply merge");
}

TEST_P(SheetScreenshotTest, VaultEditorAndFingerprintSheets) {
  // No vault is handed over, which makes this the form for a new vault and not the editor of an
  // existing one.
  corvanthel::settings::VaultEditorSheet editor(model_->database(), std::nullopt, theme_,
                                                window_.get());
  editor.nameField()->setText("Staging");
  editor.swatches()[1]->click();
  shootSheet(editor, "vault-editor");
  // Closed before the next sheet opens, so the two don't lie over each other in the picture.
  editor.reject();

  corvanthel::settings::FingerprintSheet enrol(*model_, theme_, window_.get());
  enrol.passwordField()->setText("not the password");
  enrol.enableButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !enrol.model().working(); }, 20000));
  EXPECT_EQ(enrol.statusLabel()->text(), "Incorrect master password.");
  shootSheet(enrol, "fingerprint-error");
  enrol.reject();

  // Enrolled through the fixture, not through a sheet. The sheet built afterwards then finds
  // fingerprint unlock already on and shows its other form.
  ASSERT_EQ(enroll(shelltest::kPassword).kind,
            corvanthel::shell::AppModel::EnrollResult::Kind::enabled);
  corvanthel::settings::FingerprintSheet enabled(*model_, theme_, window_.get());
  EXPECT_TRUE(enabled.showsEnabledForm());
  shootSheet(enabled, "fingerprint-enabled");
}

TEST_P(SheetScreenshotTest, SettingsPanesAndAbout) {
  corvanthel::settings::SettingsWindow settings(*model_, theme_, {});
  // The names have to stay in the order of the tabs, since the loop uses one index for both.
  const char* names[] = {"settings-general", "settings-appearance", "settings-terminal",
                         "settings-security"};
  for (int tab = 0; tab < 4; ++tab) {
    settings.tabs()->setCurrentIndex(tab);
    const QImage image = shoot(settings, names[tab]);
    // Four pixels in from the lower right corner, where the window's own background should show on
    // every tab.
    const QPoint inside = settings.mapToGlobal(QPoint(settings.width() - 4, settings.height() - 4));
    EXPECT_EQ(image.pixelColor(inside), theme_.palette().windowBackground) << names[tab];
  }
  // The result lines: a refused change, and fingerprint unlock switched on.
  ASSERT_EQ(enroll(shelltest::kPassword).kind,
            corvanthel::shell::AppModel::EnrollResult::Kind::enabled);
  // Both results are brought about on one pane, so a single picture shows the refused password
  // change together with the enabled fingerprint section.
  auto* security = settings.securityPane();
  security->currentField()->setText("not the password");
  security->newField()->setText("a brand new password");
  security->confirmField()->setText("a brand new password");
  security->changeButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !security->model().changing(); }, 20000));
  EXPECT_EQ(security->passwordStatusLabel()->text(), "Current password is incorrect.");
  EXPECT_TRUE(security->removeFingerprintButton()->isVisibleTo(security));
  shoot(settings, "settings-security-status");
  // The preview line is drawn smaller rather than cut.
  auto* preview = settings.appearancePane()->previewLabel();
  // Compares the text's width in the label's current font with the room inside the label. It fails
  // if the font was not reduced far enough for the line to fit.
  EXPECT_LE(preview->fontMetrics().horizontalAdvance(preview->text()),
            preview->contentsRect().width());
  // Shown windows are put at one fixed place, so Settings left open could cover the About window
  // in the next pictures.
  settings.close();
  using corvanthel::settings::AboutWindow;
  {
    // The application's own image leads the header, 64 points square with rounded corners,
    // the name beside it.
    AboutWindow about(theme_);
    // This first About window lives in a block of its own and is gone before the second one is
    // shown at the same place.
    const QImage image = shoot(about, "about");
    EXPECT_EQ(image.pixelColor(about.mapToGlobal(QPoint(4, 4))), theme_.palette().windowBackground);
    EXPECT_EQ(about.width(), AboutWindow::kWidth);
    ASSERT_TRUE(about.iconLabel()->isVisible());
    const QRect icon(about.iconLabel()->mapToGlobal(QPoint(0, 0)), about.iconLabel()->size());
    EXPECT_EQ(icon.size(), QSize(AboutWindow::kIconSize, AboutWindow::kIconSize));
    // Both positions are mapped to the window first, because widgets with different parents have x
    // values that can't be compared directly. The icon has to start where the links start.
    EXPECT_EQ(about.iconLabel()->mapTo(&about, QPoint(0, 0)).x(),
              about.websiteLink()->mapTo(&about, QPoint(0, 0)).x());
    EXPECT_GT(about.nameLabel()->mapToGlobal(QPoint(0, 0)).x(), icon.right());
    // The picture itself is drawn: its centre is not the window's background, and a corner
    // cut by the rounding is.
    EXPECT_NE(image.pixelColor(icon.center()), theme_.palette().windowBackground);
    EXPECT_EQ(image.pixelColor(icon.topLeft()), theme_.palette().windowBackground);
  }
  // No application image: the name starts at the leading edge, where the links start.
  AboutWindow about(theme_, QIcon());
  // The empty QIcon stands for an application without an image. The hidden label must leave no
  // gap, so the name moves to the edge where the icon would have been.
  shoot(about, "about-without-icon");
  EXPECT_FALSE(about.iconLabel()->isVisible());
  EXPECT_EQ(about.nameLabel()->mapTo(&about, QPoint(0, 0)).x(),
            about.websiteLink()->mapTo(&about, QPoint(0, 0)).x());
}

// Menus and file panels are windows of their own: they draw in the theme, dark in a dark
// one, not in the desktop's light colours. The colour most of a window shows is its
// background.
TEST_P(SheetScreenshotTest, MenusAndTheFileChooserFollowTheTheme) {
  // Samples every third pixel across and down and returns the colour counted most often. An area
  // of 300 by 300 gives 100 by 100 samples, so text and icons are outvoted by the background as
  // long as they cover less of it.
  const auto background = [](const QImage& shot, const QWidget& shown) {
    std::map<QRgb, int> seen;
    const QRect area(shown.mapToGlobal(QPoint(0, 0)), shown.size());
    for (int y = area.top(); y <= area.bottom(); y += 3)
      for (int x = area.left(); x <= area.right(); x += 3) ++seen[shot.pixel(x, y)];
    return QColor(std::max_element(seen.begin(), seen.end(), [](const auto& a, const auto& b) {
                    return a.second < b.second;
                  })->first);
  };
  const bool dark = theme_.palette().isDark;

  QMenuBar* bar = window_->menuBar();
  // value(0) gives null for a menu bar without entries, where indexing would be out of bounds. The
  // assertion below then stops the test before the pointer is used.
  QAction* file = bar->actions().value(0);
  ASSERT_NE(file, nullptr);
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file).center());
  QMenu* menu = file->menu();
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
  const QImage menuShot = shoot(*menu, "menu-file");
  // Lightness runs from 0 to 255 and 128 splits it in the middle. The test asks only for the dark
  // or light side, not for an exact palette colour.
  EXPECT_EQ(background(menuShot, *menu).lightness() < 128, dark)
      << "the menu draws in " << background(menuShot, *menu).name().toStdString();
  menu->hide();

  // The panel opens in a home folder of the test's own, so that it shows the same files
  // on every machine.
  const auto home = dir_.path() / "home";
  std::filesystem::create_directories(home / "Documents");
  std::ofstream(home / "Corvanthel-2026-12-01.corvanthel") << "sealed";
  // HOME belongs to the whole process, so its value is kept here and put back as soon as the panel
  // is open.
  const QByteArray realHome = qgetenv("HOME");
  qputenv("HOME", QByteArray::fromStdString(home.string()));
  corvanthel::settings::ExportSheetModel::Options options;
  options.memoryKiB = sheettest::kTestMemKiB;
  corvanthel::settings::ExportSheet sheet(model_->database(), theme_, options, window_.get());
  sheet.open();
  sheet.passphraseField()->setText(kPassphrase);
  sheet.confirmField()->setText(kPassphrase);
  // No chooser is injected as in the export test, so the real file panel opens and can be looked
  // at.
  sheet.exportVault();  // the application's own chooser
  // The pointer turns null when the dialog is destroyed. The wait after reject() counts on that,
  // since the panel may be deleted or merely hidden by then.
  QPointer<QFileDialog> chooser;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    chooser = sheet.findChild<QFileDialog*>();
    return chooser != nullptr && chooser->isVisible();
  }));
  qputenv("HOME", realHome);
  EXPECT_TRUE(chooser->testOption(QFileDialog::DontUseNativeDialog))
      << "a desktop's own panel draws in the desktop's colours";
  const QImage chooserShot = shoot(*chooser, "file-chooser");
  EXPECT_EQ(background(chooserShot, *chooser).lightness() < 128, dark)
      << "the file chooser draws in " << background(chooserShot, *chooser).name().toStdString();
  chooser->reject();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser || !chooser->isVisible(); }));
  // Both passphrases are filled in and match, so the cancelled panel is the only reason why no
  // export is running.
  EXPECT_FALSE(sheet.model().working()) << "a cancelled panel starts no export";
}

INSTANTIATE_TEST_SUITE_P(Themes, SheetScreenshotTest,
                         ::testing::Values(ThemeID::midnight, ThemeID::daylight),
                         [](const auto& info) {
                           // The theme's text becomes the end of the test name, so a failure tells
                           // which theme it happened in. GoogleTest wants these names unique and
                           // made of letters, digits and underscores, which holds for a new
                           // theme's text as well.
                           return corvanthel::shell::text(info.param).toStdString();
                         });

}  // namespace
