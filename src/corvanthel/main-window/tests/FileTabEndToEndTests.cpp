// The file-manager tab through the real window, under Xvfb, against the test servers on
// loopback: a folder of 200 files (nested, with an empty folder and a non-ASCII name)
// dragged with the X server's pointer from the local pane onto a pane on an SFTP host
// (its key trusted in the sheet), an FTPS host (its certificate trusted in the sheet) and
// S3; the queue and console follow it, the pane lists it, and every file's SHA-256 is the
// same on both sides. A transfer cut off by its relay comes back through "Reconnect &
// retry"; a conflict asks, and each answer does what it says. Screenshots of the tab in
// both themes, of the certificate sheet, the prompt and the connecting and failed cards
// are written for a person to look at.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QtTest/QTest>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <thread>

#include "corvanthel/app/RootWindow.h"
#include "corvanthel/editor/EditorTab.h"
#include "corvanthel/editor/EditorTabView.h"
#include "corvanthel/editor/PlainTextEditor.h"
#include "corvanthel/file-ops/ConnectionChooser.h"
#include "corvanthel/file-ops/FunctionRow.h"
#include "corvanthel/file-pane/PaneListModel.h"
#include "corvanthel/file-pane/PaneListView.h"
#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-pane/PaneToolbar.h"
#include "corvanthel/file-pane/PaneView.h"
#include "corvanthel/file-pane/PathBar.h"
#include "corvanthel/file-tab/ConflictPromptSheet.h"
#include "corvanthel/file-tab/ConsoleView.h"
#include "corvanthel/file-tab/KeyboardConfirmationView.h"
#include "corvanthel/file-tab/PaneCard.h"
#include "corvanthel/file-tab/PaneColumnView.h"
#include "corvanthel/file-tab/SFTPConsole.h"
#include "corvanthel/file-tab/SFTPTab.h"
#include "corvanthel/file-tab/SFTPTabView.h"
#include "corvanthel/file-tab/TransferQueueModel.h"
#include "corvanthel/file-tab/TransferQueuePanel.h"
#include "corvanthel/host-routing/HostKeyPromptBridge.h"
#include "corvanthel/main-window/EditorPanes.h"
#include "corvanthel/main-window/FileTabs.h"
#include "corvanthel/main-window/KeptEditors.h"
#include "corvanthel/main-window/MainWindow.h"
#include "corvanthel/main-window/ShownTab.h"
#include "corvanthel/main-window/TabStrip.h"
#include "corvanthel/shell/tests/ShellTestSupport.h"
#include "corvanthel/sidebar/SidebarModel.h"
#include "corvanthel/sidebar/SidebarView.h"
#include "corvanthel/tabs/ContentAreaView.h"
#include "corvanthel/tabs/StripView.h"
#include "corvanthel/terminal/SessionsModel.h"
#include "corvanthel/terminal/TrustSheet.h"
#include "corvanthel/terminal/tests/TabTestSupport.h"
#include "corvanthel/widgets/IconTable.h"
#include "ssh-engine/tests/FrozenRelay.h"
#include "ssh-engine/tests/TestSupport.h"
#include "vault-core/RemoteConfig.h"
#include "file-transfer/ProviderPaths.h"
#include "vault-store/VaultDatabase.h"
#include "vault-store/tests/VaultTestSupport.h"

using namespace corvanthel::vault_core;

namespace {

using corvanthel::file_tab::SFTPTab;
using corvanthel::file_tab::SFTPTabView;
using corvanthel::terminal::testing::waitFor;
using corvanthel::file_transfer::TransferState;
using corvanthel::ssh_engine::testing::readFile;

constexpr int kTreeFiles = 200;
const std::string kTree =
    "drop tr\xC3\xA9"
    "e";

void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string sha256(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// Runs blocking provider work off the user-interface thread, keeping the window alive.
template <class Work>
auto offThread(Work work) {
  auto future = std::async(std::launch::async, std::move(work));
  while (future.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return future.get();
}

std::optional<std::string> readAllFrom(corvanthel::file_transfer::FileProvider& provider,
                                       const std::string& path) {
  std::string out;
  auto done = provider.read(
      path, 0,
      [&](corvanthel::file_transfer::Bytes chunk) {
        out.append(chunk.begin(), chunk.end());
        return true;
      },
      corvanthel::file_transfer::CancellationToken());
  if (!done) return std::nullopt;
  return out;
}

class FileTabEndToEndTest : public shelltest::ModelFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under Xvfb (run-under-xvfb.sh)";
    ASSERT_EQ(testsupport::runCommand("command -v xdotool").status, 0) << "install xdotool";
    corvanthel::widgets::useBundledIconTheme();
    ASSERT_TRUE(home_.isValid());
    // The local pane starts in the home folder: this run's own.
    savedHome_ = qgetenv("HOME");
    qputenv("HOME", home_.path().toUtf8());
    makeTree();
    ASSERT_EQ(create(), std::nullopt);
    fillVault();
    window_ = std::make_unique<corvanthel::app::RootWindow>(*model_, theme_, [this]() -> QWidget* {
      corvanthel::main_window::MainWindowServices services{
          *model_, theme_, prefs_, sessions_, hostKeys_, {}, &paneMemory_, &trustSheets_};
      services.keptEditors = &keptEditors_;
      return new corvanthel::main_window::MainWindow(std::move(services), model_->database());
    });
    window_->move(0, 0);
    ASSERT_NO_FATAL_FAILURE(shelltest::showActive(*window_, {1240, 760}));
    ASSERT_TRUE(waitFor([&] { return main() && main()->model().isLoaded(); }, 10000));
  }

  void TearDown() override {
    window_.reset();
    QCoreApplication::processEvents();
    qputenv("HOME", savedHome_);
  }

  std::string home() const { return home_.path().toStdString(); }
  std::string tree() const { return home() + "/" + kTree; }

  // 200 files: four folders of 49 (one of them two levels deep), four at the top, one of
  // them with a name far from ASCII; an empty folder; sizes from 0 to about 300 kB.
  void makeTree() {
    std::mt19937 random(27);
    auto put = [&](const std::string& path) {
      std::string bytes(random() % 300'000, '\0');
      for (auto& c : bytes) c = static_cast<char>(random());
      writeAll(path, bytes);
    };
    std::filesystem::create_directories(tree() + "/empty");
    for (int folder = 0; folder < 4; ++folder) {
      const std::string dir =
          tree() + "/part " + std::to_string(folder) + (folder == 3 ? "/deeper/still" : "");
      std::filesystem::create_directories(dir);
      for (int i = 0; i < 49; ++i) put(dir + "/file-" + std::to_string(i) + ".bin");
    }
    put(tree() + "/top.bin");
    put(tree() +
        "/\xC3\xBCn\xC3\xAF"
        "c\xC3\xB8"
        "d\xC3\xA9 \xE2\x9C\x93 \xE6\x96\x87.txt");
    writeAll(tree() + "/zero", "");
    put(tree() + "/last.bin");
  }

  // Every file below the tree, by its path inside it.
  std::map<std::string, std::string> localHashes() const {
    std::map<std::string, std::string> hashes;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree())) {
      if (!entry.is_regular_file()) continue;
      const std::string path = entry.path().string();
      hashes[path.substr(tree().size())] = sha256(readFile(path));
    }
    return hashes;
  }

  void addIdentity(corvanthel::vault_store::IdentityRecord identity) {
    ASSERT_TRUE(model_->database()->repository<corvanthel::vault_store::IdentityRecord>().insert(identity));
  }

  void addHost(const std::string& id, const std::string& label, ConnType kind, int port,
               std::optional<std::string> identity, std::string config = "{}") {
    auto host = vaulttest::hostRecord(id, "V1");
    host.label = label;
    host.connType = kind;
    host.address = "127.0.0.1";
    host.port = port;
    host.identityId = std::move(identity);
    host.groupId.reset();
    host.initialCommands = "";
    host.config = std::move(config);
    ASSERT_TRUE(model_->database()->repository<corvanthel::vault_store::HostRecord>().insert(host));
  }

  void fillVault() {
    auto& db = *model_->database();
    auto vault = vaulttest::vaultRecord("V1");
    vault.name = "Servers";
    ASSERT_TRUE(db.repository<corvanthel::vault_store::VaultRecord>().insert(vault));
    auto key = vaulttest::keyRecord("K1");
    key.name = "sshd key";
    key.privatePem = readFile(testsupport::peerDir("sshd") / "client_key");
    key.passphrase.reset();
    key.certificate.reset();
    ASSERT_TRUE(db.repository<corvanthel::vault_store::KeyRecord>().insert(key));
    auto ssh = vaulttest::identityRecord("I-ssh", "K1");
    ssh.label = "sshd login";
    ssh.username = testsupport::peerValue("sshd", "user");
    addIdentity(ssh);
    auto ftp = vaulttest::identityRecord("I-ftp", std::nullopt);
    ftp.label = "ftp login";
    ftp.authMethod = AuthMethod::password;
    ftp.username = testsupport::peerValue("vsftpd", "user");
    ftp.password = testsupport::peerValue("vsftpd", "password");
    addIdentity(ftp);
    auto s3 = vaulttest::identityRecord("I-s3", std::nullopt);
    s3.label = "s3 keys";
    s3.authMethod = AuthMethod::s3Key;
    s3.username = testsupport::peerValue("s3rver", "access_key");
    s3.secret = testsupport::peerValue("s3rver", "secret_key");
    addIdentity(s3);

    addHost("H-sftp", "sftp box", ConnType::ssh, relay_.port(), "I-ssh");
    addHost("H-ftps", "ftps box", ConnType::ftps, testsupport::peerPort("vsftpd"), "I-ftp",
            corvanthel::vault_core::RemoteConfigCodec::encode(FTPConfig{FTPTLSMode::explicit_, true}));
    S3Config bucket{"http://127.0.0.1:" + std::to_string(testsupport::peerPort("s3rver")),
                    "us-east-1",
                    "corvanthel-folders",
                    true,
                    S3CredentialKind::staticKeys,
                    std::nullopt,
                    ""};
    addHost("H-s3", "s3 bucket", ConnType::s3, testsupport::peerPort("s3rver"), "I-s3",
            corvanthel::vault_core::RemoteConfigCodec::encode(bucket));
    addHost("H-frozen", "frozen box", ConnType::ssh, frozen_.port(), "I-ssh");
    addHost("H-silent", "silent box", ConnType::ftp, silent_.port(), "I-ftp",
            corvanthel::vault_core::RemoteConfigCodec::encode(FTPConfig{FTPTLSMode::none, true}));
    addHost("H-gone", "gone box", ConnType::ftp, 1, "I-ftp",
            corvanthel::vault_core::RemoteConfigCodec::encode(FTPConfig{FTPTLSMode::none, true}));
    auto badpass = vaulttest::identityRecord("I-badpass", std::nullopt);
    badpass.label = "wrong password";
    badpass.authMethod = AuthMethod::password;
    badpass.username = testsupport::peerValue("vsftpd", "user");
    badpass.password = "not-" + testsupport::peerValue("vsftpd", "password");
    addIdentity(badpass);
    addHost("H-badpass", "ftp-badpass", ConnType::ftp, testsupport::peerPort("vsftpd"), "I-badpass",
            corvanthel::vault_core::RemoteConfigCodec::encode(FTPConfig{FTPTLSMode::none, true}));
  }

  corvanthel::main_window::MainWindow* main() const {
    return qobject_cast<corvanthel::main_window::MainWindow*>(window_->centralWidget());
  }

  QPoint hostRowCentre(const std::string& hostId) {
    QTreeView* tree = main()->sidebarView()->tree();
    const int row = main()->model().sidebar().rowOf("host:" + hostId);
    EXPECT_GE(row, 0) << hostId << " is not in the sidebar";
    const QModelIndex index = tree->model()->index(row, 0);
    tree->scrollTo(index);
    return tree->visualRect(index).center();
  }

  void doubleClickHost(const std::string& hostId) {
    QTreeView* tree = main()->sidebarView()->tree();
    const QPoint at = hostRowCentre(hostId);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
  }

  // The host's own menu, and its file item ("SFTP" for an SSH host).
  void chooseFromHostMenu(const std::string& hostId, const QString& item) {
    QTreeView* tree = main()->sidebarView()->tree();
    const QPoint at = tree->viewport()->mapToGlobal(hostRowCentre(hostId));
    QMenu* menu = main()->sidebarView()->openContextMenu("host:" + hostId, at);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }, 5000));
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions())
      if (action->text() == item) chosen = action;
    ASSERT_NE(chosen, nullptr) << "no " << item.toStdString() << " in the host menu";
    menu->setActiveAction(chosen);
    QTest::keyClick(menu, Qt::Key_Return);
  }

  SFTPTab* shownTab() const {
    const auto& pane = main()->model().pane();
    if (pane.kind != corvanthel::tabs::ContentPane::Kind::sftp) return nullptr;
    return main()->model().fileTabs().find(pane.id);
  }
  SFTPTabView* shownView() const {
    SFTPTab* tab = shownTab();
    return tab ? main()->fileTabView(tab->id()) : nullptr;
  }
  corvanthel::file_pane::PaneView* paneView(corvanthel::file_tab::Side side) const {
    return shownView()->column(side)->paneView();
  }

  // Presses "Trust" on the next trust sheet (a host key or a certificate).
  // A new local file tab from the toolbar, its right pane put on the disk from its chooser
  // as a person does: the tab once both panes list, nothing when that never happens.
  SFTPTab* openLocalTabOnBothSides() {
    main()->toolbarAction(corvanthel::main_window::ToolbarAction::openLocalFileTab)->trigger();
    if (!waitFor([&] { return shownTab() != nullptr; }, 5000)) return nullptr;
    SFTPTab* tab = shownTab();
    auto* chooser = shownView()->column(corvanthel::file_tab::Side::right)->chooser();
    if (!waitFor([&] { return attached(tab->left()) && chooser->isVisible(); }, 10000)) return nullptr;
    QTest::mouseClick(chooser->localTile(), Qt::LeftButton);
    return waitFor([&] { return attached(tab->right()); }, 10000) ? tab : nullptr;
  }

  // The SFTP host opened in a tab from the sidebar's menu, its key trusted: the tab once
  // its right pane is on the server, nothing when that never happens.
  SFTPTab* openSftpHost() {
    chooseFromHostMenu("H-sftp", QStringLiteral("SFTP"));
    if (!waitFor([&] { return shownTab() != nullptr; }, 5000) || !trustNextSheet()) return nullptr;
    SFTPTab* tab = shownTab();
    return waitFor([&] { return attached(tab->right()); }, 20000) ? tab : nullptr;
  }

  bool trustNextSheet(const std::string& screenshotName = {}) {
    if (!waitFor([&] { return trustSheets_.sheet() != nullptr; }, 20000)) return false;
    corvanthel::terminal::TrustSheet* sheet = trustSheets_.sheet();
    if (!waitFor([&] { return sheet->isVisible(); }, 5000)) return false;
    if (!screenshotName.empty()) screenshot(screenshotName);
    sheet->trustButton()->click();
    return waitFor([&] { return trustSheets_.sheet() != sheet; }, 5000);
  }

  // The pane's provider is attached and its first listing has arrived.
  static bool attached(const corvanthel::file_pane::PaneModel& pane) {
    return pane.provider() && pane.memoryKey() && !pane.isLoading() && !pane.connectingLabel();
  }

  bool paneListed(const corvanthel::file_pane::PaneModel& pane, const std::string& name) const {
    return std::any_of(pane.entries().begin(), pane.entries().end(),
                       [&](const auto& entry) { return entry.name == name; });
  }

  // A folder of its own on the pane's connection for this run, shown in the pane.
  std::string freshRemoteFolder(corvanthel::file_pane::PaneModel& pane, const std::string& name) {
    auto provider = pane.provider();
    const std::string folder = corvanthel::file_transfer::joinPath(pane.path(), name);
    const bool made = offThread([&] { return provider->createDirectory(folder).ok(); });
    EXPECT_TRUE(made) << folder;
    bool moved = false;
    pane.navigate(folder, [&](bool) { moved = true; });
    EXPECT_TRUE(waitFor([&] { return moved && pane.path() == folder; }, 20000));
    return folder;
  }

  // Drags the row of `path` in one pane and drops it on the other pane's listing, low in
  // its empty part, with the X server's pointer, as a person does.
  void dragRow(corvanthel::file_pane::PaneView* from, const std::string& path,
               corvanthel::file_pane::PaneView* to, std::optional<QPoint> at = std::nullopt) {
    auto* list = from->listing();
    const auto row = from->rows()->rowOfPath(path);
    ASSERT_TRUE(row) << path << " is not listed";
    const QModelIndex index = from->rows()->index(*row);
    list->scrollTo(index);
    QTest::qWait(100);
    const QPoint start = list->viewport()->mapToGlobal(list->visualRect(index).center());
    QWidget* target = to->listing()->viewport();
    const QPoint end =
        target->mapToGlobal(at.value_or(QPoint(target->width() / 2, target->height() - 30)));
    auto xy = [](const QPoint& p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); };
    std::atomic<int> status{-1};
    std::thread pointer([&] {
      const std::string drag = "xdotool mousemove " + xy(start) + " mousedown 1 sleep 0.2 " +
                               "mousemove " + xy(start + QPoint(12, 4)) + " sleep 0.2 " +
                               "mousemove " + xy(end - QPoint(6, 6)) + " sleep 0.2 " +
                               "mousemove " + xy(end) + " sleep 0.3 mouseup 1";
      status = testsupport::runCommand(drag).status;
    });
    // The drag runs an event loop of its own while the pointer is driven from outside.
    waitFor([&] { return status >= 0; }, 15000);
    pointer.join();
    ASSERT_EQ(status, 0);
    QTest::qWait(200);
  }

  // The group of the tree in the queue: every job completed, some seen running first.
  void expectQueueCompletes(SFTPTabView& view, int files) {
    auto& queue = view.queue();
    bool sawRunning = false;
    const bool done = waitFor(
        [&] {
          queue.refresh();
          int completed = 0;
          for (const auto& job : queue.jobs()) {
            if (job.state == TransferState::running || job.transferred > 0) sawRunning = true;
            if (job.state == TransferState::completed) ++completed;
          }
          return completed == files;
        },
        120000);
    ASSERT_TRUE(done) << "not every job completed";
    EXPECT_TRUE(sawRunning);
    ASSERT_FALSE(queue.lines().empty());
    const QModelIndex header = queue.index(0);
    EXPECT_EQ(
        queue.data(header, corvanthel::file_tab::TransferQueueModel::countTextRole).toString(),
        QStringLiteral("(%1/%1)").arg(files));
    EXPECT_EQ(
        queue.data(header, corvanthel::file_tab::TransferQueueModel::statusTextRole).toString(),
        "done");
  }

  // A line of the console that `matches`, waited for: the queue and the pane operations
  // write their lines a moment after the effect a test sees on disk or on a server.
  static bool waitForConsoleLine(SFTPTab& tab, const std::function<bool(const QString&)>& matches) {
    return waitFor(
        [&] {
          const auto& lines = tab.console().lines();
          return std::any_of(lines.begin(), lines.end(),
                             [&](const auto& line) { return matches(line.text); });
        },
        10000);
  }

  void expectConsoleSaysSo(SFTPTab& tab, const std::string& lastFile) {
    auto successes = [&] {
      int count = 0;
      for (const auto& line : tab.console().lines())
        if (line.level == corvanthel::file_tab::ConsoleLevel::success) ++count;
      return count;
    };
    // The queue's lines reach the console a moment after the jobs' states.
    EXPECT_TRUE(waitFor([&] { return successes() == kTreeFiles; }, 10000)) << successes();
    const auto& lines = tab.console().lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
      return line.text.contains(QString::fromStdString(lastFile));
    }));
    // The console page, as a person opens it.
    shownView()->bottomTabButton(SFTPTabView::BottomTab::console)->click();
    EXPECT_TRUE(shownView()->consoleView()->isVisible());
    EXPECT_GE(shownView()->consoleView()->list()->model()->rowCount(), kTreeFiles);
  }

  // The copy below `folder` holds the same bytes as the local tree, the empty folder
  // included.
  void expectSameBytes(corvanthel::file_transfer::FileProvider& provider, const std::string& folder) {
    const auto local = localHashes();
    ASSERT_EQ(local.size(), static_cast<std::size_t>(kTreeFiles));
    const std::string copy = corvanthel::file_transfer::joinPath(folder, kTree);
    const auto remote = offThread([&] {
      std::map<std::string, std::string> hashes;
      for (const auto& [relative, hash] : local) {
        auto bytes = readAllFrom(provider, copy + relative);
        hashes[relative] = bytes ? sha256(*bytes) : "unreadable";
      }
      return hashes;
    });
    EXPECT_EQ(remote, local);
    const auto listed = offThread([&] { return provider.list(copy); });
    ASSERT_TRUE(listed);
    EXPECT_TRUE(std::any_of(listed->begin(), listed->end(), [](const auto& entry) {
      return entry.name == "empty" && entry.isDirectory;
    })) << "the empty folder arrived";
  }

  // One whole run: the tree dragged from the left pane onto a fresh folder on the right.
  void dropTreeOnTheRight(const std::string& runName) {
    SFTPTab* tab = shownTab();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(waitFor([&] { return paneListed(tab->left(), kTree); }, 20000));
    const std::string folder = freshRemoteFolder(tab->right(), runName);
    auto provider = tab->right().provider();
    dragRow(paneView(corvanthel::file_tab::Side::left), tree(),
            paneView(corvanthel::file_tab::Side::right));
    ASSERT_NO_FATAL_FAILURE(expectQueueCompletes(*shownView(), kTreeFiles));
    EXPECT_TRUE(waitFor([&] { return paneListed(tab->right(), kTree); }, 10000))
        << "the right pane lists the folder";
    expectConsoleSaysSo(*tab, "last.bin");
    expectSameBytes(*provider, folder);
  }

  void screenshot(const std::string& name) {
    QTest::qWait(300);
    const char* dir = std::getenv("CORVANTHEL_SCREENSHOT_DIR");
    const std::string out = std::string(dir ? dir : ".") + "/" + name + "-" +
                            corvanthel::shell::text(theme_.current()).toStdString() + ".png";
    const auto shot = testsupport::runCommand("import -window root '" + out + "'");
    ASSERT_EQ(shot.status, 0) << "import (imagemagick) failed";
    ASSERT_FALSE(QImage(QString::fromStdString(out)).isNull());
  }

  void bothThemes(const std::string& name) {
    screenshot(name);
    const auto first = theme_.current();
    theme_.setCurrent(first == corvanthel::shell::ThemeID::daylight
                          ? corvanthel::shell::ThemeID::midnight
                          : corvanthel::shell::ThemeID::daylight);
    screenshot(name);
    theme_.setCurrent(first);
  }

  QTemporaryDir home_;
  QByteArray savedHome_;
  // Once armed, the relay cuts the first connection that has sent this much to the server:
  // mid-transfer however fast the transfer runs.
  static constexpr std::size_t kCutAfterBytes = 12 * 1024 * 1024;
  std::atomic<bool> cutArmed_{false};
  corvanthel::ssh_engine::testing::FakeServer relay_{[this, port = testsupport::peerPort("sshd")](int fd, auto& self) {
    corvanthel::ssh_engine::testing::relayTo(port, fd, self, [this](std::size_t toServer) {
      return toServer < kCutAfterBytes || !cutArmed_.exchange(false);
    });
  }};
  // One connection to sshd that the test may stop mid-transfer (killed with the test).
  corvanthel::ssh_engine::testing::SocatRelay frozen_{testsupport::peerPort("sshd")};
  // Takes connections and never says a word: a pane that stays on its connecting card.
  corvanthel::ssh_engine::testing::FakeServer silent_{[](int fd, auto& self) {
    char byte;
    while (!self.stopped() && ::recv(fd, &byte, 1, 0) > 0) {
    }
  }};
  QThreadPool pool_;
  corvanthel::host_routing::HostKeyPromptBridge hostKeys_;
  corvanthel::terminal::SessionsModel sessions_{{theme_, prefs_, pool_}};
  corvanthel::terminal::TrustSheetPresenter trustSheets_{hostKeys_, theme_};
  corvanthel::main_window::KeptEditors keptEditors_;
  std::unique_ptr<corvanthel::app::RootWindow> window_;
};

TEST_F(FileTabEndToEndTest, AFolderDraggedOntoSFTPFTPSAndS3ArrivesWhole) {
  // SFTP from the host menu: the key is trusted in the sheet.
  SFTPTab* sftp = openSftpHost();
  ASSERT_NE(sftp, nullptr);
  EXPECT_EQ(sftp->label(), "sftp box");
  EXPECT_TRUE(sftp->left().isLocal());
  ASSERT_NO_FATAL_FAILURE(dropTreeOnTheRight("sftp-run-" + std::to_string(::getpid())));
  shownView()->bottomTabButton(SFTPTabView::BottomTab::transfers)->click();
  bothThemes("file-tab-two-listings");

  // FTPS from the host's own activation: the certificate is trusted in the sheet.
  doubleClickHost("H-ftps");
  ASSERT_TRUE(waitFor([&] { return shownTab() != nullptr && shownTab() != sftp; }, 5000));
  ASSERT_TRUE(trustNextSheet("ftps-certificate-sheet"));
  SFTPTab* ftps = shownTab();
  ASSERT_TRUE(waitFor([&] { return attached(ftps->right()); }, 20000))
      << (ftps->right().failedMessage() ? ftps->right().failedMessage()->toStdString() : "");
  ASSERT_NO_FATAL_FAILURE(dropTreeOnTheRight("ftps-run-" + std::to_string(::getpid())));

  // S3, which asks nothing.
  doubleClickHost("H-s3");
  ASSERT_TRUE(waitFor([&] { return shownTab() != nullptr && shownTab() != ftps; }, 5000));
  SFTPTab* s3 = shownTab();
  ASSERT_TRUE(waitFor([&] { return attached(s3->right()); }, 20000))
      << (s3->right().failedMessage() ? s3->right().failedMessage()->toStdString() : "");
  ASSERT_NO_FATAL_FAILURE(dropTreeOnTheRight("s3-run-" + std::to_string(::getpid())));
  EXPECT_EQ(main()->model().fileTabs().tabs().size(), 3u);
}

// A large file cut off by its relay: the job is interrupted, its row offers "Reconnect &
// retry", and the click connects the pane again and completes the copy.
TEST_F(FileTabEndToEndTest, ACutTransferCompletesAfterReconnectAndRetry) {
  const std::string big = home() + "/big.bin";
  {
    std::mt19937 random(5);
    std::string bytes(48 * 1024 * 1024, '\0');
    for (auto& c : bytes) c = static_cast<char>(random());
    writeAll(big, bytes);
  }
  SFTPTab* tab = openSftpHost();
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(waitFor([&] { return paneListed(tab->left(), "big.bin"); }, 20000));
  const std::string folder =
      freshRemoteFolder(tab->right(), "cut-run-" + std::to_string(::getpid()));
  cutArmed_ = true;
  dragRow(paneView(corvanthel::file_tab::Side::left), big,
          paneView(corvanthel::file_tab::Side::right));
  auto& queue = shownView()->queue();
  ASSERT_TRUE(waitFor(
      [&] {
        queue.refresh();
        return !queue.jobs().empty() && queue.jobs().front().state == TransferState::interrupted;
      },
      60000))
      << "state " << (queue.jobs().empty() ? -1 : static_cast<int>(queue.jobs().front().state));
  EXPECT_FALSE(cutArmed_) << "the job was interrupted before the relay cut it mid-transfer";
  auto* panel = shownView()->queuePanel();
  QRect retry;
  ASSERT_TRUE(waitFor(
      [&] {
        retry = panel->reconnectRect(0);
        return !retry.isEmpty() && panel->isVisible();
      },
      5000));
  EXPECT_FALSE(
      queue.data(queue.index(0), corvanthel::file_tab::TransferQueueModel::reconnectOriginRole)
          .toString()
          .isEmpty());
  screenshot("file-tab-interrupted");
  QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {}, retry.center());
  ASSERT_TRUE(waitFor(
      [&] {
        queue.refresh();
        return queue.jobs().front().state == TransferState::completed;
      },
      120000))
      << "state " << static_cast<int>(queue.jobs().front().state);
  auto provider = tab->right().provider();
  const auto copied = offThread([&] { return readAllFrom(*provider, folder + "/big.bin"); });
  ASSERT_TRUE(copied);
  EXPECT_EQ(sha256(*copied), sha256(readFile(big)));
}

// Copying onto files that exist: the prompt asks for each, and skip, keep both, overwrite
// and overwrite applied to all do what they say; the tab comes from the toolbar.
TEST_F(FileTabEndToEndTest, AConflictAsksAndEachAnswerDoesWhatItSays) {
  const std::string from = home() + "/from", into = home() + "/into";
  std::filesystem::create_directories(from);
  std::filesystem::create_directories(into);
  for (const char* name :
       {"skip.txt", "both.txt", "over.txt", "pair/all-1.txt", "pair/all-2.txt"}) {
    std::filesystem::create_directories(std::filesystem::path(from + "/" + name).parent_path());
    std::filesystem::create_directories(std::filesystem::path(into + "/" + name).parent_path());
    writeAll(from + "/" + name, std::string("new ") + name);
    writeAll(into + "/" + name, "old");
  }
  QAction* item = main()->toolbarAction(corvanthel::main_window::ToolbarAction::openLocalFileTab);
  ASSERT_NE(item, nullptr);
  item->trigger();
  ASSERT_TRUE(waitFor([&] { return shownTab() != nullptr; }, 5000));
  SFTPTab* tab = shownTab();
  EXPECT_EQ(tab->label(), "Local");
  // The left pane opens on the disk; the right one shows its chooser until a place is picked.
  ASSERT_TRUE(waitFor([&] { return attached(tab->left()); }, 10000));
  auto* chooser = shownView()->column(corvanthel::file_tab::Side::right)->chooser();
  ASSERT_TRUE(waitFor([&] { return chooser->isVisible(); }, 5000));
  EXPECT_EQ(tab->right().provider(), nullptr);
  bothThemes("file-tab-new-local");
  QTest::mouseClick(chooser->localTile(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return attached(tab->right()); }, 10000));
  bool leftThere = false, rightThere = false;
  tab->left().navigate(from, [&](bool) { leftThere = true; });
  tab->right().navigate(into, [&](bool) { rightThere = true; });
  ASSERT_TRUE(
      waitFor([&] { return leftThere && rightThere && paneListed(tab->left(), "skip.txt"); }));

  auto answer = [&](const char* file, auto press, bool all = false, const std::string& shot = {}) {
    ASSERT_TRUE(waitFor([&] { return shownView()->conflictSheet() != nullptr; }, 20000)) << file;
    auto* sheet = shownView()->conflictSheet();
    ASSERT_TRUE(waitFor([&] { return sheet->isVisible(); }, 5000));
    EXPECT_EQ(tab->conflictRequest()->fileName, QString::fromUtf8(file));
    if (!shot.empty()) bothThemes(shot);
    if (all) sheet->applyToAllBox()->setChecked(true);
    press(sheet)->click();
    ASSERT_TRUE(waitFor([&] { return shownView()->conflictSheet() != sheet; }, 5000));
  };
  auto drop = [&](const char* name) {
    dragRow(paneView(corvanthel::file_tab::Side::left), from + "/" + name,
            paneView(corvanthel::file_tab::Side::right));
  };
  using Sheet = corvanthel::file_tab::ConflictPromptSheet;
  drop("skip.txt");
  answer(
      "skip.txt", [](Sheet* s) { return s->skipButton(); }, false, "conflict-prompt");
  drop("both.txt");
  answer("both.txt", [](Sheet* s) { return s->keepBothButton(); });
  drop("over.txt");
  answer("over.txt", [](Sheet* s) { return s->overwriteButton(); });
  ASSERT_TRUE(waitFor([&] { return readFile(into + "/over.txt") == "new over.txt"; }, 10000));
  EXPECT_EQ(readFile(into + "/skip.txt"), "old");
  EXPECT_EQ(readFile(into + "/both.txt"), "old");
  int besides = 0;
  for (const auto& entry : std::filesystem::directory_iterator(into)) {
    const std::string name = entry.path().filename().string();
    if (name != "both.txt" && name.find("both") != std::string::npos) {
      EXPECT_EQ(readFile(entry.path().string()), "new both.txt");
      ++besides;
    }
  }
  EXPECT_EQ(besides, 1) << "keep both writes the new file beside the old one";

  // A folder of two that both exist: the answer applied to all answers the second of the
  // same run without asking.
  drop("pair");
  answer(
      "all-1.txt", [](Sheet* s) { return s->overwriteButton(); }, true);
  ASSERT_TRUE(
      waitFor([&] { return readFile(into + "/pair/all-2.txt") == "new pair/all-2.txt"; }, 10000));
  EXPECT_EQ(readFile(into + "/pair/all-1.txt"), "new pair/all-1.txt");
  EXPECT_EQ(shownView()->conflictSheet(), nullptr) << "the second file was not asked about";
}

// A folder of 22 files copied onto a copy that holds 20 of them, the first question
// answered "Skip" for all: the queue's row says that 2 were copied and 20 skipped. Both
// panes stand in subfolders: the title names the place the pane browses, the path bar the
// folder it shows. Looked at in a roomy window and in the smallest one, in both themes.
TEST_F(FileTabEndToEndTest, AFolderWhoseFilesWereMostlySkippedSaysSo) {
  const std::string from = home() + "/from", into = home() + "/into";
  std::filesystem::create_directories(from + "/batch");
  std::filesystem::create_directories(into + "/batch");
  for (int i = 0; i < 22; ++i) {
    const std::string name =
        "/batch/photo-" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".jpg";
    writeAll(from + name, "new " + name);
    if (i < 20) writeAll(into + name, "old");
  }
  SFTPTab* tab = openLocalTabOnBothSides();
  ASSERT_NE(tab, nullptr);
  bool leftThere = false, rightThere = false;
  tab->left().navigate(from, [&](bool) { leftThere = true; });
  tab->right().navigate(into, [&](bool) { rightThere = true; });
  ASSERT_TRUE(waitFor([&] { return leftThere && rightThere && paneListed(tab->left(), "batch"); }));

  const QString location = QString::fromUtf8("Local \u2014 ") +
                           QString::fromStdString(std::filesystem::canonical(home()).string());
  auto* left = paneView(corvanthel::file_tab::Side::left);
  EXPECT_EQ(left->toolbar()->title()->text(), location);
  EXPECT_EQ(left->pathBar()->field()->text(), QString::fromStdString(from));
  EXPECT_EQ(paneView(corvanthel::file_tab::Side::right)->pathBar()->field()->text(),
            QString::fromStdString(into));

  dragRow(left, from + "/batch", paneView(corvanthel::file_tab::Side::right));
  ASSERT_TRUE(waitFor([&] { return shownView()->conflictSheet() != nullptr; }, 20000));
  auto* sheet = shownView()->conflictSheet();
  ASSERT_TRUE(waitFor([&] { return sheet->isVisible(); }, 5000));
  sheet->applyToAllBox()->setChecked(true);
  sheet->skipButton()->click();

  auto& queue = shownView()->queue();
  using Role = corvanthel::file_tab::TransferQueueModel;
  ASSERT_TRUE(waitFor(
      [&] {
        queue.refresh();
        return !queue.lines().empty() &&
               queue.data(queue.index(0), Role::countTextRole).toString() == "(22/22)";
      },
      30000));
  EXPECT_EQ(queue.data(queue.index(0), Role::statusTextRole).toString(),
            QString::fromUtf8("2 done \u00B7 20 skipped"));
  EXPECT_EQ(readFile(into + "/batch/photo-00.jpg"), "old");
  EXPECT_EQ(readFile(into + "/batch/photo-21.jpg"), "new /batch/photo-21.jpg");
  EXPECT_EQ(shownView()->conflictSheet(), nullptr) << "Skip for all asked only once";

  shownView()->bottomTabButton(SFTPTabView::BottomTab::transfers)->click();
  for (const QSize size : {QSize(1100, 700), window_->minimumSize()}) {
    window_->resize(size);
    ASSERT_TRUE(waitFor([&] { return window_->size() == size; }, 5000));
    bothThemes("file-tab-skipped-" + std::to_string(size.width()) + "x" +
               std::to_string(size.height()));
  }
}

// A tab's queue as a person builds it on an SFTP host: a file that arrives, one that was
// deleted after it was listed (it fails), a large one paused from the queue while the
// server had stopped answering for a moment, and another that stalls as the server stops
// answering again (it stays running); the queue is looked at in both themes. Then closing
// the tab: its chip's close asks "Cancel transfers?" and Return keeps the tab with its
// copy; the window's Close Tab asks again, and "Close Tab" closes the tab with its queue.
TEST_F(FileTabEndToEndTest, ClosingATabWithATransferToDoAsksAndReturnKeepsIt) {
  const std::string paused = home() + "/paused.bin", held = home() + "/held.bin";
  writeAll(home() + "/arrives.txt", "arrives");
  writeAll(home() + "/deleted.txt", "deleted");
  writeAll(paused, "");
  writeAll(held, "");
  // Large enough that neither ends between a look at its progress and the freeze.
  std::filesystem::resize_file(paused, 256 * 1024 * 1024);
  std::filesystem::resize_file(held, 256 * 1024 * 1024);
  chooseFromHostMenu("H-frozen", QStringLiteral("SFTP"));
  ASSERT_TRUE(waitFor([&] { return shownTab() != nullptr; }, 5000));
  ASSERT_TRUE(trustNextSheet());
  SFTPTab* tab = shownTab();
  const QUuid id = tab->id();
  ASSERT_TRUE(waitFor([&] { return attached(tab->right()); }, 20000));
  ASSERT_TRUE(waitFor([&] { return paneListed(tab->left(), "held.bin"); }, 20000));
  freshRemoteFolder(tab->right(), "held-run-" + std::to_string(::getpid()));
  using corvanthel::file_tab::Side;
  auto& queue = shownView()->queue();
  auto job = [&](std::size_t index) {
    queue.refresh();
    return queue.jobs().size() > index ? std::optional(queue.jobs()[index]) : std::nullopt;
  };
  auto state = [&](std::size_t index) {
    const auto found = job(index);
    return found ? found->state : TransferState::queued;
  };
  auto drag = [&](const std::string& path) {
    dragRow(paneView(Side::left), path, paneView(Side::right));
  };

  drag(home() + "/arrives.txt");
  ASSERT_TRUE(waitFor([&] { return state(0) == TransferState::completed; }, 30000));
  std::filesystem::remove(home() + "/deleted.txt");  // the pane still lists it
  drag(home() + "/deleted.txt");
  ASSERT_TRUE(waitFor([&] { return state(1) == TransferState::failed; }, 30000));
  drag(paused);
  ASSERT_TRUE(waitFor([&] { return job(2) && job(2)->transferred > 0; }, 60000));
  frozen_.freeze();
  ASSERT_EQ(state(2), TransferState::running);
  queue.pause(job(2)->id);
  drag(held);
  ASSERT_TRUE(waitFor([&] { return job(3).has_value(); }, 20000));
  frozen_.thaw();
  ASSERT_TRUE(waitFor([&] { return state(2) == TransferState::paused; }, 30000));
  frozen_.freeze();
  ASSERT_TRUE(waitFor([&] { return state(3) == TransferState::running; }, 30000));
  QTest::qWait(500);
  EXPECT_EQ(state(3), TransferState::running);
  EXPECT_EQ(tab->pendingTransfers(), 1) << "a paused job is not in progress";
  shownView()->bottomTabButton(SFTPTabView::BottomTab::transfers)->click();
  bothThemes("file-tab-queue-states");

  auto question = [&]() -> QMessageBox* {
    return waitFor([&] { return main()->closeQuestion() && main()->closeQuestion()->isVisible(); },
                   5000)
               ? main()->closeQuestion()
               : nullptr;
  };
  QWidget* chip = main()->strip()->chipWidget(corvanthel::tabs::StripRef::sftp(id));
  ASSERT_NE(chip, nullptr);
  auto* closeGlyph = chip->findChild<QToolButton*>();
  ASSERT_NE(closeGlyph, nullptr);
  QTest::mouseClick(closeGlyph, Qt::LeftButton);
  QMessageBox* asked = question();
  ASSERT_NE(asked, nullptr) << "closing a tab with a transfer to do asks";
  EXPECT_EQ(asked->windowTitle(), "Cancel transfers?");
  EXPECT_EQ(asked->text(),
            "This SFTP tab has 1 transfer in progress. Closing it will disconnect and cancel "
            "them.");
  ASSERT_NE(asked->defaultButton(), nullptr);
  EXPECT_EQ(asked->defaultButton()->text(), "Keep Open");
  screenshot("file-tab-close-question");
  QTest::keyClick(asked, Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return main()->closeQuestion() == nullptr; }, 5000));
  EXPECT_EQ(main()->model().fileTabs().find(id), tab) << "Return keeps the tab";
  EXPECT_EQ(shownTab(), tab);
  EXPECT_EQ(state(3), TransferState::running) << "with its copy";

  // What the File menu's Close Tab does while the tab shows.
  ASSERT_TRUE(corvanthel::main_window::closeShownTab(main()->model()));
  asked = question();
  ASSERT_NE(asked, nullptr);
  QAbstractButton* closeTab = nullptr;
  for (QAbstractButton* button : asked->buttons())
    if (button->text() == "Close Tab") closeTab = button;
  ASSERT_NE(closeTab, nullptr);
  closeTab->click();
  ASSERT_TRUE(waitFor([&] { return main()->model().fileTabs().find(id) == nullptr; }, 5000));
  EXPECT_EQ(main()->fileTabView(id), nullptr);
  EXPECT_NE(corvanthel::main_window::shownTab(main()->model()),
            std::optional(corvanthel::tabs::StripRef::sftp(id)))
      << "no file tab shows any more";
}

// The pane operations through the real window, with keys and the function row: in a tab
// with a local and an SFTP pane, a folder and a file are made, the file renamed, copied
// across, deleted here, moved back, its mode changed, and both deleted; the disk and the
// server are checked after each step. Then the chooser of a pane without a connection
// connects it to a saved FTPS host.
TEST_F(FileTabEndToEndTest, PaneOperationsByKeysAndTheFunctionRow) {
  using corvanthel::file_tab::Side;
  chooseFromHostMenu("H-sftp", QStringLiteral("SFTP"));
  ASSERT_TRUE(waitFor([&] { return shownTab() != nullptr; }, 5000));
  ASSERT_TRUE(trustNextSheet());
  SFTPTab* tab = shownTab();
  SFTPTabView* view = shownView();
  ASSERT_TRUE(waitFor([&] { return attached(tab->right()); }, 20000));
  ASSERT_TRUE(waitFor([&] { return attached(tab->left()); }, 20000));
  const std::string remote = freshRemoteFolder(tab->right(), "ops-run-" + std::to_string(::getpid()));
  auto server = tab->right().provider();
  auto onServer = [&](const std::string& name) {
    return offThread([&] {
      auto there = server->exists(corvanthel::file_transfer::joinPath(remote, name));
      return there && *there;
    });
  };
  const std::string local = home() + "/ops";
  std::filesystem::create_directories(local);
  bool moved = false;
  tab->left().navigate(local, [&](bool) { moved = true; });
  ASSERT_TRUE(waitFor([&] { return moved && tab->left().path() == local; }, 20000));
  auto list = [&](Side side) { return paneView(side)->listing(); };
  auto press = [&](Side side, int key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(list(side), static_cast<Qt::Key>(key), modifiers);
  };
  auto cursorOn = [&](Side side, const std::string& path) {
    auto& pane = tab->pane(side);
    EXPECT_TRUE(waitFor([&] {
      return std::any_of(pane.visibleEntries().begin(), pane.visibleEntries().end(),
                         [&](const auto& e) { return e.path == path; });
    }, 20000)) << path;
    tab->setActiveSide(side);
    tab->bumpFocus();
    pane.placeCursor(path);
    QTest::qWait(100);
  };
  auto nameSheet = [&](const QString& name) {
    auto* column = view->column(Side::left);
    ASSERT_TRUE(waitFor([&] { return column->sheet() != nullptr && column->sheet()->isVisible(); }, 5000));
    auto* field = column->sheet()->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, name);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return column->sheet() == nullptr; }, 5000));
  };
  auto chip = [&](corvanthel::file_pane::PaneAction action) {
    auto* button = view->functionRow()->chip(action);
    EXPECT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
  };
  auto confirmDestructive = [&](Side side) {
    auto* column = view->column(side);
    ASSERT_TRUE(waitFor([&] { return column->questionView() != nullptr; }, 5000));
    QWidget* question = column->questionView();
    QTest::keyClick(question, Qt::Key_Right);  // Cancel is the default
    QTest::keyClick(question, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return column->questionView() == nullptr; }, 5000));
  };

  // A new folder by Ctrl+Shift+N.
  tab->setActiveSide(Side::left);
  tab->bumpFocus();
  QTest::qWait(100);
  press(Side::left, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_NO_FATAL_FAILURE(nameSheet(QStringLiteral("made")));
  ASSERT_TRUE(waitFor([&] { return std::filesystem::is_directory(local + "/made"); }, 20000));

  // A new file from the pane's menu.
  QMenu* menu = paneView(Side::left)->openContextMenu(std::nullopt, list(Side::left)->mapToGlobal(QPoint(40, 200)));
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }, 5000));
  for (QAction* action : menu->actions())
    if (action->text() == QStringLiteral("New File")) menu->setActiveAction(action);
  QTest::keyClick(menu, Qt::Key_Return);
  ASSERT_NO_FATAL_FAILURE(nameSheet(QStringLiteral("notes.txt")));
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(local + "/notes.txt"); }, 20000));
  EXPECT_EQ(std::filesystem::file_size(local + "/notes.txt"), 0u);
  writeAll(local + "/notes.txt", "written by hand");

  // Renamed with Return on the file.
  cursorOn(Side::left, local + "/notes.txt");
  press(Side::left, Qt::Key_Return);
  auto* field = paneView(Side::left)->renameField();
  ASSERT_NE(field, nullptr);
  field->selectAll();
  QTest::keyClicks(field, QStringLiteral("todo.txt"));
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(local + "/todo.txt"); }, 20000));
  EXPECT_FALSE(std::filesystem::exists(local + "/notes.txt"));

  // Copied across by Ctrl+D.
  cursorOn(Side::left, local + "/todo.txt");
  press(Side::left, Qt::Key_D, Qt::ControlModifier);
  ASSERT_TRUE(waitFor([&] { return onServer("todo.txt"); }, 30000));
  EXPECT_EQ(readAllFrom(*server, corvanthel::file_transfer::joinPath(remote, "todo.txt")), "written by hand");

  // Deleted here by Ctrl+Backspace, confirmed.
  cursorOn(Side::left, local + "/todo.txt");
  press(Side::left, Qt::Key_Backspace, Qt::ControlModifier);
  ASSERT_NO_FATAL_FAILURE(confirmDestructive(Side::left));
  ASSERT_TRUE(waitFor([&] { return !std::filesystem::exists(local + "/todo.txt"); }, 20000));

  // Moved back with the function row's Move.
  ASSERT_TRUE(waitFor([&] { return paneListed(tab->right(), "todo.txt"); }, 20000));
  cursorOn(Side::right, corvanthel::file_transfer::joinPath(remote, "todo.txt"));
  chip(corvanthel::file_pane::PaneAction::move);
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(local + "/todo.txt") && !onServer("todo.txt"); }, 30000));
  EXPECT_EQ(readFile(local + "/todo.txt"), "written by hand");

  // Its mode changed in the permission sheet.
  cursorOn(Side::left, local + "/todo.txt");
  QMenu* entryMenu = paneView(Side::left)->openContextMenu(local + "/todo.txt",
                                                           list(Side::left)->mapToGlobal(QPoint(40, 40)));
  ASSERT_NE(entryMenu, nullptr);
  ASSERT_TRUE(waitFor([&] { return entryMenu->isVisible(); }, 5000));
  for (QAction* action : entryMenu->actions())
    if (action->text() == QStringLiteral("Permissions\u2026")) entryMenu->setActiveAction(action);
  QTest::keyClick(entryMenu, Qt::Key_Return);
  auto* column = view->column(Side::left);
  ASSERT_TRUE(waitFor([&] { return column->sheet() != nullptr && column->sheet()->isVisible(); }, 5000));
  auto* octal = column->sheet()->findChild<QLineEdit*>();
  octal->selectAll();
  QTest::keyClicks(octal, QStringLiteral("600"));
  QTest::keyClick(octal, Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] {
    return (std::filesystem::status(local + "/todo.txt").permissions() & std::filesystem::perms::all) ==
           (std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }, 20000));
  // The console's line follows the change on disk: it is waited for, not read at once.
  EXPECT_TRUE(waitForConsoleLine(*tab, [](const QString& text) {
    return text == "Set permissions 600 on todo.txt";
  }));

  // Both deleted with the function row's Delete All.
  ASSERT_TRUE(waitFor([&] { return paneListed(tab->left(), "made") && paneListed(tab->left(), "todo.txt"); }, 20000));
  tab->setActiveSide(Side::left);
  tab->left().clickSelect(local + "/made");
  tab->left().extendSelection(local + "/todo.txt");
  ASSERT_TRUE(waitFor([&] {
    return view->functionRow()->chip(corvanthel::file_pane::PaneAction::remove)->state().title == "Delete All";
  }, 5000));
  bothThemes("file-ops-function-row");
  chip(corvanthel::file_pane::PaneAction::remove);
  ASSERT_NO_FATAL_FAILURE(confirmDestructive(Side::left));
  ASSERT_TRUE(waitFor([&] { return std::filesystem::is_empty(local); }, 20000));

  // The right pane back to its chooser by Reset, then onto the saved FTPS host.
  tab->setActiveSide(Side::right);
  tab->bumpFocus();
  chip(corvanthel::file_pane::PaneAction::reset);
  auto* chooser = view->column(Side::right)->chooser();
  ASSERT_TRUE(waitFor([&] { return chooser->isVisible(); }, 5000));
  QTest::mouseClick(chooser->remoteTile(), Qt::LeftButton);
  int ftps = -1;
  for (std::size_t i = 0; i < chooser->hosts().size(); ++i)
    if (chooser->hosts()[i].id == "H-ftps") ftps = static_cast<int>(i);
  ASSERT_GE(ftps, 0);
  ASSERT_TRUE(waitFor([&] { return chooser->hostRow(ftps) && chooser->hostRow(ftps)->isVisible(); }, 5000));
  bothThemes("file-ops-chooser-in-window");
  QTest::mouseClick(chooser->hostRow(ftps), Qt::LeftButton);
  ASSERT_TRUE(trustNextSheet());
  ASSERT_TRUE(waitFor([&] { return attached(tab->right()); }, 30000))
      << (tab->right().failedMessage() ? tab->right().failedMessage()->toStdString() : "");
  EXPECT_EQ(tab->right().provider()->label(), "ftps box");
  EXPECT_FALSE(chooser->isVisible());
}

// The cards: a server that never answers keeps the pane on its connecting card, one that
// refuses turns it into the failed card with the reason in the console.
TEST_F(FileTabEndToEndTest, ConnectingAndFailedCards) {
  doubleClickHost("H-silent");
  ASSERT_TRUE(waitFor([&] { return shownTab() != nullptr; }, 5000));
  SFTPTab* silent = shownTab();
  auto* column = shownView()->column(corvanthel::file_tab::Side::right);
  ASSERT_TRUE(waitFor([&] { return column->card()->isVisible(); }, 5000));
  EXPECT_EQ(column->cardText()->text(), "Connecting to silent box…");
  ASSERT_TRUE(waitFor([&] { return silent->left().provider() != nullptr; }, 10000));
  bothThemes("file-tab-connecting");

  doubleClickHost("H-gone");
  ASSERT_TRUE(waitFor([&] { return shownTab() != nullptr && shownTab() != silent; }, 5000));
  SFTPTab* gone = shownTab();
  column = shownView()->column(corvanthel::file_tab::Side::right);
  ASSERT_TRUE(waitFor([&] { return gone->right().failedMessage().has_value(); }, 20000));
  EXPECT_EQ(*gone->right().failedMessage(), "Couldn't connect to gone box.");
  EXPECT_TRUE(column->card()->isVisible());
  EXPECT_TRUE(column->retryButton()->isVisible());
  EXPECT_TRUE(waitForConsoleLine(*gone, [](const QString& text) {
    return text.startsWith(QStringLiteral("Connect failed: "));
  }));
  bothThemes("file-tab-failed");

  // Closing both tabs from their chips: the strip and the content area let go of them.
  for (SFTPTab* tab : {gone, silent}) {
    const QUuid id = tab->id();
    main()->model().closeFileTab(id);
    EXPECT_EQ(main()->model().fileTabs().find(id), nullptr);
    EXPECT_EQ(main()->fileTabView(id), nullptr);
  }
  EXPECT_TRUE(main()->showsEmptyDetail());
}

// Three files selected in the local pane with Ctrl-clicks and dragged from one of them
// onto the SFTP pane with the X server's pointer: all three arrive, byte for byte.
TEST_F(FileTabEndToEndTest, AThreeFileSelectionDraggedOntoSFTPArrivesWhole) {
  using corvanthel::file_tab::Side;
  chooseFromHostMenu("H-sftp", QStringLiteral("SFTP"));
  ASSERT_TRUE(waitFor([&] { return shownTab() != nullptr; }, 5000));
  ASSERT_TRUE(trustNextSheet());
  SFTPTab* tab = shownTab();
  ASSERT_TRUE(waitFor([&] { return attached(tab->right()) && attached(tab->left()); }, 20000));
  const std::string remote =
      freshRemoteFolder(tab->right(), "three-run-" + std::to_string(::getpid()));
  const std::string local = home() + "/three";
  std::filesystem::create_directories(local);
  const std::map<std::string, std::string> files{
      {"alpha.txt", "first\n"}, {"beta.bin", std::string(70'000, 'Z')}, {"gamma.txt", ""}};
  for (const auto& [name, bytes] : files) writeAll(local + "/" + name, bytes);
  writeAll(local + "/left-behind.txt", "not selected");
  bool moved = false;
  tab->left().navigate(local, [&](bool) { moved = true; });
  ASSERT_TRUE(waitFor([&] { return moved && paneListed(tab->left(), "gamma.txt"); }, 20000));

  auto* from = paneView(Side::left);
  QWidget* rows = from->listing()->viewport();
  auto rowCentre = [&](const std::string& name) {
    return from->listing()->visualRect(from->rows()->index(*from->rows()->rowOfPath(local + "/" + name))).center();
  };
  QTest::mouseClick(rows, Qt::LeftButton, {}, rowCentre("alpha.txt"));
  QTest::mouseClick(rows, Qt::LeftButton, Qt::ControlModifier, rowCentre("beta.bin"));
  QTest::mouseClick(rows, Qt::LeftButton, Qt::ControlModifier, rowCentre("gamma.txt"));
  ASSERT_EQ(tab->left().selection().size(), 3u);
  ASSERT_NO_FATAL_FAILURE(dragRow(from, local + "/beta.bin", paneView(Side::right)));

  auto server = tab->right().provider();
  ASSERT_TRUE(waitFor([&] {
    return paneListed(tab->right(), "alpha.txt") && paneListed(tab->right(), "beta.bin") &&
           paneListed(tab->right(), "gamma.txt");
  }, 30000)) << "all three arrive";
  for (const auto& [name, bytes] : files) {
    const auto there =
        offThread([&] { return readAllFrom(*server, corvanthel::file_transfer::joinPath(remote, name)); });
    EXPECT_EQ(there, bytes) << name;
  }
  EXPECT_FALSE(paneListed(tab->right(), "left-behind.txt"));
}

// Ctrl with the main keyboard's Return, pressed through the X server on a file of the SFTP
// pane, opens it for editing, as the function row's Edit chip says; it renames nothing.
TEST_F(FileTabEndToEndTest, CtrlEnterOnTheMainKeyboardOpensTheEditor) {
  using corvanthel::file_tab::Side;
  SFTPTab* tab = openSftpHost();
  ASSERT_NE(tab, nullptr);
  auto& pane = tab->right();
  const std::string folder = freshRemoteFolder(pane, "ctrl-enter-" + std::to_string(::getpid()));
  const std::string file = corvanthel::file_transfer::joinPath(folder, "notes.txt");
  auto provider = pane.provider();
  ASSERT_TRUE(offThread([&] { return provider->writeText(file, "hello\n").ok(); }));
  bool listed = false;
  pane.reload([&] { listed = true; });
  ASSERT_TRUE(waitFor([&] { return listed && paneListed(pane, "notes.txt"); }, 20000));
  EXPECT_EQ(shownView()->functionRow()->chip(corvanthel::file_pane::PaneAction::edit)->state().hint,
            "Ctrl+Enter");

  // The trust sheet took the window's activation with it; the keys need it back.
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  auto* view = paneView(Side::right);
  const auto row = view->rows()->rowOfPath(file);
  ASSERT_TRUE(row);
  QTest::mouseClick(view->listing()->viewport(), Qt::LeftButton, {},
                    view->listing()->visualRect(view->rows()->index(*row)).center());
  ASSERT_EQ(pane.cursorPath(), file);
  ASSERT_TRUE(waitFor([&] { return view->listing()->hasFocus(); }, 5000));
  // Clicks on the row under the cursor, with the X server's pointer, a pause apart and as
  // a double click: none of them starts a rename.
  const QPoint onRow = view->listing()->viewport()->mapToGlobal(
      view->listing()->visualRect(view->rows()->index(*row)).center());
  const std::string at = std::to_string(onRow.x()) + " " + std::to_string(onRow.y());
  ASSERT_EQ(testsupport::runCommand("xdotool mousemove " + at +
                                    " click 1 sleep 0.9 click 1 sleep 0.9 click 1 sleep 1")
                .status,
            0);
  QTest::qWait(300);
  EXPECT_FALSE(pane.renamingPath()) << "a click renamed";
  ASSERT_EQ(pane.cursorPath(), file);
  ASSERT_EQ(testsupport::runCommand("xdotool key ctrl+Return").status, 0);
  ASSERT_TRUE(waitFor(
      [&] { return main()->model().pane().kind == corvanthel::tabs::ContentPane::Kind::editor; },
      5000)) << "no editor; renaming: " << pane.renamingPath().value_or("nothing");
  EXPECT_FALSE(pane.renamingPath());
  corvanthel::editor::EditorTab* editor = main()->model().editorTabs().find(main()->model().pane().id);
  ASSERT_NE(editor, nullptr);
  EXPECT_FALSE(editor->readOnly());
  ASSERT_TRUE(waitFor([&] { return !editor->isLoading(); }, 20000));
  EXPECT_FALSE(editor->didFail());
}

// An FTP host whose password the server refuses: the tab carries the host's name, the
// failed card its text, the server's reason under it and the way to the console.
TEST_F(FileTabEndToEndTest, AFailedCardNamesTheHostAndLeadsToTheReason) {
  doubleClickHost("H-badpass");
  ASSERT_TRUE(waitFor([&] { return shownTab() != nullptr; }, 5000));
  SFTPTab* tab = shownTab();
  EXPECT_TRUE(waitFor([&] { return tab->label() == "ftp-badpass"; }, 5000))
      << "named while it connects, not " << tab->label().toStdString();
  ASSERT_TRUE(waitFor([&] { return tab->right().failedMessage().has_value(); }, 30000));
  EXPECT_EQ(*tab->right().failedMessage(), "Couldn't connect to ftp-badpass.");
  EXPECT_EQ(tab->label(), "ftp-badpass") << "and after it failed";
  EXPECT_TRUE(waitForConsoleLine(*tab, [](const QString& text) {
    return text.startsWith(QStringLiteral("Connect failed: ")) && text.contains(QStringLiteral("Login"));
  }));
  auto* column = shownView()->column(corvanthel::file_tab::Side::right);
  ASSERT_TRUE(column->card()->isVisible());
  QPushButton* why = column->card()->consoleButton();
  ASSERT_TRUE(why->isVisible());
  EXPECT_EQ(why->text(), "Show Console");
  ASSERT_TRUE(column->card()->reason()->isVisible()) << "the reason is on the card";
  EXPECT_TRUE(column->card()->reason()->text().contains(QStringLiteral("Login")))
      << column->card()->reason()->text().toStdString();
  EXPECT_FALSE(column->card()->reason()->text().startsWith(QStringLiteral("Connect failed")));
  const auto chips = main()->model().strip().chips();
  EXPECT_TRUE(std::any_of(chips.begin(), chips.end(), [](const auto& chip) {
    return chip.active && chip.title == QStringLiteral("ftp-badpass");
  })) << "the strip shows the host's name";
  window_->resize(1100, 700);
  QTest::qWait(300);
  bothThemes("file-tab-failed-login-1100x700");
  window_->resize(corvanthel::app::RootWindow::kMinimumWidth,
                  corvanthel::app::RootWindow::kMinimumHeight);
  QTest::qWait(300);
  bothThemes("file-tab-failed-login-minimum");
  QTest::mouseClick(why, Qt::LeftButton);
  EXPECT_EQ(shownView()->bottomTab(), SFTPTabView::BottomTab::console);
  EXPECT_TRUE(shownView()->consoleView()->isVisible());
  bothThemes("file-tab-failed-login-console");
}

// Edit from the pane's menu on a file of the SFTP host: the editor tab shows its text, a
// few typed characters and the save key write it to the server byte for byte (its CRLF
// endings and missing final newline kept), and Back to dir lists the folder again with
// the file selected.
TEST_F(FileTabEndToEndTest, ARemoteFileEditedFromThePaneIsSavedAndSelectedOnReturn) {
  SFTPTab* tab = openSftpHost();
  ASSERT_NE(tab, nullptr);
  auto& pane = tab->right();
  const std::string folder = freshRemoteFolder(pane, "edit-run-" + std::to_string(::getpid()));
  const std::string file = corvanthel::file_transfer::joinPath(folder, "motd.txt");
  auto provider = pane.provider();
  ASSERT_TRUE(offThread([&] {
    return provider->writeText(file, "first line\r\n\tsecond  \r\nlast").ok() &&
           provider->writeText(corvanthel::file_transfer::joinPath(folder, "other.txt"), "other\n").ok();
  }));
  bool listed = false;
  pane.reload([&] { listed = true; });
  ASSERT_TRUE(waitFor([&] { return listed && paneListed(pane, "motd.txt"); }, 20000));

  // The row clicked, then Edit from its menu, as a person does.
  auto* view = paneView(corvanthel::file_tab::Side::right);
  const auto row = view->rows()->rowOfPath(file);
  ASSERT_TRUE(row);
  const QRect rect = view->listing()->visualRect(view->rows()->index(*row));
  QTest::mouseClick(view->listing()->viewport(), Qt::LeftButton, {}, rect.center());
  QMenu* menu =
      view->openContextMenu(file, view->listing()->viewport()->mapToGlobal(rect.center()));
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }, 5000));
  QAction* edit = nullptr;
  for (QAction* action : menu->actions())
    if (action->text() == "Edit") edit = action;
  ASSERT_NE(edit, nullptr);
  menu->setActiveAction(edit);
  QTest::keyClick(menu, Qt::Key_Return);

  ASSERT_TRUE(waitFor(
      [&] { return main()->model().pane().kind == corvanthel::tabs::ContentPane::Kind::editor; },
      5000));
  const QUuid id = main()->model().pane().id;
  corvanthel::editor::EditorTab* editor = main()->model().editorTabs().find(id);
  ASSERT_NE(editor, nullptr);
  EXPECT_FALSE(editor->readOnly());
  EXPECT_EQ(editor->resumeHostId(), QStringLiteral("H-sftp"));
  ASSERT_TRUE(waitFor([&] { return !editor->isLoading(); }, 20000));
  ASSERT_FALSE(editor->didFail()) << editor->status().value_or(QString()).toStdString();
  auto* editorView = main()->editorPanes()->view(id);
  ASSERT_TRUE(editorView && editorView->isVisible());
  // The menu took the window's activation with it; the editor's keys need it back.
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  auto* text = editorView->editor();
  text->setFocus();
  QTest::keyClick(text, Qt::Key_Home, Qt::ControlModifier);
  QTest::keyClick(text, Qt::Key_End);
  QTest::keyClicks(text, QStringLiteral(" and more"));
  EXPECT_TRUE(editor->isDirty());
  screenshot("editor-remote-typed");
  QTest::keyClick(text, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(waitFor([&] { return editor->savedOnce() && !editor->isSaving(); }, 20000))
      << editor->status().value_or(QString()).toStdString();
  EXPECT_FALSE(editor->isDirty());
  const auto onServer = offThread([&] { return readAllFrom(*provider, file); });
  ASSERT_TRUE(onServer);
  EXPECT_EQ(*onServer, "first line and more\r\n\tsecond  \r\nlast");

  // Back to dir with its key: the file-manager tab again, the folder listed anew, the
  // file the one selected row under the cursor, this pane with the keyboard.
  tab->setActiveSide(corvanthel::file_tab::Side::left);
  pane.clickSelect(corvanthel::file_transfer::joinPath(folder, "other.txt"));
  QTest::keyClick(text, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(waitFor([&] { return shownTab() == tab; }, 5000));
  ASSERT_TRUE(waitFor([&] { return pane.cursorPath() == file; }, 20000));
  EXPECT_EQ(pane.selection(), corvanthel::file_pane::PathSet{file});
  EXPECT_EQ(tab->activeSide(), corvanthel::file_tab::Side::right);
  EXPECT_TRUE(waitFor([&] { return view->listing()->hasFocus(); }, 5000));
  screenshot("editor-back-to-dir");

  // Typed again, then the vault locks by itself: the text waits over the lock with its
  // connection, and the window after the unlock saves it to the server.
  main()->model().setPane(corvanthel::tabs::ContentPane::editor(id));
  ASSERT_TRUE(waitFor([&] { return text->isVisible(); }, 5000));
  QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(text, QStringLiteral(" kept"));
  ASSERT_TRUE(editor->isDirty());
  // The toolbar's Lock asks first; Cancel, the default, keeps the vault open.
  main()->toolbarAction(corvanthel::main_window::ToolbarAction::lock)->trigger();
  ASSERT_TRUE(waitFor([&] { return main()->leaveQuestionBox() != nullptr; }, 5000));
  ASSERT_TRUE(waitFor([&] { return main()->leaveQuestionBox()->isVisible(); }, 5000));
  bothThemes("editor-lock-question");
  main()->leaveQuestionBox()->defaultButton()->click();
  QTest::qWait(200);
  ASSERT_EQ(model_->phase(), corvanthel::shell::AppModel::Phase::unlocked);
  model_->lock();
  ASSERT_EQ(model_->phase(), corvanthel::shell::AppModel::Phase::locked);
  ASSERT_EQ(unlock(shelltest::kPassword), corvanthel::shell::AppModel::UnlockOutcome::opened);
  ASSERT_TRUE(waitFor([&] { return main() && main()->model().isLoaded(); }, 10000));
  editor = main()->model().editorTabs().find(id);
  ASSERT_NE(editor, nullptr) << "the unsaved editor came back";
  EXPECT_TRUE(editor->isDirty());
  bool saved = false;
  editor->save([&](bool ok) { saved = ok; });
  ASSERT_TRUE(waitFor([&] { return saved; }, 20000))
      << editor->status().value_or(QString()).toStdString();
  const auto kept = offThread([&] { return readAllFrom(*editor->provider(), file); });
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, "first line and more\r\n\tsecond  \r\nlast kept");
}

}  // namespace
