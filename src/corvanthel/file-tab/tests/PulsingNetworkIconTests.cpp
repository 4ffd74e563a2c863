// The connecting card's symbol pulses from its starting opacity to full and back while
// it is on screen, and stops when it is hidden.
#include <gtest/gtest.h>

#include <QTest>

#include "corvanthel/file-tab/PulsingNetworkIcon.h"
#include "corvanthel/shell/ThemeManager.h"
#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::file_tab {
namespace {

TEST(PulsingNetworkIcon, PulsesBetweenItsStartAndFullOpacityWhileShown) {
  testsupport::TempDir dir;
  platform::Preferences prefs(QString::fromStdString((dir.path() / "prefs.conf").string()));
  shell::ThemeManager theme(prefs);
  PulsingNetworkIcon icon(0.4, theme);
  EXPECT_DOUBLE_EQ(icon.opacity(), 0.4);
  icon.setPhase(0.5);  // the top of the pulse, after 0.9 s
  EXPECT_DOUBLE_EQ(icon.opacity(), 1.0);
  icon.setPhase(0.25);
  EXPECT_NEAR(icon.opacity(), 0.7, 1e-9);
  icon.setPhase(1.0);
  EXPECT_NEAR(icon.opacity(), 0.4, 1e-9);

  EXPECT_FALSE(icon.isPulsing());
  icon.show();
  EXPECT_TRUE(icon.isPulsing());
  QTest::qWait(300);
  EXPECT_GT(icon.opacity(), 0.4);
  EXPECT_LE(icon.opacity(), 1.0);
  icon.hide();
  EXPECT_FALSE(icon.isPulsing());
}

}  // namespace
}  // namespace corvanthel::file_tab
