// Whether a fingerprint reader can be used, asked of a stand-in fprintd on a private bus.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QtTest/QTest>

#include "platform/FprintdAuthenticator.h"
#include "tests/support/PrivateBus.h"

namespace {

// Answers the manager's and the device's questions as fprintd does.
class FakeFprintd : public QDBusVirtualObject {
 public:
  bool enrolled = true;
  // Counts each message that arrives, even one that no branch below answers, so an unexpected
  // extra call shows up in the total.
  int questions = 0;

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    ++questions;
    if (message.member() == QLatin1String("GetDefaultDevice")) {
      // The device path lies below the registered /net/reactivated/Fprint, so calls to the device
      // reach this same object.
      connection.send(message.createReply(QVariant::fromValue(
          QDBusObjectPath(QStringLiteral("/net/reactivated/Fprint/Device/0")))));
      return true;
    }
    // With no finger enrolled the reply is an error, not an empty list, so the reader has to take
    // that error as an answer.
    if (message.member() == QLatin1String("ListEnrolledFingers")) {
      connection.send(enrolled
                          ? message.createReply(QStringList{QStringLiteral("right-index-finger")})
                          : message.createErrorReply(
                                QStringLiteral("net.reactivated.Fprint.Error.NoEnrolledPrints"),
                                QStringLiteral("no prints")));
      return true;
    }
    return false;
  }
};

class FprintdAuthenticatorTest : public ::testing::Test {
 protected:
  // Service and client get separate connections to one private bus, so their messages cross a real
  // bus although both are served on this thread.
  void SetUp() override {
    bus_ = std::make_unique<testsupport::PrivateBus>();
    const QString address = QString::fromStdString(bus_->address());
    service_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, kService));
    client_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, kClient));
    ASSERT_TRUE(service_->isConnected() && client_->isConnected());
  }
  void TearDown() override {
    // Qt keeps a named connection until it is disconnected by name and no QDBusConnection refers
    // to it. Were it left open, the next test's connectToBus() would get this old connection back
    // under the same name instead of one to its own bus.
    service_.reset();
    client_.reset();
    QDBusConnection::disconnectFromBus(kService);
    QDBusConnection::disconnectFromBus(kClient);
  }
  // Kept out of SetUp() so that a test can decide when, or whether, the name has an owner.
  void serve() {
    ASSERT_TRUE(service_->registerService(QStringLiteral("net.reactivated.Fprint")));
    ASSERT_TRUE(service_->registerVirtualObject(QStringLiteral("/net/reactivated/Fprint"),
                                                &fprintd_, QDBusConnection::SubPath));
  }

  static inline const QString kService = QStringLiteral("fprintd-service");
  static inline const QString kClient = QStringLiteral("fprintd-client");
  std::unique_ptr<testsupport::PrivateBus> bus_;
  std::unique_ptr<QDBusConnection> service_;
  std::unique_ptr<QDBusConnection> client_;
  FakeFprintd fprintd_;
};

TEST_F(FprintdAuthenticatorTest, TheAnswerComesLaterWithoutTheCallerWaitingForTheReader) {
  serve();
  corvanthel::platform::FprintdAuthenticator reader(*client_);
  int changes = 0;
  reader.watchAvailability([&] { ++changes; });
  // fprintd answers on this thread's event loop: a caller that waited would get
  // nothing until its time-out.
  EXPECT_FALSE(reader.canEvaluate());
  EXPECT_TRUE(reader.isAsking());
  ASSERT_TRUE(QTest::qWaitFor([&] { return changes == 1; }, 10000));
  EXPECT_TRUE(reader.canEvaluate());
  // One round is two questions, GetDefaultDevice and then ListEnrolledFingers; a third would mean
  // that the reader asked again.
  EXPECT_EQ(fprintd_.questions, 2);
  // A fresh answer is not asked again.
  EXPECT_FALSE(reader.isAsking());
}

TEST_F(FprintdAuthenticatorTest, NoEnrolledFingerOrNoServiceMeansUnavailable) {
  for (const bool withService : {true, false}) {
    SCOPED_TRACE(withService ? "no enrolled finger" : "no fprintd");
    if (withService) {
      fprintd_.enrolled = false;
      serve();
    } else {
      // The first round took the name; without giving it up here the second round would still find
      // an fprintd.
      service_->unregisterService(QStringLiteral("net.reactivated.Fprint"));
    }
    corvanthel::platform::FprintdAuthenticator reader(*client_);
    int changes = 0;
    reader.watchAvailability([&] { ++changes; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reader.isAsking(); }, 10000));
    EXPECT_FALSE(reader.canEvaluate());
    // The reader is unavailable before and after the question, and only a change is to be
    // announced.
    EXPECT_EQ(changes, 0);
    bool replied = false;
    // Starts as true so that only a false passed to the callback can satisfy the check below.
    bool matched = true;
    reader.authenticate(QStringLiteral("Unlock"), [&](bool ok) {
      matched = ok;
      replied = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return replied; }, 5000));
    EXPECT_FALSE(matched);
  }
}

}  // namespace
