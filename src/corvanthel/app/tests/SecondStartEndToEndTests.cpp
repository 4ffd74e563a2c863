// The application binary started twice over the same home, under Xvfb. The first start
// holds the vault (unlocked, its database open); a second start, made while a window of
// another program has the keyboard, brings the first one's window forward and ends with
// status 0, and the first goes on holding the vault alone. A start after the holder was
// killed, its lock file left behind, runs as usual.
#include <gtest/gtest.h>
#include <signal.h>

#include <QGuiApplication>
#include <QProcess>
#include <QWidget>
#include <QtTest/QTest>
#include <filesystem>

#include "corvanthel/shell/tests/ShellTestSupport.h"
#include "vault-store/VaultAccount.h"

namespace {

namespace fs = std::filesystem;

// What the first process writes, with its instance log category on, when a later start
// asked it for its window.
constexpr const char* kBroughtForward =
    "corvanthel.instance: a later start brought the window forward";

// Runs one of the X server's tools; its output's first line in `output`.
bool run(const QString& program, const QStringList& arguments, QString* output = nullptr) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(90000)) return false;
  if (output) {
    *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed().section('\n', 0, 0);
  }
  return process.exitCode() == 0;
}

// Whether process `pid` has the vault database of `support` open. The application is not
// dumpable, so its descriptors show to root alone: any other user goes by the backup it
// writes once the vault is unlocked, while it runs.
bool holdsDatabase(qint64 pid, const fs::path& support) {
  const fs::path database = fs::weakly_canonical(support / "vault.db");
  std::error_code error;
  const fs::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
  fs::directory_iterator listing(descriptors, error);
  if (error == std::errc::permission_denied) {
    std::error_code backupError;
    bool backedUp = false;
    for (const auto& entry : fs::directory_iterator(support / "backups", backupError))
      backedUp = backedUp || entry.path().extension() == ".corvanthel";
    return backedUp && ::kill(static_cast<pid_t>(pid), 0) == 0;
  }
  for (const auto& fd : fs::directory_iterator(descriptors, error)) {
    std::error_code linkError;
    if (fs::read_symlink(fd.path(), linkError) == database) return true;
  }
  return false;
}

class SecondStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under Xvfb (run-under-xvfb.sh)";
    binary_ = qEnvironmentVariable("CORVANTHEL_BINARY");
    ASSERT_FALSE(binary_.isEmpty()) << "CORVANTHEL_BINARY names the application binary";
    env_ = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
      const fs::path path = dir_.path() / name;
      fs::create_directories(path);
      env_.insert(QString::fromLatin1(name), QString::fromStdString(path.string()));
    }
    env_.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    env_.insert(QStringLiteral("QT_LOGGING_RULES"),
                QStringLiteral("corvanthel.instance.debug=true"));
    support_ = dir_.path() / "XDG_DATA_HOME" / "Corvanthel";
    ASSERT_TRUE(
        corvanthel::vault_store::VaultAccount::create(shelltest::kPassword, support_, 8, false));
  }

  void TearDown() override {
    for (auto& process : processes_) {
      if (process->state() == QProcess::NotRunning) continue;
      ::kill(static_cast<pid_t>(process->processId()), SIGKILL);
      process->waitForFinished(5000);
    }
  }

  QProcess& start() {
    auto& process = *processes_.emplace_back(std::make_unique<QProcess>());
    process.setProcessEnvironment(env_);
    process.start(binary_, {});
    EXPECT_TRUE(process.waitForStarted());
    return process;
  }

  // The process's visible window, once it shows.
  QString windowOf(const QProcess& process) {
    QString window;
    EXPECT_TRUE(run(QStringLiteral("timeout"),
                    {QStringLiteral("30"), QStringLiteral("xdotool"), QStringLiteral("search"),
                     QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--pid"), QString::number(process.processId())},
                    &window))
        << "the window never showed";
    return window;
  }

  // Types the password into the lock screen and waits until the database is open.
  void unlock(const QProcess& process, const QString& window) {
    QTest::qWait(1000);  // keys typed before the window takes the keyboard are lost
    run(QStringLiteral("xdotool"),
        {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    ASSERT_TRUE(run(QStringLiteral("xdotool"),
                    {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                     QString::fromUtf8(shelltest::kPassword)}));
    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return holdsDatabase(process.processId(), support_); }, 30000))
        << "the vault did not open";
  }

  testsupport::TempDir dir_;
  fs::path support_;
  QProcessEnvironment env_;
  QString binary_;
  std::vector<std::unique_ptr<QProcess>> processes_;
};

TEST_F(SecondStartTest, ASecondStartBringsTheFirstWindowForwardAndEnds) {
  QProcess& first = start();
  const QString window = windowOf(first);
  ASSERT_FALSE(window.isEmpty());
  ASSERT_NO_FATAL_FAILURE(unlock(first, window));

  // Another program's window covers the first one and has the keyboard.
  QWidget other;
  other.setWindowTitle(QStringLiteral("another program"));
  other.setGeometry(0, 0, 1280, 800);
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

  QProcess& second = start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000))
      << "the second start did not end";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

  ASSERT_TRUE(QTest::qWaitFor([&] { return !other.isActiveWindow(); }, 5000))
      << "the keyboard stayed with the other window";
  QString focused;
  ASSERT_TRUE(run(QStringLiteral("xdotool"),
                  {QStringLiteral("getwindowfocus"), QStringLiteral("getwindowpid")}, &focused));
  EXPECT_EQ(focused, QString::number(first.processId())) << "the first window has the keyboard";
  QTest::qWait(200);
  EXPECT_TRUE(first.readAllStandardError().contains(kBroughtForward));
  EXPECT_EQ(first.state(), QProcess::Running);
  EXPECT_TRUE(holdsDatabase(first.processId(), support_)) << "the first still holds the vault";

  ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
  ASSERT_TRUE(first.waitForFinished(15000));
  EXPECT_EQ(first.exitCode(), 0);
  EXPECT_FALSE(fs::exists(support_ / "instance.lock")) << "a quit releases the folder";
}

TEST_F(SecondStartTest, ALockLeftByAKilledProcessDoesNotStopTheNextStart) {
  QProcess& killed = start();
  ASSERT_FALSE(windowOf(killed).isEmpty());
  ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
  ASSERT_TRUE(killed.waitForFinished(10000));
  ASSERT_TRUE(fs::exists(support_ / "instance.lock")) << "a killed process leaves its lock";

  QProcess& next = start();
  const QString window = windowOf(next);
  ASSERT_FALSE(window.isEmpty()) << next.readAllStandardError().toStdString();
  ASSERT_NO_FATAL_FAILURE(unlock(next, window));
  ::kill(static_cast<pid_t>(next.processId()), SIGTERM);
  ASSERT_TRUE(next.waitForFinished(15000));
  EXPECT_EQ(next.exitCode(), 0);
}

}  // namespace
