/*
 * Drives the lock listener with D-Bus signals on a private bus, so the desktop's real session bus
 * plays no part. The fixture starts the bus, connects to it by address and hands that connection
 * to the listener. Each test then sends signals through the bus and counts what the listener emits
 * while the Qt event loop runs.
 */
#include "platform/ScreenLockListener.h"

#include "tests/support/PrivateBus.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// Qt keeps bus connections by name, so connecting and disconnecting must use this same name.
const QString kConnection = QStringLiteral("screenlock-test");

class ScreenLockListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = std::make_unique<testsupport::PrivateBus>();
    session_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QString::fromStdString(bus_->address()), kConnection));
    ASSERT_TRUE(session_->isConnected());
    // No connection was ever opened under the name "no-system-bus", so this one is disconnected
    // and only the session bus can deliver signals.
    listener_ = std::make_unique<corvanthel::platform::ScreenLockListener>(
        *session_, QDBusConnection(QStringLiteral("no-system-bus")), std::nullopt);
  }
  void TearDown() override {
    // The listener goes before the connection it was given, and the named connection is closed
    // last. The bus itself lives until the fixture is destroyed.
    listener_.reset();
    session_.reset();
    QDBusConnection::disconnectFromBus(kConnection);
  }

  std::unique_ptr<testsupport::PrivateBus> bus_;
  std::unique_ptr<QDBusConnection> session_;
  std::unique_ptr<corvanthel::platform::ScreenLockListener> listener_;
};

TEST_F(ScreenLockListenerTest, EachDesktopsActiveChangedTrueRequestsALock) {
  QSignalSpy locks(listener_.get(), &corvanthel::platform::ScreenLockListener::lockRequested);
  QSignalSpy unlocks(listener_.get(), &corvanthel::platform::ScreenLockListener::unlocked);
  const char* const senders[][2] = {
      {"/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver.ActiveChanged"},
      {"/org/gnome/ScreenSaver", "org.gnome.ScreenSaver.ActiveChanged"},
      {"/org/xfce/ScreenSaver", "org.xfce.ScreenSaver.ActiveChanged"},
  };
  int expected = 0;
  for (const auto& sender : senders) {
    ASSERT_TRUE(bus_->sendSignal(sender[0], sender[1], "boolean:true"));
    ++expected;
    // The spy is not cleared between rounds, so the count must reach 1, 2 and then 3.
    EXPECT_TRUE(QTest::qWaitFor([&] { return locks.count() == expected; }, 3000)) << sender[1];
  }
  EXPECT_EQ(unlocks.count(), 0);
}

TEST_F(ScreenLockListenerTest, ActiveChangedFalseReportsTheUnlock) {
  QSignalSpy locks(listener_.get(), &corvanthel::platform::ScreenLockListener::lockRequested);
  QSignalSpy unlocks(listener_.get(), &corvanthel::platform::ScreenLockListener::unlocked);
  ASSERT_TRUE(bus_->sendSignal("/org/freedesktop/ScreenSaver",
                               "org.freedesktop.ScreenSaver.ActiveChanged", "boolean:false"));
  ASSERT_TRUE(unlocks.wait(3000));
  EXPECT_EQ(locks.count(), 0);
}

TEST_F(ScreenLockListenerTest, OtherSignalsAreIgnored) {
  QSignalSpy locks(listener_.get(), &corvanthel::platform::ScreenLockListener::lockRequested);
  ASSERT_TRUE(bus_->sendSignal("/org/freedesktop/ScreenSaver",
                               "org.freedesktop.ScreenSaver.WakeUpScreen", "boolean:true"));
  ASSERT_TRUE(bus_->sendSignal("/org/example/Thing", "org.example.Thing.ActiveChanged",
                               "boolean:true"));
  // A signal that does count, sent last, shows that the ones before were delivered.
  ASSERT_TRUE(bus_->sendSignal("/org/freedesktop/ScreenSaver",
                               "org.freedesktop.ScreenSaver.ActiveChanged", "boolean:true"));
  ASSERT_TRUE(locks.wait(3000));
  // The wait above returns at the first report; this pause gives a surplus one time to arrive
  // before the count is checked.
  QTest::qWait(100);
  EXPECT_EQ(locks.count(), 1);
}

}  // namespace
