// Under Xvfb: the tab strip over a terminal-coloured content area - twenty tabs that
// overflow, a pinned tab - in a dark and a light theme, written as screenshots for a
// person to look at.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <optional>

#include "corvanthel/editor/EditorTabChip.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/shell/WindowChrome.h"
#include "corvanthel/tabs/CloseQuestionBox.h"
#include "corvanthel/tabs/StripMenuView.h"
#include "corvanthel/tabs/StripView.h"
#include "corvanthel/widgets/IconTable.h"
#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"

namespace {

using corvanthel::shell::ThemeID;
using corvanthel::tabs::ContentPane;
using corvanthel::tabs::StripChip;
using corvanthel::tabs::StripRef;

// Each call makes a new id, so a test must keep the returned chip to find its widget by reference
// later.
StripChip terminalChip(const QString& title, bool active = false, bool connected = true) {
  StripChip chip;
  chip.ref = StripRef::terminal(QUuid::createUuid());
  chip.title = title;
  chip.icon = QStringLiteral("terminal");
  chip.isTerminal = true;
  chip.connected = connected;
  chip.active = active;
  return chip;
}

StripChip managerChip(const ContentPane& pane, const QString& title, const QString& icon) {
  StripChip chip;
  chip.ref = StripRef::manager(pane);
  chip.title = title;
  chip.icon = icon;
  return chip;
}

// Builds one window per test, with the strip on top and a plain coloured area below, in the theme
// given as the test parameter. Tests fill strip_ with chips, let the event loop run and then call
// capture(), which grabs the real screen.
class StripScreenshotTest : public ::testing::TestWithParam<ThemeID> {
 protected:
  void SetUp() override {
    // The screenshot tool reads the X11 root window, so another platform plugin would give no
    // usable picture. A fatal failure in SetUp also keeps the test body from running.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under Xvfb (run-under-xvfb.sh)";
    corvanthel::widgets::useBundledIconTheme();
    // The theme comes before the palette and the widgets, so that both start out with its colours.
    theme_.setCurrent(GetParam());
    corvanthel::shell::applyApplicationPalette(theme_.palette());
    auto* column = new QVBoxLayout(&window_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    strip_ = new corvanthel::tabs::StripView(theme_, &window_);
    column->addWidget(strip_);
    content_ = new QWidget(&window_);
    // A plain child widget does not paint its own Window colour unless it fills its background.
    content_->setAutoFillBackground(true);
    QPalette colours = content_->palette();
    colours.setColor(QPalette::Window, theme_.palette().terminalBackground);
    content_->setPalette(colours);
    // The stretch factor hands the spare height to the content, leaving the strip at the height it
    // asks for.
    column->addWidget(content_, 1);
    // The whole screen is captured and then sampled at global positions, so the window has to lie
    // fully on it.
    window_.move(0, 0);
    window_.resize(760, 260);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }

  QImage capture(const std::string& screen) {
    // Runs the event loop for a while so that pending layout and painting reach the screen before
    // the grab.
    QTest::qWait(400);
    const char* dir = std::getenv("CORVANTHEL_SCREENSHOT_DIR");
    // The theme's text is part of the file name, so the runs for the two themes do not overwrite
    // each other's pictures. Without the environment variable the files go to the working
    // directory.
    const std::string out = std::string(dir ? dir : ".") + "/" + screen + "-" +
                            corvanthel::shell::text(GetParam()).toStdString() + ".png";
    const auto shot = testsupport::runCommand("import -window root '" + out + "'");
    // A fatal assertion cannot be used in a function that returns a value, so a failed grab is
    // recorded and the test goes on.
    EXPECT_EQ(shot.status, 0) << "import (imagemagick) failed";
    // The picture is read back from the file, so pixel checks see what was really on screen and
    // not a separate rendering.
    return QImage(QString::fromStdString(out));
  }

  // The strip's own colour, in its left margin.
  QColor stripColour(const QImage& shot) const {
    // The picture covers the whole screen, so a global position serves directly as the pixel
    // position, given one image pixel per Qt pixel.
    return shot.pixelColor(strip_->mapToGlobal(QPoint(3, strip_->height() / 2)));
  }

  // The order of these members matters: the preferences need the directory's path and the theme
  // manager needs the preferences. Destruction runs in reverse, so the window and its strip go
  // before the theme they were built with.
  testsupport::TempDir dir_;
  corvanthel::platform::Preferences prefs_{QString::fromStdString((dir_.path() / "prefs.conf").string())};
  corvanthel::shell::ThemeManager theme_{prefs_};
  QWidget window_;
  // The window owns the strip and the content area as their parent, so neither is deleted here.
  corvanthel::tabs::StripView* strip_ = nullptr;
  QWidget* content_ = nullptr;
};

TEST_P(StripScreenshotTest, TwentyTabsOverflowWithTheActiveOneOnTheRow) {
  std::vector<StripChip> chips;
  // Every fourth tab is disconnected, and 15 is one of them (15 % 4 is 3), so the active chip is
  // drawn in its disconnected state.
  for (int i = 0; i < 20; ++i) {
    chips.push_back(
        terminalChip(QStringLiteral("build-%1.example.net").arg(i + 1, 2, 10, QLatin1Char('0')),
                     i == 15, i % 4 != 3));
  }
  strip_->setChips(chips);
  QTest::qWait(50);
  // These are fatal because a picture without the overflow button or the active chip would not
  // show what the test is for.
  ASSERT_TRUE(strip_->overflowButton()->isVisible());
  ASSERT_TRUE(strip_->isChipShown(chips[15].ref));
  const QImage shot = capture("strip-twenty-tabs");
  EXPECT_EQ(stripColour(shot), theme_.palette().raisedSurface);
}

TEST_P(StripScreenshotTest, TheOverflowMenuListsEveryTab) {
  std::vector<StripChip> chips;
  for (int i = 0; i < 20; ++i) {
    chips.push_back(terminalChip(QStringLiteral("tab %1").arg(i + 1), i == 4));
  }
  strip_->setChips(chips);
  QTest::qWait(50);
  // showMenu() does not return until the menu closes, so the timer has to be set first. It fires
  // inside the menu's own event loop, takes the picture and closes the menu; without that close
  // the test would hang.
  QTimer::singleShot(600, [this] {
    capture("strip-overflow-menu");
    strip_->overflowMenu()->close();
  });
  strip_->overflowButton()->showMenu();
  // The menu lists all twenty tabs, including those that are on the row.
  EXPECT_EQ(strip_->overflowMenu()->actions().size(), 20);
}

TEST_P(StripScreenshotTest, PinnedTabsShowCompactChipsFirst) {
  std::vector<StripChip> chips;
  // The strip is handed chips already in order with compact already set; pinning itself is not
  // involved here.
  StripChip keys = managerChip(ContentPane::keys(), QStringLiteral("Keys"), QStringLiteral("key"));
  keys.compact = true;
  StripChip pinned = terminalChip(QStringLiteral("production"), true);
  pinned.compact = true;
  chips.push_back(pinned);
  chips.push_back(keys);
  chips.push_back(terminalChip(QStringLiteral("staging")));
  chips.push_back(terminalChip(QStringLiteral("Local"), false, false));
  chips.push_back(managerChip(ContentPane::knownHosts(), QStringLiteral("Known hosts"),
                              QStringLiteral("checkmark.shield")));
  strip_->setChips(chips);
  QTest::qWait(50);
  EXPECT_FALSE(strip_->overflowButton()->isVisible());
  // chips[2] is the full "staging" chip, which serves as the measure for the compact one.
  EXPECT_LT(strip_->chipWidget(pinned.ref)->width(), strip_->chipWidget(chips[2].ref)->width());
  capture("strip-pinned");
}

// Editor tabs beside a terminal: an unsaved one shown and one in the background, each
// with the dot, and a saved one without.
TEST_P(StripScreenshotTest, UnsavedEditorsShowTheDot) {
  auto editorChip = [](const QString& name, bool active, bool unsaved) {
    StripChip chip;
    chip.ref = StripRef::editor(QUuid::createUuid());
    chip.title = name;
    chip.icon = QStringLiteral("doc.text");
    chip.active = active;
    chip.unsaved = unsaved;
    return chip;
  };
  const std::vector<StripChip> chips = {terminalChip(QStringLiteral("web-01")),
                                        editorChip(QStringLiteral("nginx.conf"), true, true),
                                        editorChip(QStringLiteral("notes.md"), false, true),
                                        editorChip(QStringLiteral("README.txt"), false, false)};
  strip_->setChips(chips);
  QTest::qWait(50);
  // The pixel checks below need each chip to be on the row, since a hidden one has no place in the
  // picture.
  for (const StripChip& chip : chips) ASSERT_TRUE(strip_->isChipShown(chip.ref));
  const QImage shot = capture("strip-unsaved-editors");
  // The dot's centre, in the theme's colour, on the two unsaved chips only.
  for (std::size_t i = 1; i < chips.size(); ++i) {
    // Index 0 is the terminal, so the loop starts with the first editor.
    const QWidget* chip = strip_->chipWidget(chips[i].ref);
    const auto* dot = chip->findChild<corvanthel::editor::UnsavedDot*>();
    // The dot widget must exist exactly when the chip is unsaved; for the saved README.txt there
    // is no colour to check and the loop moves on.
    ASSERT_EQ(dot != nullptr, chips[i].unsaved) << chips[i].title.toStdString();
    if (!dot) continue;
    const QColor centre = shot.pixelColor(dot->mapToGlobal(dot->rect().center()));
    EXPECT_EQ(centre, theme_.palette().reconnecting) << chips[i].title.toStdString();
  }
}

TEST_P(StripScreenshotTest, TheRenameFieldInAPinnedTab) {
  // compact stays unset although the tab counts as pinned, because a tab being renamed gets a full
  // chip with room for the field.
  StripChip renamed = terminalChip(QStringLiteral("production"), true);
  renamed.renaming = true;
  renamed.renameText = QStringLiteral("production");
  StripChip keys = managerChip(ContentPane::keys(), QStringLiteral("Keys"), QStringLiteral("key"));
  keys.compact = true;
  strip_->setChips({renamed, keys, terminalChip(QStringLiteral("staging"))});
  // A line edit can hold the keyboard focus only in an active window, and the picture should show
  // the field as it looks in use.
  window_.activateWindow();
  QTest::qWait(50);
  auto* field = strip_->chipWidget(renamed.ref)->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  // The text now differs from the title, so the picture shows the field's content and not the
  // chip's name.
  field->setText(QStringLiteral("prod eu"));
  capture("strip-rename");
}

// The menu of an SSH terminal among other tabs, its "Close Multiple Tabs" submenu open.
TEST_P(StripScreenshotTest, TheContextMenuOfAnSSHTerminal) {
  const std::vector<StripChip> chips = {terminalChip(QStringLiteral("web-01")),
                                        terminalChip(QStringLiteral("db-02"), true, false),
                                        terminalChip(QStringLiteral("Local"))};
  strip_->setChips(chips);
  QTest::qWait(50);
  std::vector<StripRef> ordered;
  for (const auto& c : chips) ordered.push_back(c.ref);
  QMenu menu(&window_);
  // The callback is empty because the test only looks at the menu and triggers none of its items.
  corvanthel::tabs::fillStripMenu(
      menu,
      corvanthel::tabs::stripMenuItems({true, true, true, true}, false, ordered, {}, chips[1].ref),
      [](corvanthel::tabs::StripMenuAction) {});
  QWidget* chip = strip_->chipWidget(chips[1].ref);
  // popup() returns at once, unlike exec(), so the test can go on to open the submenu and take the
  // picture.
  menu.popup(chip->mapToGlobal(QPoint(chip->width() / 2, chip->height())));
  QTest::qWait(200);
  QMenu* submenu = menu.actions().back()->menu();
  ASSERT_NE(submenu, nullptr);
  menu.setActiveAction(menu.actions().back());
  // No pointer hovers over the item, so the submenu is placed by hand at the top right corner of
  // its row.
  submenu->popup(menu.mapToGlobal(menu.actionGeometry(menu.actions().back()).topRight()));
  capture("strip-context-menu");
  EXPECT_EQ(menu.actions().front()->text(), "Reconnect");
  submenu->close();
  menu.close();
}

// Each question asked before closing a tab with work in it, over the strip.
TEST_P(StripScreenshotTest, TheCloseQuestions) {
  strip_->setChips({terminalChip(QStringLiteral("web-01"), true)});
  struct Case {
    const char* name;
    corvanthel::tabs::CloseQuestionText text;
    // The answer Escape must give, which is a different one for each of the three questions.
    corvanthel::tabs::CloseAnswer cancel;
  };
  const Case cases[] = {
      {"close-transfers", corvanthel::tabs::transfersQuestion(3),
       corvanthel::tabs::CloseAnswer::keepOpen},
      {"close-unsaved-editor",
       corvanthel::tabs::unsavedEditorQuestion(QStringLiteral("nginx.conf")),
       corvanthel::tabs::CloseAnswer::keepEditing},
      {"close-unsaved-group",
       corvanthel::tabs::unsavedGroupQuestion({QStringLiteral("a.txt"), QStringLiteral("b.txt")}),
       corvanthel::tabs::CloseAnswer::cancel},
  };
  for (const Case& c : cases) {
    // Starts empty in each round, so a question that closes without calling back fails the
    // comparison. The callback writes to it by reference, so the box must be done before the round
    // ends.
    std::optional<corvanthel::tabs::CloseAnswer> answer;
    // The box may delete itself once closed. The guarded pointer then turns null, and the last
    // check of the loop accepts either that or a hidden box.
    QPointer<QMessageBox> box = corvanthel::tabs::showCloseQuestion(
        &window_, c.text, [&](corvanthel::tabs::CloseAnswer a) { answer = a; });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.data())) << c.name;
    // Plain text keeps a file name that contains markup from being rendered as such.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // Guards against a button being added that the question's text does not list.
    EXPECT_EQ(box->buttons().size(), static_cast<qsizetype>(c.text.buttons.size())) << c.name;
    capture(c.name);
    QTest::keyClick(box.data(), Qt::Key_Escape);
    QTest::qWait(50);
    EXPECT_EQ(answer, c.cancel) << c.name << ": Escape is the cancel answer";
    EXPECT_TRUE(box.isNull() || !box->isVisible());
  }
}

INSTANTIATE_TEST_SUITE_P(Themes, StripScreenshotTest,
                         ::testing::Values(ThemeID::midnight, ThemeID::daylight),
                         [](const auto& info) {
                           // The theme's text becomes part of the test name, so it must be unique
                           // and hold only characters that GoogleTest accepts there: letters,
                           // digits and underscores.
                           return corvanthel::shell::text(info.param).toStdString();
                         });

}  // namespace
