// What the program tells the desktop and About about itself: the entry and class its
// windows are matched by, its icon at every size, and the build's own number.
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>

#include "corvanthel/app/ApplicationIdentity.h"
#include "corvanthel/app/BuildNumber.h"
#include "corvanthel/settings/AboutWindow.h"

namespace {

using corvanthel::settings::AboutWindow;

TEST(ApplicationIdentity, WindowsNameTheirDesktopEntryAndCarryTheIconAtEverySize) {
  corvanthel::app::describeApplication();
  // The desktop entry's file name (Wayland) and its StartupWMClass (X11).
  EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral(CORVANTHEL_TEST_APP_ID));
  EXPECT_EQ(corvanthel::app::applicationId(), QStringLiteral(CORVANTHEL_TEST_APP_ID));
  EXPECT_EQ(QCoreApplication::applicationName(), "Corvanthel");
  const QIcon icon = QGuiApplication::windowIcon();
  ASSERT_FALSE(icon.isNull());
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
  }
}

TEST(ApplicationIdentity, AboutShowsTheNumberOfThisBuild) {
  corvanthel::app::describeApplication();
  const QString build = QString::fromLatin1(corvanthel::app::buildNumber());
  const QString given = QStringLiteral(CORVANTHEL_TEST_GIVEN_BUILD_NUMBER);
  if (!given.isEmpty()) {
    EXPECT_EQ(build, given) << "the number the build was given";
  } else if (CORVANTHEL_TEST_TREE_HAS_HISTORY) {
    bool counted = false;
    EXPECT_GT(build.toInt(&counted), 0) << "the commit count, not '" << build.toStdString() << "'";
    EXPECT_TRUE(counted);
  }
  const QString line = AboutWindow::applicationVersionText();
  EXPECT_TRUE(line.startsWith(QStringLiteral("Version " CORVANTHEL_TEST_VERSION " ("))) << line.toStdString();
  if (build.isEmpty()) {
    EXPECT_TRUE(line.endsWith("(1)")) << line.toStdString();
  } else {
    EXPECT_TRUE(line.endsWith("(" + build + ")")) << line.toStdString();
    EXPECT_EQ(qApp->property("buildNumber").toString(), build);
  }
}

}  // namespace
