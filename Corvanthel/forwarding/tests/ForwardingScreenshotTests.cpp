// Under Xvfb: the forwarding rule sheet for each kind, with and without its host picker and
// with a port out of range, in the "midnight" and "daylight" themes, written as
// screenshots for a person to look at.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cstdlib>

#include "Corvanthel/forwarding/ForwardingRuleEditorDialog.h"
#include "Corvanthel/shell/ThemeManager.h"
#include "Corvanthel/widgets/IconTable.h"
#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"

namespace {

using namespace corvanthel::forwarding;
using shell::ThemeID;
using vaultstore::ForwardingRuleRecord;
using vaultstore::HostRecord;

// The fields not set here keep the empty values of the braces.
HostRecord sshHost(const std::string& id, const std::string& label, const std::string& address) {
  HostRecord h{};
  h.id = id;
  h.label = label;
  h.address = address;
  h.connType = ConnType::ssh;
  return h;
}

// Runs each test once per theme. The helpers share background_, which ruleSheet sets and capture
// compares, so a sheet has to come from ruleSheet before it is captured.
class ForwardingScreenshotTest : public ::testing::TestWithParam<ThemeID> {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, so no shots are taken on another platform.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under Xvfb (run-under-xvfb.sh)";
    widgets::useBundledIconTheme();
    theme_.setCurrent(GetParam());
  }

  // Writes the screen to the screenshot folder and checks the sheet's own background.
  void capture(QWidget* window, const std::string& screen) {
    // The shot covers the whole root window, so the sheet goes to a known corner of it.
    window->move(0, 0);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Being exposed does not mean that everything is painted yet, hence the extra 300 ms before
    // the shot.
    QTest::qWait(300);
    // Without the variable the shots land in the working directory.
    const char* dir = std::getenv("CORVANTHEL_SCREENSHOT_DIR");
    const std::string out = std::string(dir ? dir : ".") + "/forwarding-" + screen + "-" +
                            shell::text(GetParam()).toStdString() + ".png";
    const auto shot = testsupport::runCommand("import -window root '" + out + "'");
    // A failed ASSERT leaves only this helper; the calling test goes on with its next step.
    ASSERT_EQ(shot.status, 0) << "import (imagemagick) failed";
    QImage image(QString::fromStdString(out));
    ASSERT_FALSE(image.isNull());
    // The point (6, 6) lies in the sheet's margin, and its global position serves as the pixel
    // position in the root shot. A sheet that is hidden, moved or drawn in the wrong theme shows
    // another colour here.
    EXPECT_EQ(image.pixelColor(window->mapToGlobal(QPoint(6, 6))), background_) << screen;
  }

  std::unique_ptr<ForwardingRuleEditorDialog> ruleSheet(const ForwardingRuleRecord& rule,
                                                        std::vector<HostRecord> hosts) {
    background_ = theme_.palette().raisedSurface;
    // Saving through this callback always fails, and it calls done before it returns, so a click
    // on the save button shows the error without any waiting.
    auto* model = new ForwardingRuleEditor(rule, rule.hostId, std::move(hosts),
                                           [](const ForwardingRuleRecord&, RuleSaveDone done) {
                                             done(std::string("Couldn't save the rule: disk full"));
                                           });
    return std::make_unique<ForwardingRuleEditorDialog>(model, theme_);
  }

  // The order matters: the preferences file lies in the folder and the theme manager uses the
  // preferences, so each member is built after the one it needs and destroyed before it.
  testsupport::TempDir dir_;
  platform::Preferences prefs_{QString::fromStdString((dir_.path() / "prefs.conf").string())};
  shell::ThemeManager theme_{prefs_};
  QColor background_;
};

TEST_P(ForwardingScreenshotTest, RuleSheetForEachKind) {
  const std::vector<HostRecord> hosts{sshHost("H1", "bastion", "203.0.113.7"),
                                      sshHost("H2", "db-primary", "10.0.4.12")};
  struct Case {
    const char* shot;
    ForwardingRuleRecord rule;
    bool picker;
  } cases[] = {
      {"rule-local-picker",
       {"R1", "H2", ForwardingType::local, "127.0.0.1", 5433, "localhost", 5432, true, "", ""},
       true},
      {"rule-remote",
       {"R2", "H1", ForwardingType::remote, "0.0.0.0", 8080, "127.0.0.1", 3000, false, "", ""},
       false},
      {"rule-dynamic",
       {"R3", "H1", ForwardingType::dynamic, "127.0.0.1", 1080, std::nullopt, std::nullopt, true,
        "", ""},
       false},
      {"rule-new",
       {"R4", "H1", ForwardingType::local, "127.0.0.1", 0, std::nullopt, std::nullopt, false, "",
        ""},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shot);
    // An empty host list is what leaves the picker out.
    auto sheet = ruleSheet(c.rule, c.picker ? hosts : std::vector<HostRecord>{});
    EXPECT_EQ(sheet->hostPicker() != nullptr, c.picker);
    // Only rule-new has a bind port of 0, so it is the one case whose save button starts disabled.
    EXPECT_EQ(sheet->saveButton()->isEnabled(), c.rule.bindPort > 0);
    capture(sheet.get(), c.shot);
  }
}

TEST_P(ForwardingScreenshotTest, RuleSheetErrors) {
  auto sheet = ruleSheet(
      {"R1", "H1", ForwardingType::local, "127.0.0.1", 5433, "localhost", 5432, true, "", ""}, {});
  // Selecting everything first makes the typed digits replace the old port instead of adding to
  // it.
  sheet->bindPortField()->selectAll();
  QTest::keyClicks(sheet->bindPortField(), "70000");
  sheet->destPortField()->selectAll();
  // One port is above the highest valid number, 65535, and the other is below the lowest, 1.
  QTest::keyClicks(sheet->destPortField(), "0");
  EXPECT_FALSE(sheet->saveButton()->isEnabled());
  capture(sheet.get(), "rule-bad-ports");

  // Both ports become valid again, as the click below has no effect on a disabled button.
  sheet->bindPortField()->selectAll();
  QTest::keyClicks(sheet->bindPortField(), "5433");
  sheet->destPortField()->selectAll();
  QTest::keyClicks(sheet->destPortField(), "5432");
  QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
  // The sheet stays open after a failed save, so the entered rule is not lost and the message can
  // be captured.
  EXPECT_TRUE(sheet->isVisible());
  capture(sheet.get(), "rule-failed-save");
}

// The theme's text names the test and also ends each file name, so the themes do not overwrite
// each other's shots. Four rule sheets and two error sheets make six files per theme, twelve in
// all.
INSTANTIATE_TEST_SUITE_P(Themes, ForwardingScreenshotTest,
                         ::testing::Values(ThemeID::midnight, ThemeID::daylight),
                         [](const auto& info) { return shell::text(info.param).toStdString(); });

}  // namespace
