/*
 * Builds an unlocked application inside the benchmark's own process and drives it without a user.
 * The App constructor creates a vault, stores one host with its login, and shows the root window,
 * whose factory makes the main window. Everything then advances on the calling thread:
 * activateHost starts a tab and waitFor runs the event loop until the expected state is seen. The
 * first connection also needs trustPendingKey before its shell can answer. All objects sit in
 * State and depend on each other, so both setup and teardown follow a fixed order.
 */
#include "Corvanthel/bench/WindowBench.h"

#include <QElapsedTimer>
#include <QThreadPool>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Corvanthel/main-window/MainWindow.h"
#include "Corvanthel/shell/AppModel.h"
#include "Corvanthel/shell/AppPreferences.h"
#include "Corvanthel/shell/PaneMemoryStore.h"
#include "Corvanthel/shell/RootWindow.h"
#include "Corvanthel/shell/ThemeManager.h"
#include "Corvanthel/terminal/HostKeyPromptBridge.h"
#include "Corvanthel/terminal/SessionsModel.h"
#include "Corvanthel/widgets/IconTable.h"
#include "VaultCore/InMemoryMasterKeyStore.h"
#include "base/Uuid.h"
#include "platform/Preferences.h"
#include "terminal-view/TerminalView.h"
#include "vault-store/VaultDatabase.h"

namespace windowbench {

namespace fs = std::filesystem;

// The condition is tested first, so one that already holds returns without running any events. The
// loop polls without sleeping and notices a change quickly. Time is checked only between passes,
// so a slow event handler can overrun `ms`.
void waitFor(const std::function<bool()>& done, int ms, const std::string& what) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) throw std::runtime_error("timed out waiting for " + what);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

// Builds the whole text anew on each call; inside waitFor that happens on every pass.
std::string viewText(corvanthel::sessions::TerminalTab& tab) {
  const auto& core = tab.view()->core();
  std::string out;
  for (std::size_t i = 0; i < core.scrollback().size(); ++i) out += core.historyText(i) + "\n";
  for (int row = 0; row < core.rows(); ++row) out += core.screenText(row) + "\n";
  return out;
}

namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string fileText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string now() { return "2026-01-01T00:00:00.000Z"; }

}  // namespace

// Members are declared in order of dependency: the theme uses the preferences, the model points to
// preferences and pane memory, and the sessions refer to theme, preferences and pool. Destruction
// runs in reverse, so keep a new member below whatever it uses.
struct App::State {
  fs::path dir;
  std::unique_ptr<platform::Preferences> prefs;
  std::unique_ptr<shell::ThemeManager> theme;
  shell::PaneMemoryStore paneMemory;
  std::unique_ptr<shell::AppModel> model;
  QThreadPool pool;
  corvanthel::sessions::HostKeyPromptBridge hostKeys;
  std::unique_ptr<corvanthel::sessions::SessionsModel> sessions;
  std::unique_ptr<shell::RootWindow> root;
};

App::App(const benchsupport::Peer& server, const std::string& initialCommands)
    : state_(std::make_unique<State>()) {
  auto& s = *state_;
  // mkdtemp writes the chosen name into this array, so it must be writable.
  char pattern[] = "/tmp/corvanthel-window-bench-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
  s.dir = pattern;
  s.prefs = std::make_unique<platform::Preferences>(
      QString::fromStdString((s.dir / "prefs.conf").string()));
  // The font the reference terminal is given too.
  s.prefs->setText(shell::prefkeys::terminalFontName, QStringLiteral("DejaVu Sans Mono"));
  s.theme = std::make_unique<shell::ThemeManager>(*s.prefs);
  shell::AppModel::Dependencies deps;
  deps.supportDirectory = s.dir / "Corvanthel";
  deps.prefs = s.prefs.get();
  deps.keyring = std::make_shared<InMemoryMasterKeyStore>();
  deps.paneMemory = &s.paneMemory;
  deps.kdfMemoryKiB = 8;
  s.model = std::make_unique<shell::AppModel>(std::move(deps));
  bool created = false;
  // The callback marks any reply as done, even a failure; the phase check below tells whether the
  // vault really opened.
  s.model->createVault(QStringLiteral("bench master password"), false,
                       [&](std::optional<QString>) { created = true; });
  waitFor([&] { return created; }, 30000, "the vault");
  if (s.model->phase() != shell::AppModel::Phase::unlocked)
    throw std::runtime_error("vault not open");

  auto& db = *s.model->database();
  vaultstore::VaultRecord vault{"V1", "Bench", VaultColor::purple, 0, now(), now()};
  vaultstore::KeyRecord key{};
  key.id = "K1";
  key.name = "bench key";
  key.type = KeyType::ed25519;
  key.privatePem = fileText(server.dir() / "client_key");
  key.publicLine = fileText(server.dir() / "client_key.pub");
  key.passphrasePolicy = PassphrasePolicy::none;
  vaultstore::IdentityRecord identity{};
  identity.id = "I1";
  identity.label = "bench login";
  identity.username = server.value("user");
  identity.authMethod = AuthMethod::key;
  identity.keyId = "K1";
  vaultstore::HostRecord host{};
  host.id = "H1";
  host.vaultId = "V1";
  host.label = "bench";
  host.connType = ConnType::ssh;
  host.address = "127.0.0.1";
  host.port = std::stoi(server.value("port"));
  host.identityId = "I1";
  host.initialCommands = initialCommands;
  host.config = "{}";
  // Records go in before those that name them: host H1 refers to vault V1 and identity I1, which
  // refers to key K1. The first failed insert skips the rest.
  if (!db.repository<vaultstore::VaultRecord>().insert(vault) ||
      !db.repository<vaultstore::KeyRecord>().insert(key) ||
      !db.repository<vaultstore::IdentityRecord>().insert(identity) ||
      !db.repository<vaultstore::HostRecord>().insert(host)) {
    throw std::runtime_error("could not fill the vault");
  }

  widgets::useBundledIconTheme();
  s.sessions = std::make_unique<corvanthel::sessions::SessionsModel>(
      corvanthel::sessions::TabServices{*s.theme, *s.prefs, s.pool});
  // The factory reaches the services through `this` when the root window calls it, so sessions
  // must already exist here.
  s.root = std::make_unique<shell::RootWindow>(*s.model, *s.theme, [this]() -> QWidget* {
    auto& st = *state_;
    mainwindow::MainWindowServices services{*st.model,   *st.theme, *st.prefs,     *st.sessions,
                                            st.hostKeys, {},        &st.paneMemory};
    return new mainwindow::MainWindow(std::move(services), st.model->database());
  });
  s.root->resize(1100, 700);
  s.root->show();
  waitFor([&] { return window().model().isLoaded(); }, 10000, "the vault lists");
}

// The window goes before the sessions it refers to, and the pool is drained before the model goes.
// The folder is removed last, and a failure there is ignored so that the destructor does not
// throw.
App::~App() {
  closeAllTabs();
  state_->root.reset();
  state_->sessions.reset();
  state_->pool.waitForDone();
  state_->model.reset();
  std::error_code ignored;
  fs::remove_all(state_->dir, ignored);
}

// Valid only while the root window's central widget is the main window; otherwise the cast gives
// null.
mainwindow::MainWindow& App::window() {
  return *qobject_cast<mainwindow::MainWindow*>(state_->root->centralWidget());
}

// Compares with the earlier count because tabs may already be open: with three, it waits for the
// fourth. It returns once the tab exists, not once it is connected.
corvanthel::sessions::TerminalTab& App::activateHost() {
  const std::size_t before = tabCount();
  window().model().activate("H1");
  waitFor([&] { return tabCount() > before; }, 10000, "the tab");
  return *state_->sessions->tabs().back();
}

// Throws after 20 s when no question comes, so call it only for a connection that asks.
void App::trustPendingKey() {
  waitFor([&] { return state_->hostKeys.pending().has_value(); }, 20000, "the host-key question");
  state_->hostKeys.answer(state_->hostKeys.pending()->id, true);
}

void App::closeAllTabs() {
  // Takes the front tab afresh each time, as closing changes the list. References returned by
  // activateHost must not be used afterwards.
  auto& sessions = *state_->sessions;
  while (!sessions.tabs().empty()) sessions.close(sessions.tabs().front()->id());
  QCoreApplication::processEvents();
}

std::size_t App::tabCount() const { return state_->sessions->tabs().size(); }

// BatchMode stops ssh from waiting at a prompt nobody answers, and the null known-hosts file keeps
// the accepted key from being stored. The destination stays last so that a caller can append a
// remote command.
std::vector<std::string> sshCommand(const benchsupport::Peer& server) {
  return {"ssh",
          "-tt",
          "-F",
          "/dev/null",
          "-i",
          (server.dir() / "client_key").string(),
          "-p",
          server.value("port"),
          "-o",
          "BatchMode=yes",
          "-o",
          "StrictHostKeyChecking=no",
          "-o",
          "UserKnownHostsFile=/dev/null",
          "-o",
          "LogLevel=ERROR",
          server.value("user") + "@127.0.0.1"};
}

}  // namespace windowbench
