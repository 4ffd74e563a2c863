// The session coming back across a real restart, under Xvfb. A first run of the
// application object opens five tabs of four kinds against the sshd test server (two SSH
// terminals, a local shell, a file-manager tab whose right pane is on SFTP, a local
// editor), pins, drags and renames, and ends by the menu's quit or by SIGTERM. The
// application binary then starts over the same folders, is unlocked and its resume
// prompt accepted from the X server's keyboard, and ends by SIGTERM: the layout it saves
// at that quit holds the same tabs in the same order with the same names, pins and
// folder, and the server saw the SSH terminals and the pane log in again.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "corvanthel/app/CorvanthelApp.h"
#include "corvanthel/app/RootWindow.h"
#include "corvanthel/editor/EditorTab.h"
#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-tab/SFTPTab.h"
#include "corvanthel/forwarding/tests/ForwardingTestSupport.h"
#include "corvanthel/host-routing/HostKeyPromptBridge.h"
#include "corvanthel/main-window/FileTabs.h"
#include "corvanthel/main-window/LayoutCapture.h"
#include "corvanthel/main-window/MainWindow.h"
#include "corvanthel/main-window/TabStrip.h"
#include "corvanthel/shell/tests/ShellTestSupport.h"
#include "corvanthel/terminal/SessionsModel.h"
#include "corvanthel/terminal/TrustSheet.h"
#include "corvanthel/terminal/tests/TabTestSupport.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/ProviderPaths.h"
#include "platform/QuitSignals.h"
#include "vault-store/VaultDatabase.h"
#include "vault-store/tests/VaultTestSupport.h"

using namespace corvanthel::vault_core;

namespace {

using corvanthel::main_window::MainWindow;
using corvanthel::tabs::StripRef;
using corvanthel::terminal::testing::waitFor;

constexpr const char* kVault = "00000000-0000-4000-8000-000000000001";
constexpr const char* kLogin = "00000000-0000-4000-8000-000000000003";
constexpr const char* kWeb = "00000000-0000-4000-8000-000000000010";
constexpr const char* kDb = "00000000-0000-4000-8000-000000000011";

// The local ports of the TCP connections a process holds established to a local server
// port: its sockets, looked up in the kernel's tables.
std::set<int> connectionPorts(qint64 pid, int serverPort) {
  std::set<std::string> inodes;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unreadable;
    const std::string target = std::filesystem::read_symlink(entry.path(), unreadable).string();
    if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
  }
  std::set<int> ports;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const auto localColon = local.rfind(':');
      const auto remoteColon = remote.rfind(':');
      if (state != "01" || !inodes.contains(inode) || localColon == std::string::npos ||
          remoteColon == std::string::npos)
        continue;
      if (std::stoi(remote.substr(remoteColon + 1), nullptr, 16) == serverPort)
        ports.insert(std::stoi(local.substr(localColon + 1), nullptr, 16));
    }
  }
  return ports;
}

// The logins the test server accepted on the connections of one process. The server's
// log holds the logins of every test that uses it, and tests run side by side, so the
// lines are matched by the client's port.
int acceptedLoginsOf(qint64 pid) {
  const std::set<int> ports = connectionPorts(pid, testsupport::peerPort("sshd"));
  std::ifstream log(testsupport::peerDir("sshd") / "log");
  std::string line;
  int count = 0;
  while (std::getline(log, line)) {
    if (line.find("Accepted publickey") == std::string::npos) continue;
    for (const int port : ports)
      if (line.find(" port " + std::to_string(port) + " ") != std::string::npos) ++count;
  }
  return count;
}

// Runs a command of the X server's tools, for what only the keyboard reaches.
bool run(const QString& program, const QStringList& arguments, QString* output = nullptr) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(90000)) return false;
  if (output) *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  return process.exitCode() == 0;
}

void screenshot(const char* name) {
  const QByteArray dir = qgetenv("CORVANTHEL_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                 QString::fromUtf8(dir) + QLatin1Char('/') + QLatin1String(name)});
}

class LayoutEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under Xvfb (run-under-xvfb.sh)";
    binary_ = qEnvironmentVariable("CORVANTHEL_BINARY");
    ASSERT_FALSE(binary_.isEmpty()) << "CORVANTHEL_BINARY names the application binary";
    // The binary and the application object find the vault and the settings here.
    const auto root = dir_.path();
    env_ = {{"HOME", root / "home"},
            {"XDG_DATA_HOME", root / "data"},
            {"XDG_CONFIG_HOME", root / "config"},
            {"XDG_CACHE_HOME", root / "cache"}};
    for (const auto& [name, path] : env_) {
      std::filesystem::create_directories(path);
      qputenv(name.c_str(), QByteArray::fromStdString(path.string()));
    }
    std::filesystem::create_directories(root / "home/notes");
    std::ofstream(root / "home/notes/todo.txt") << "milk\n";
  }
  void TearDown() override {
    for (const auto& [name, path] : env_) qunsetenv(name.c_str());
  }

  std::filesystem::path support() const { return dir_.path() / "data/Corvanthel"; }
  std::string notes() const { return (dir_.path() / "home/notes").string(); }

  std::unique_ptr<corvanthel::app::CorvanthelApp> makeApp() {
    corvanthel::app::CorvanthelApp::Desktop desktop;
    desktop.supportDirectory = support();
    desktop.prefs = std::make_unique<corvanthel::platform::Preferences>(
        QString::fromStdString((dir_.path() / "config/Corvanthel/Corvanthel.ini").string()));
    desktop.keyring = std::make_shared<InMemoryMasterKeyStore>();
    desktop.biometrics = std::make_unique<corvanthel::platform::FakeBiometricAuthenticator>();
    desktop.backups = std::make_unique<shelltest::RecordingBackups>();
    desktop.kdfMemoryKiB = 8;
    return std::make_unique<corvanthel::app::CorvanthelApp>(std::move(desktop));
  }

  static MainWindow* mainWindow() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* root = qobject_cast<corvanthel::app::RootWindow*>(top)) {
        // The screen shown: a window left by a lock may linger until its deletion runs.
        if (auto* main = qobject_cast<MainWindow*>(root->centralWidget())) return main;
      }
    }
    return nullptr;
  }

  // Waits, answering every host-key question yes (they are remembered in the vault).
  static bool waitTrusting(corvanthel::app::CorvanthelApp& app, const std::function<bool()>& done) {
    return waitFor([&] {
      if (const auto pending = app.hostKeys().pending()) app.hostKeys().answer(pending->id, true);
      return done();
    }, 30000);
  }

  // The first run: a new vault, two SSH hosts, five tabs arranged by hand; the layout the
  // window holds at the end is returned, as its stored text would read.
  void firstRun(bool bySignal) {
    auto app = makeApp();
    app->start();
    bool created = false;
    app->model().createVault(shelltest::kPassword, false, [&](auto) { created = true; });
    ASSERT_TRUE(waitFor([&] { return created && mainWindow() && mainWindow()->model().isLoaded(); }));
    auto& db = *app->model().database();
    ASSERT_TRUE(db.repository<corvanthel::vault_store::VaultRecord>().insert(vaulttest::vaultRecord(kVault)));
    corvanthel::forwarding::testing::addKeyLogin(db, "sshd", "00000000-0000-4000-8000-000000000002",
                                                 kLogin);
    for (auto [id, label] : {std::pair{kWeb, "web-1"}, std::pair{kDb, "db-1"}}) {
      auto host = vaulttest::hostRecord(id, kVault);
      host.label = label;
      host.address = "127.0.0.1";
      host.port = testsupport::peerPort("sshd");
      host.identityId = kLogin;
      ASSERT_TRUE(db.repository<corvanthel::vault_store::HostRecord>().insert(host));
    }
    auto& window = mainWindow()->model();
    window.reload();
    ASSERT_TRUE(waitFor([&] { return window.lists().hosts.size() == 2; }));
    auto& sessions = *window.sessions();
    window.activate(kWeb);
    ASSERT_TRUE(waitTrusting(*app, [&] { return sessions.tabs().size() == 1 && sessions.tabs()[0]->isConnected(); }));
    window.activate(kDb);
    ASSERT_TRUE(waitTrusting(*app, [&] { return sessions.tabs().size() == 2 && sessions.tabs()[1]->isConnected(); }));
    window.openLocalTerminal();
    window.openFileTab(kWeb);
    auto& files = *window.fileTabs().tabs().front();
    ASSERT_TRUE(waitTrusting(*app, [&] { return files.right().provider() && !files.right().isLoading(); }));
    files.right().openFolder("/tmp");
    ASSERT_TRUE(waitFor([&] { return files.right().path() == "/tmp" && !files.right().isLoading(); }));
    const std::string note = (dir_.path() / "home/notes/todo.txt").string();
    window.openEditorTab(std::make_shared<corvanthel::file_transfer::LocalFileProvider>("/", false), note, false);
    // Pin the local shell, drag the editor onto the first SSH tab, rename the file tab.
    auto& strip = window.strip();
    strip.togglePin(StripRef::terminal(sessions.tabs()[2]->id()));
    const StripRef editor = StripRef::editor(window.editorTabs().tabs().front()->id());
    strip.beginDrag(editor);
    strip.dragEntered(StripRef::terminal(sessions.tabs()[0]->id()));
    strip.endDrag();
    strip.beginRename(StripRef::sftp(files.id()));
    strip.commitRename(QStringLiteral("deploy"));
    strip.select(StripRef::sftp(files.id()));
    expected_ = nlohmann::json::parse(corvanthel::shell::encodeSessionLayout(
        corvanthel::main_window::captureLayout(window, &sessions)));
    ASSERT_EQ(expected_["order"].size(), 5u);
    ASSERT_EQ(expected_["order"][0], "e:" + corvanthel::tabs::uuidText(editor.id).toStdString());
    screenshot("layout-first-run.png");

    // Quit less than half a second after the last change: only the quit's save has it.
    if (bySignal) {
      // As main() watches, with a bound past the end of this test program.
      corvanthel::platform::QuitSignals watcher(std::chrono::hours(1));
      QObject::connect(&watcher, &corvanthel::platform::QuitSignals::quitRequested, qApp, &QCoreApplication::quit,
                       Qt::QueuedConnection);
      QTimer::singleShot(0, [] { ::raise(SIGTERM); });
      QApplication::exec();
    } else {
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
      QApplication::exec();
    }
    app.reset();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(savedLayout(), expected_) << "saved at quit";
  }

  // The stored layout, read through a fresh unlock.
  nlohmann::json savedLayout() {
    auto app = makeApp();
    std::optional<corvanthel::shell::AppModel::UnlockOutcome> outcome;
    app->model().unlock(shelltest::kPassword, [&](auto o) { outcome = o; });
    EXPECT_TRUE(waitFor([&] { return outcome.has_value(); }));
    nlohmann::json layout;
    if (auto database = app->model().database()) {
      auto row = database->meta().get(corvanthel::main_window::kSessionLayoutKey);
      if (row && *row) layout = nlohmann::json::parse(**row);
    }
    app.reset();
    QThreadPool::globalInstance()->waitForDone();
    return layout;
  }

  // The binary over the same folders: unlocked and resumed from the keyboard, then ended
  // by SIGTERM once the tabs are back.
  void secondRun() {
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, path] : env_) env.insert(QString::fromStdString(name), QString::fromStdString(path.string()));
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(binary_, {});
    ASSERT_TRUE(app.waitForStarted());
    const QString pid = QString::number(app.processId());
    QString windowId;
    ASSERT_TRUE(run(QStringLiteral("timeout"),
                    {QStringLiteral("60"), QStringLiteral("xdotool"), QStringLiteral("search"),
                     QStringLiteral("--sync"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), pid},
                    &windowId))
        << "the window never showed";
    windowId = windowId.section(QLatin1Char('\n'), 0, 0);
    QTest::qWait(1500);
    run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowId});
    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                               QStringLiteral("30"), QString::fromUtf8(shelltest::kPassword)}));
    screenshot("layout-second-run-unlock.png");
    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}));
    // The prompt comes once the vault is open and its lists are read.
    QString promptId;
    ASSERT_TRUE(run(QStringLiteral("timeout"),
                    {QStringLiteral("60"), QStringLiteral("xdotool"), QStringLiteral("search"),
                     QStringLiteral("--sync"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), pid,
                     QStringLiteral("--name"), QStringLiteral("Pick up where you left off")},
                    &promptId))
        << "the resume prompt never showed";
    QTest::qWait(500);
    screenshot("layout-second-run-prompt.png");
    // Its default button takes Return (the prompt has the keyboard as it opens).
    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}));
    // Three logins of its own: the two terminals and the pane.
    // A sanitized binary on a busy machine takes its time.
    EXPECT_TRUE(waitFor([&] { return acceptedLoginsOf(app.processId()) >= 3; }, 90000))
        << acceptedLoginsOf(app.processId()) << " logins";
    QTest::qWait(2000);
    screenshot("layout-second-run-resumed.png");
    ::kill(app.processId(), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(15000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
  }

  // Identifiers, titles, names, pins, order and the pane's folder; the restored SSH
  // terminals come after the local shell among the terminals, so those are compared as
  // a set.
  static nlohmann::json comparable(nlohmann::json layout) {
    auto& terminals = layout["terminals"];
    std::sort(terminals.begin(), terminals.end(),
              [](const auto& a, const auto& b) { return a["id"] < b["id"]; });
    return layout;
  }

  // A run of the application object over the same folders: a new vault the first time,
  // else an unlock of the one there. Ends with the window's lists read.
  std::unique_ptr<corvanthel::app::CorvanthelApp> startApp(bool first) {
    auto app = makeApp();
    app->start();
    bool opened = false;
    if (first) {
      app->model().createVault(shelltest::kPassword, false, [&](auto) { opened = true; });
    } else {
      app->model().unlock(shelltest::kPassword, [&](auto) { opened = true; });
    }
    EXPECT_TRUE(waitFor([&] { return opened && mainWindow() && mainWindow()->model().isLoaded(); }));
    return app;
  }

  // Quits through the event loop, as the menu does, and lets the application go.
  static void quit(std::unique_ptr<corvanthel::app::CorvanthelApp>& app) {
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QApplication::exec();
    app.reset();
    QThreadPool::globalInstance()->waitForDone();
  }

  // A pane that has opened its first folder: the memory key is chosen as the first
  // listing starts.
  static bool settled(const corvanthel::file_pane::PaneModel& pane) {
    return pane.provider() && pane.memoryKey() && !pane.isLoading();
  }

  // A new file-manager tab whose right pane opens the saved host; returns that pane once
  // it shows a folder.
  corvanthel::file_pane::PaneModel* openHostPane(corvanthel::app::CorvanthelApp& app, const char* hostId) {
    auto& window = mainWindow()->model();
    window.openFileTab(hostId);
    auto* pane = &window.fileTabs().tabs().back()->right();
    const bool shown = waitTrusting(app, [&] { return settled(*pane); });
    EXPECT_TRUE(shown) << "the host's pane never showed a folder";
    return shown ? pane : nullptr;
  }

  testsupport::TempDir dir_;
  std::vector<std::pair<std::string, std::filesystem::path>> env_;
  QString binary_;
  nlohmann::json expected_;
  std::unique_ptr<corvanthel::app::CorvanthelApp> app_;
};

TEST_F(LayoutEndToEndTest, FiveTabsComeBackAfterQuittingAndStartingTheBinaryAgain) {
  ASSERT_NO_FATAL_FAILURE(firstRun(false));
  ASSERT_NO_FATAL_FAILURE(secondRun());
  EXPECT_EQ(comparable(savedLayout()), comparable(expected_));
}

TEST_F(LayoutEndToEndTest, FiveTabsComeBackAfterSIGTERMAndStartingTheBinaryAgain) {
  ASSERT_NO_FATAL_FAILURE(firstRun(true));
  ASSERT_NO_FATAL_FAILURE(secondRun());
  EXPECT_EQ(comparable(savedLayout()), comparable(expected_));
}

// A pane on a saved host remembers its folder and its sort across a quit and a new start
// of the application, and across a lock: the host opened again in a pane shows them.
TEST_F(LayoutEndToEndTest, AHostsPaneOpensAgainAtItsFolderAndSortAfterARestartAndALock) {
  using SortKey = corvanthel::file_pane::SortKey;
  std::string folder;
  {
    auto app = startApp(true);
    ASSERT_TRUE(mainWindow());
    auto& db = *app->model().database();
    ASSERT_TRUE(db.repository<corvanthel::vault_store::VaultRecord>().insert(vaulttest::vaultRecord(kVault)));
    corvanthel::forwarding::testing::addKeyLogin(db, "sshd", "00000000-0000-4000-8000-000000000002",
                                                 kLogin);
    auto host = vaulttest::hostRecord(kWeb, kVault);
    host.label = "web-1";
    host.address = "127.0.0.1";
    host.port = testsupport::peerPort("sshd");
    host.identityId = kLogin;
    ASSERT_TRUE(db.repository<corvanthel::vault_store::HostRecord>().insert(host));
    mainWindow()->model().reload();
    ASSERT_TRUE(waitFor([&] { return mainWindow()->model().lists().hosts.size() == 1; }));
    auto* pane = openHostPane(*app, kWeb);
    ASSERT_NE(pane, nullptr);
    folder = corvanthel::file_transfer::joinPath(pane->path(), "memory-" + std::to_string(::getpid()));
    auto provider = pane->provider();
    ASSERT_TRUE(provider->createDirectory(folder).ok()) << folder;
    pane->openFolder(folder);
    ASSERT_TRUE(waitFor([&] { return pane->path() == folder && !pane->isLoading(); }));
    pane->sortBy(SortKey::size);
    pane->sortBy(SortKey::size);  // the second click: descending
    ASSERT_EQ(pane->sortKey(), SortKey::size);
    ASSERT_FALSE(pane->sortAscending());
    // The local side remembers its own folder and sort.
    auto& local = mainWindow()->model().fileTabs().tabs().back()->left();
    ASSERT_TRUE(waitFor([&] { return settled(local); }));
    local.openFolder(notes());
    ASSERT_TRUE(waitFor([&] { return local.path() == notes() && !local.isLoading(); }));
    local.sortBy(SortKey::modified);
    screenshot("pane-memory-first-run.png");
    // Within the half second: only the save at quit has it.
    quit(app);
  }
  auto expectRemembered = [&](const char* when) {
    auto* pane = openHostPane(*app_, kWeb);
    ASSERT_NE(pane, nullptr) << when;
    EXPECT_EQ(pane->path(), folder) << when;
    EXPECT_EQ(pane->sortKey(), SortKey::size) << when;
    EXPECT_FALSE(pane->sortAscending()) << when;
    auto& local = mainWindow()->model().fileTabs().tabs().back()->left();
    EXPECT_TRUE(waitFor([&] { return settled(local); })) << when;
    EXPECT_EQ(local.path(), notes()) << when;
    EXPECT_EQ(local.sortKey(), SortKey::modified) << when;
  };
  app_ = startApp(false);
  ASSERT_TRUE(mainWindow());
  mainWindow()->model().dismissResumePrompt();
  ASSERT_NO_FATAL_FAILURE(expectRemembered("after a restart"));
  screenshot("pane-memory-after-restart.png");
  // Sorted by name again, then locked at once: the lock's save has it.
  auto* pane = &mainWindow()->model().fileTabs().tabs().back()->right();
  pane->sortBy(SortKey::name);
  pane->sortBy(SortKey::size);
  pane->sortBy(SortKey::size);
  QPointer<MainWindow> before = mainWindow();
  app_->model().lock();
  ASSERT_EQ(app_->model().phase(), corvanthel::shell::AppModel::Phase::locked);
  std::optional<corvanthel::shell::AppModel::UnlockOutcome> outcome;
  app_->model().unlock(shelltest::kPassword, [&](auto o) { outcome = o; });
  ASSERT_TRUE(waitFor([&] {
    return outcome && mainWindow() && mainWindow() != before && mainWindow()->model().isLoaded();
  })) << "the window of the new unlock never showed";
  ASSERT_NO_FATAL_FAILURE(expectRemembered("after a lock"));
  screenshot("pane-memory-after-lock.png");
  quit(app_);
}

// The resume prompt and, once resumed, the notice of what a damaged file left out, as a
// person sees them in a dark and a light theme.
class ResumePromptScreens : public shelltest::ModelFixture {
 protected:
  void showWindow() {
    window_ = std::make_unique<corvanthel::app::RootWindow>(*model_, theme_, [this]() -> QWidget* {
      corvanthel::main_window::MainWindowServices services{
          *model_, theme_, prefs_, sessions_, hostKeys_, {}, &paneMemory_, &trustSheets_};
      return new MainWindow(std::move(services), model_->database());
    });
    ASSERT_NO_FATAL_FAILURE(shelltest::showActive(*window_, {1100, 700}));
  }
  ~ResumePromptScreens() override {
    window_.reset();
    while (!sessions_.tabs().empty()) sessions_.close(sessions_.tabs().front()->id());
    pool_.waitForDone();
  }

  QThreadPool pool_;
  corvanthel::host_routing::HostKeyPromptBridge hostKeys_;
  corvanthel::terminal::SessionsModel sessions_{{theme_, prefs_, pool_}};
  corvanthel::terminal::TrustSheetPresenter trustSheets_{hostKeys_, theme_};
  std::unique_ptr<corvanthel::app::RootWindow> window_;
};

TEST_F(ResumePromptScreens, ThePromptAndTheNoticeOfWhatWasLeftOut) {
  ASSERT_EQ(create(), std::nullopt);
  const std::string a = "A0000000-0000-4000-8000-000000000001";
  const std::string b = "B0000000-0000-4000-8000-000000000002";
  const std::string gone = "00000000-0000-4000-8000-0000000000ff";
  // Two local shells, a terminal of a deleted host, one of a kind this version does not
  // know, the key manager.
  const std::string layout =
      R"({"order":["t:)" + a + R"(","t:)" + b + R"(","m:keys"],"pinned":["m:keys"],"terminals":[)"
      R"({"id":")" + a + R"(","title":"Local","kind":{"localShell":{}}},)"
      R"({"id":")" + b + R"(","title":"build","kind":{"localShell":{}}},)"
      R"({"id":"C0000000-0000-4000-8000-000000000003","title":"web-1","kind":{"ssh":{"hostId":")" + gone + R"("}}},)"
      R"({"id":"D0000000-0000-4000-8000-000000000004","title":"serial","kind":{"serial":{}}}],)"
      R"("sftps":[],"editors":[],"managers":[{"kind":"keys"}]})";
  ASSERT_TRUE(model_->database()->meta().set(corvanthel::main_window::kSessionLayoutKey, layout));
  model_->lock();
  makeModel();  // the next start
  ASSERT_EQ(unlock(shelltest::kPassword), corvanthel::shell::AppModel::UnlockOutcome::opened);
  ASSERT_NO_FATAL_FAILURE(showWindow());
  MainWindow* main = window_->findChild<MainWindow*>();
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(waitFor([&] { return main->resumePrompt() && main->resumePrompt()->isVisible(); }));
  EXPECT_EQ(main->resumePrompt()->informativeText().toStdString(),
            "Your last session had 4 tabs (3 terminals, 1 panel). Resume it, or start with a "
            "clean slate.");
  const auto first = theme_.current();
  for (const auto theme : {corvanthel::shell::ThemeID::midnight, corvanthel::shell::ThemeID::daylight}) {
    theme_.setCurrent(theme);
    QTest::qWait(300);
    screenshot(theme == corvanthel::shell::ThemeID::midnight ? "resume-prompt-dark.png"
                                                             : "resume-prompt-light.png");
  }
  QAbstractButton* resume = nullptr;
  for (auto* button : main->resumePrompt()->buttons())
    if (button->text() == "Resume session") resume = button;
  ASSERT_NE(resume, nullptr);
  resume->click();
  ASSERT_TRUE(waitFor([&] { return !main->resumePrompt() && sessions_.tabs().size() == 2; }));
  const QString notice = window_->noticeLabel()->text();
  EXPECT_TRUE(notice.contains(QStringLiteral("terminal tab could not be read"))) << notice.toStdString();
  EXPECT_TRUE(notice.contains(QStringLiteral("\u201cweb-1\u201d was not reopened"))) << notice.toStdString();
  EXPECT_TRUE(window_->noticeLabel()->isVisible());
  for (const auto theme : {corvanthel::shell::ThemeID::midnight, corvanthel::shell::ThemeID::daylight}) {
    theme_.setCurrent(theme);
    QTest::qWait(300);
    screenshot(theme == corvanthel::shell::ThemeID::midnight ? "resume-notice-dark.png"
                                                             : "resume-notice-light.png");
  }
  theme_.setCurrent(first);
}

}  // namespace
