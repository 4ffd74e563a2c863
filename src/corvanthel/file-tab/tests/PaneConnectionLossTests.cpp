// A pane browsing sshd, vsftpd or s3rver through a socat relay that the test kills: the
// next listing, or the next request of the pane (a new folder), turns the pane into its
// failed card, and the card's "Try Again" connects the host again and lists the folder the
// pane showed.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-pane/PaneView.h"
#include "corvanthel/file-tab/PaneColumnView.h"
#include "corvanthel/file-tab/SFTPConsole.h"
#include "corvanthel/file-tab/SFTPTab.h"
#include "corvanthel/file-tab/SFTPTabView.h"
#include "corvanthel/shell/ThemeManager.h"
#include "ftp-engine/FTPConnector.h"
#include "ftp-engine/tests/PeerSupport.h"
#include "ssh-engine/tests/TestSupport.h"
#include "file-transfer/FTPProvider.h"
#include "file-transfer/ProviderPaths.h"
#include "file-transfer/RemoteSFTPProvider.h"
#include "file-transfer/S3Provider.h"
#include "file-transfer/tests/SocatRelay.h"
#include "platform/Preferences.h"
#include "s3-engine/S3Client.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::file_tab {
namespace {

using file_transfer::FileProvider;

// Runs the event loop while polling. A minute is the upper limit, as the checks depend on separate
// server processes; false means the time ran out.
bool waitFor(const std::function<bool()>& done, int ms = 60000) {
  return QTest::qWaitFor(done, ms);
}

// socat forking a relay for every connection to the target port, in a process group of
// its own, so that killing the group cuts the listener and every connection at once.
class CutRelay {
 public:
  // Starts socat on a free loopback port. A failed start is not reported here but leaves pid_ at
  // -1, which makes ready() return false at once and cut() do nothing.
  explicit CutRelay(int target) : port_(file_transfer::testing::freePort()) {
    const std::string listen =
        "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr,fork";
    const std::string to = "TCP:127.0.0.1:" + std::to_string(target);
    const char* argv[] = {"socat", listen.c_str(), to.c_str(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 means a new group whose id is the child's own pid. That is why pid_ can serve as the
    // group id in cut(), and why the signal does not reach the test process.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    // Returns an error number rather than setting errno, and the pid is not to be relied on after
    // a failure, hence the explicit reset to -1.
    if (::posix_spawnp(&pid_, "socat", nullptr, &attributes, const_cast<char**>(argv),
                       environ) != 0)
      pid_ = -1;
    posix_spawnattr_destroy(&attributes);
  }
  ~CutRelay() { cut(); }
  // A copy would own the same process and kill it a second time, by when the pid could belong to
  // something else.
  CutRelay(const CutRelay&) = delete;
  CutRelay& operator=(const CutRelay&) = delete;

  // Tries up to 500 times with 10 ms between attempts, so about five seconds at least before
  // giving up. getpeername() succeeds only on a connected socket, so it tells a real connection
  // from a refused or unfinished one.
  bool ready() const {
    for (int i = 0; i < 500 && pid_ > 0; ++i) {
      const int fd = ssh_engine::testing::connectLoopback(port_);
      sockaddr_in peer{};
      socklen_t size = sizeof peer;
      const bool connected =
          ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0;
      ::close(fd);
      if (connected) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The negative pid signals the whole group, including the processes socat forked for open
  // connections. Killing the listener alone would leave those connections working. waitpid() then
  // reaps the child, and resetting pid_ makes a second call harmless, as happens when the
  // destructor follows an explicit cut.
  void cut() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  int port() const { return port_; }

 private:
  int port_;
  pid_t pid_ = -1;
};

// An SSH session as the pane's remote session.
struct SSHPaneSession final : file_transfer::RemoteSession {
  explicit SSHPaneSession(std::shared_ptr<ssh_engine::SSHSession> session)
      : session(std::move(session)) {}
  // Passes the call to the SSH session, which this object shares with the code that opened it.
  void disconnect() override { session->disconnect(); }
  std::shared_ptr<ssh_engine::SSHSession> session;
};

// One kind of server: how to reach it at a port, and a folder of the test's there.
struct Peer {
  std::string kind;  // the test server: "sshd", "vsftpd", "s3rver"
  int port = 0;
  // Appears in the expected messages: for "sshd" the card reads "The connection to sshd box was
  // lost."
  std::string label() const { return kind + " box"; }

  // Connects at the given port, which is either the server's own or that of the relay, so both
  // routes use the same settings. The SSH and FTP routes give nullopt on failure; the S3 route has
  // no such exit. Any kind other than "sshd" and "s3rver" is treated as FTP.
  std::optional<PaneLink> connect(int at) const {
    const std::string origin = "tester@" + kind;
    if (kind == "sshd") {
      auto spec = ssh_engine::testing::keySpec();
      spec.port = at;
      auto session = ssh_engine::SSHSession::create(spec, ssh_engine::testing::trustingVerifier());
      if (!session->connect()) return std::nullopt;
      auto client = session->openSFTP();
      if (!client) return std::nullopt;
      // Here the provider and the session are separate objects, because closing has to reach the
      // SSH session underneath the SFTP client.
      return PaneLink{std::make_shared<file_transfer::RemoteSFTPProvider>(*client, label(), origin),
                      std::make_shared<SSHPaneSession>(session)};
    }
    if (kind == "s3rver") {
      s3_engine::S3ClientConfig config{"http://127.0.0.1:" + std::to_string(at),
                                      "us-east-1",
                                      "",
                                      true,
                                      testsupport::peerValue(kind, "access_key"),
                                      testsupport::peerValue(kind, "secret_key"),
                                      std::nullopt,
                                      5368709120ULL};
      auto provider = std::make_shared<file_transfer::S3Provider>(
          std::make_shared<s3_engine::S3Client>(config), label(), origin);
      // The provider is its own remote session, so the same object is passed for both parts of the
      // link.
      return PaneLink{provider, provider};
    }
    auto config = ftptest::peerConfig(kind, "port", false);
    config.port = at;
    auto client = ftp_engine::FTPConnector::connect(config);
    if (!client) return std::nullopt;
    auto provider = std::make_shared<file_transfer::FTPProvider>(
        std::shared_ptr<ftp_engine::FTPClient>(std::move(*client)), label(), origin);
    return PaneLink{provider, provider};
  }

  // The process id keeps runs apart on a shared server. With pid 4321 the S3 folder is
  // "/corvanthel-data/pane-loss-4321"; the other servers get the name under the home folder the
  // provider reports.
  std::string folderOn(FileProvider& provider) const {
    const std::string name = "pane-loss-" + std::to_string(::getpid());
    if (kind == "s3rver") return "/corvanthel-data/" + name;
    return file_transfer::joinPath(*provider.homePath(), name);
  }
};

// The parameter is the kind of server. Both tests share cutThen() and differ only in the action
// that runs into the dead connection.
class PaneConnectionLoss : public ::testing::TestWithParam<std::string> {
 protected:
  QTemporaryDir dir_;
  platform::Preferences prefs_{dir_.path() + "/prefs.conf"};
  shell::ThemeManager theme_{prefs_};
  file_pane::PaneServices services_;
  void cutThen(const std::function<void(PaneColumn&)>& next);
};

// `next`: what the user does after the connection was cut, the pane still showing its rows.
void PaneConnectionLoss::cutThen(const std::function<void(PaneColumn&)>& next) {
  const Peer peer{GetParam(), testsupport::peerPort(GetParam())};
  // This connection bypasses the relay, so it survives the cut. It prepares the folder and the
  // file beforehand and removes them at the end.
  auto direct = peer.connect(peer.port);
  ASSERT_TRUE(direct) << "cannot reach " << peer.kind;
  const std::string folder = peer.folderOn(*direct->provider);
  ASSERT_TRUE(direct->provider->createDirectory(folder).ok());
  ASSERT_TRUE(direct->provider->writeText(folder + "/kept.txt", "kept").ok());

  CutRelay relay(peer.port);
  ASSERT_TRUE(relay.ready()) << "socat does not listen (install socat)";
  // The pane gets this second connection, the one that runs through the relay and dies with it.
  auto relayed = peer.connect(relay.port());
  ASSERT_TRUE(relayed) << "cannot reach " << peer.kind << " through the relay";

  // Declared before the view, which refers to it, so the view is destroyed first.
  SFTPTab tab(std::make_unique<file_pane::PaneModel>("left", services_),
              std::make_unique<file_pane::PaneModel>("right", services_), QUuid::createUuid());
  SFTPTabView view(
      tab, theme_,
      [] {
        vault_store::HostRecord host;
        host.id = "H-peer";
        host.label = "peer box";
        return std::vector<vault_store::HostRecord>{host};
      },
      // The host is reached directly now: the relay is gone.
      [&peer](SFTPTab&, const vault_store::HostRecord& host,
              std::function<void(PaneLinkResult)> done) {
        // The id has to be the one stored as the pane's resume host, which proves that "Try Again"
        // asks for the right host.
        EXPECT_EQ(host.id, "H-peer");
        // Answers from the event loop instead of inside the call, so the pane passes through its
        // connecting state as with a real connection.
        QTimer::singleShot(0, [&peer, done = std::move(done)] {
          auto link = peer.connect(peer.port);
          if (link)
            done(*link);
          else
            done(corvanthel::base::fail(QStringLiteral("no connection")));
        });
      });
  view.resize(1000, 600);
  view.show();
  file_pane::PaneModel& pane = tab.right();
  // Without a resume host the failed card would offer no "Try Again" button.
  pane.setResumeHostId("H-peer");
  // The tab and the pane both have to know the session: the tab keeps the list of open ones, the
  // pane says which one it uses.
  tab.registerSession(relayed->session);
  pane.setRemoteSession(relayed->session);
  bool attached = false;
  pane.attach(relayed->provider, folder, [&] { attached = true; });
  // The callback alone is not enough; the loading state has to end as well before the rows are
  // checked.
  ASSERT_TRUE(waitFor([&] { return attached && !pane.isLoading(); }));
  ASSERT_EQ(pane.path(), folder);
  // Reads the pane's rows anew on each call, so the same helper serves before the cut, after it
  // and after the reconnection.
  auto listed = [&](const std::string& name) {
    return std::any_of(pane.entries().begin(), pane.entries().end(),
                       [&](const auto& entry) { return entry.name == name; });
  };
  ASSERT_TRUE(listed("kept.txt"));
  PaneColumnView* column = view.column(Side::right);
  EXPECT_FALSE(column->card()->isVisible());

  relay.cut();
  // Remembers the length of the console, so the checks below look only at lines added by the
  // action on the dead connection.
  const auto before = tab.console().lines().size();
  next(column->column());
  // Cutting the relay changes nothing on the pane by itself in this test's terms; the action above
  // is what makes the loss show. On a timeout the pane's own error is printed.
  ASSERT_TRUE(waitFor([&] { return pane.failedMessage().has_value(); }))
      << (pane.error() ? pane.error()->toStdString() : "no error");
  EXPECT_EQ(*pane.failedMessage(),
            QString::fromStdString("The connection to " + peer.label() + " was lost."));
  const auto& lines = tab.console().lines();
  ASSERT_GT(lines.size(), before);
  EXPECT_EQ(lines.back().level, ConsoleLevel::error);
  for (auto line = lines.begin() + static_cast<std::ptrdiff_t>(before); line != lines.end();
       ++line) {
    // Matches only in the New Folder test. There the line has to carry a reason after the dash; in
    // the refresh test no line starts this way and the loop checks nothing.
    if (line->text.startsWith(QStringLiteral("Create folder failed: made"))) {
      EXPECT_TRUE(line->text.contains(QStringLiteral(" \u2014 ")))
          << "with its reason: " << line->text.toStdString();
    }
  }
  // The loss of the connection comes last, after any line about the action that failed.
  EXPECT_EQ(lines.back().text, QString::fromStdString("Connection to " + peer.label() + " lost."));
  EXPECT_TRUE(column->card()->isVisible());
  EXPECT_EQ(column->cardText()->text(), *pane.failedMessage());
  ASSERT_TRUE(column->retryButton()->isVisible());
  // The old rows stay in the model behind the card, so the view is disabled to keep the user from
  // acting on them.
  EXPECT_FALSE(column->paneView()->isEnabled()) << "the stale listing is not to be used";
  // For a person to look at, when asked for.
  if (const char* shots = std::getenv("CORVANTHEL_SCREENSHOT_DIR"))
    view.grab().save(QString::fromStdString(std::string(shots) + "/pane-connection-lost-" +
                                            peer.kind + ".png"));
  EXPECT_FALSE(listed("made")) << "nothing was made";

  // Holding the old provider keeps it alive, so a new one cannot be given the same address and be
  // mistaken for it.
  const auto lost = pane.provider();
  QTest::mouseClick(column->retryButton(), Qt::LeftButton);
  // All the conditions are needed together. The stale rows still contain kept.txt, and before the
  // new provider arrives the pane is not loading either, so a weaker test could pass too early.
  ASSERT_TRUE(waitFor([&] {
    return pane.provider() != lost && !pane.connectingLabel() && !pane.isLoading() &&
           listed("kept.txt");
  })) << (pane.failedMessage() ? pane.failedMessage()->toStdString() : "");
  // The pane returns to the folder it showed, not to the server's home folder, and the failure
  // leaves no trace in its state.
  EXPECT_EQ(pane.path(), folder);
  EXPECT_FALSE(pane.failedMessage());
  EXPECT_FALSE(pane.error());
  EXPECT_FALSE(column->card()->isVisible());
  EXPECT_TRUE(column->paneView()->isEnabled());

  (void)direct->provider->deleteEntry(
      file_transfer::FileEntry{"kept.txt", folder + "/kept.txt", false, false, 4, {}, {}});
  (void)direct->provider->deleteEntry(file_transfer::FileEntry{
      file_transfer::lastPathComponent(folder), folder, true, false, 0, {}, {}});
  tab.close();
  direct->session->disconnect();
}

// The refresh shows that a listing alone is enough to notice the loss.
TEST_P(PaneConnectionLoss, ACutConnectionShowsTheFailedCardAndTryAgainListsTheSameFolder) {
  cutThen([](PaneColumn& column) { column.model().reload(); });  // the toolbar's refresh
}

// New Folder on a pane whose connection died: the failure line says why, and the pane
// shows at once that its connection is gone.
TEST_P(PaneConnectionLoss, ANewFolderOnACutConnectionShowsTheFailedCard) {
  cutThen([](PaneColumn& column) { column.createFolder(QStringLiteral("made")); });
}

// Runs both tests once for each server. The strings have to match the kinds that Peer::connect
// tells apart, and the same names are used to look up each server's port.
INSTANTIATE_TEST_SUITE_P(Peers, PaneConnectionLoss, ::testing::Values("sshd", "vsftpd", "s3rver"));

}  // namespace
}  // namespace corvanthel::file_tab
