// The instance lock and the socket a later start asks through: one holder at a time, a
// lock of a process that ended taken over, a raise request heard only from this user and
// only in its exact form.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/InstanceChannel.h"
#include "platform/InstanceLock.h"
#include "tests/support/PeerInfo.h"

namespace {

using corvanthel::platform::askToRaise;
using corvanthel::platform::InstanceLock;
using corvanthel::platform::InstanceLockError;
using corvanthel::platform::InstanceServer;
using namespace std::chrono_literals;

QString text(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

TEST(InstanceLockTest, OneHolderAtATimeAndTheLockIsFreeOnceItsHolderGoes) {
  testsupport::TempDir dir;
  const QString path = text(dir.path() / "instance.lock");
  auto first = InstanceLock::claim(path);
  ASSERT_TRUE(first);
  auto second = InstanceLock::claim(path);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, InstanceLockError::Kind::heldByAnother);

  // However old the file, a holder that runs keeps it.
  ASSERT_EQ(testsupport::runCommand("touch -d '-1 day' '" + path.toStdString() + "'").status, 0);
  EXPECT_FALSE(InstanceLock::claim(path));

  first->reset();
  EXPECT_TRUE(InstanceLock::claim(path));
}

TEST(InstanceLockTest, ALockLeftByAKilledProcessIsTakenOver) {
  testsupport::TempDir dir;
  const auto path = dir.path() / "instance.lock";
  // Another process takes the lock and is killed where it stands.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(ready[0]);
    auto lock = InstanceLock::claim(text(path));
    const char held = lock ? '1' : '0';
    (void)::write(ready[1], &held, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(held, '1');
  EXPECT_FALSE(InstanceLock::claim(text(path))) << "held while the other process runs";
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ASSERT_TRUE(std::filesystem::exists(path)) << "a killed process leaves its lock file";
  EXPECT_TRUE(InstanceLock::claim(text(path)));
}

TEST(InstanceLockTest, AFolderThatCannotBeWrittenIsNoOtherHolder) {
  const auto lock = InstanceLock::claim(QStringLiteral("/proc/corvanthel/instance.lock"));
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, InstanceLockError::Kind::cannotLock);
}

class InstanceServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = text(dir_.path() / "instance.socket");
    ASSERT_EQ(server_.listen(path_), std::nullopt);
  }

  // Asks from another thread, as a second process would, while this one serves.
  bool ask() {
    std::optional<bool> answered;
    std::thread asker([&] { answered = askToRaise(path_, 5s); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered.has_value(); }, 10000));
    asker.join();
    return answered.value_or(false);
  }

  testsupport::TempDir dir_;
  QString path_;
  InstanceServer server_;
};

TEST_F(InstanceServerTest, ARaiseRequestIsHeardAndAnswered) {
  QSignalSpy raised(&server_, &InstanceServer::raiseRequested);
  EXPECT_TRUE(ask());
  EXPECT_EQ(raised.count(), 1);
  EXPECT_TRUE(ask());
  EXPECT_EQ(raised.count(), 2);
  struct stat info {};
  ASSERT_EQ(::stat(path_.toLocal8Bit().constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u) << "only the owner may connect";
}

TEST_F(InstanceServerTest, ASocketFileLeftByAnEndedProcessIsReplaced) {
  InstanceServer next;
  EXPECT_EQ(next.listen(path_), std::nullopt) << "the file exists, nobody else serves it";
  QSignalSpy raised(&next, &InstanceServer::raiseRequested);
  EXPECT_TRUE(ask());
  EXPECT_EQ(raised.count(), 1);
}

TEST_F(InstanceServerTest, AnythingButTheRequestRaisesNothingAndIsCutOff) {
  QSignalSpy raised(&server_, &InstanceServer::raiseRequested);
  struct Case {
    const char* name;
    QByteArray sent;
  };
  const Case cases[] = {
      {"another word", "lower\n"},
      {"the request without its end", "raise"},
      {"nothing at all", ""},
      {"a flood", QByteArray(1 << 20, 'r')},
  };
  for (const Case& c : cases) {
    QLocalSocket socket;
    socket.connectToServer(path_);
    ASSERT_TRUE(socket.waitForConnected(2000)) << c.name;
    socket.write(c.sent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; },
                                InstanceServer::kRequestLimit.count() + 3000))
        << c.name << ": the server keeps the connection";
    EXPECT_FALSE(socket.readAll().contains("raised")) << c.name;
  }
  EXPECT_EQ(raised.count(), 0);
}

TEST_F(InstanceServerTest, ARequestFromAnotherUserIsRefused) {
  // Only root can become another user; any other account reports the test as skipped.
  if (::geteuid() != 0) testsupport::skipTest("needs root: the test connects as the user nobody");
  // The folder and the socket are opened to everyone, so that only the peer check stands
  // between another user and the window.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(path_.toLocal8Bit().constData(), 0777), 0);
  QSignalSpy raised(&server_, &InstanceServer::raiseRequested);
  const std::string socketPath = path_.toStdString();
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    // Only plain system calls here: 0 when the server hung up without raising anything,
    // 2 when the request could not even be sent, 3 when it was answered.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(4);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::_exit(2);
    }
    (void)::write(fd, "raise\n", 6);
    pollfd wait{fd, POLLIN, 0};
    char reply[16];
    const bool answered = ::poll(&wait, 1, 5000) == 1 && ::read(fd, reply, sizeof reply) > 0;
    ::_exit(answered ? 3 : 0);
  }
  int status = 0;
  ASSERT_TRUE(QTest::qWaitFor([&] { return ::waitpid(other, &status, WNOHANG) == other; }, 10000));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "2: could not connect, 3: answered, 4: could not drop privileges";
  QTest::qWait(100);
  EXPECT_EQ(raised.count(), 0);
}

TEST(InstanceClientTest, NothingServingThePathIsNoAnswer) {
  testsupport::TempDir dir;
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(askToRaise(text(dir.path() / "instance.socket"), 500ms));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
}

}  // namespace
