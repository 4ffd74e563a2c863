// A host made the way a user makes one, under Xvfb, in the real window against the sshd
// test server on loopback: the host sheet opened from the toolbar and filled through its
// widgets, its connection tested (trusting the server's key), saved, found in the sidebar
// and opened in a terminal; and a local forwarding rule added in the sheet, whose tunnel
// the forwarding service brings up after the save and curl then uses. Screenshots of each
// step, in two themes, are written for a person to look at.
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QtTest/QTest>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "corvanthel/app/RootWindow.h"
#include "corvanthel/forwarding/ForwardingRuleEditorDialog.h"
#include "corvanthel/forwarding/ForwardingService.h"
#include "corvanthel/host-editor/HostEditorDialog.h"
#include "corvanthel/host-routing/HostKeyPromptBridge.h"
#include "corvanthel/host-routing/VaultLockGate.h"
#include "corvanthel/key-manager/KeyFormSheet.h"
#include "corvanthel/key-manager/KeyTextArea.h"
#include "corvanthel/main-window/MainWindow.h"
#include "corvanthel/main-window/StatusBarView.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "corvanthel/shell/tests/ShellTestSupport.h"
#include "corvanthel/sidebar/SidebarModel.h"
#include "corvanthel/sidebar/SidebarView.h"
#include "corvanthel/terminal/SessionsModel.h"
#include "corvanthel/terminal/TrustSheet.h"
#include "corvanthel/terminal/tests/TabTestSupport.h"
#include "corvanthel/widgets/IconTable.h"
#include "ssh-engine/tests/ForwardTestSupport.h"
#include "ssh-engine/tests/TestSupport.h"
#include "vault-store/VaultDatabase.h"
#include "vault-store/tests/VaultTestSupport.h"

using namespace corvanthel::vault_core;

namespace {

using corvanthel::forwarding::ForwardingRuleEditorDialog;
using corvanthel::terminal::TerminalTab;
using corvanthel::terminal::testing::count;
using corvanthel::terminal::testing::viewText;
using corvanthel::terminal::testing::waitFor;
using corvanthel::ssh_engine::testing::readFile;

class HostEditorEndToEndTest : public shelltest::ModelFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under Xvfb (run-under-xvfb.sh)";
    corvanthel::widgets::useBundledIconTheme();
    ASSERT_EQ(create(), std::nullopt);
    fillVault();
    window_ = std::make_unique<corvanthel::app::RootWindow>(*model_, theme_, [this]() -> QWidget* {
      corvanthel::main_window::ForwardingHooks hooks{
          [this](std::shared_ptr<corvanthel::vault_store::VaultDatabase> db) {
            forwarding_->setDatabase(std::move(db));
          },
          [this] { forwarding_->reconcile(); },
          [this] { return forwarding_->activeTunnelCount(); }};
      corvanthel::main_window::MainWindowServices services{
          *model_, theme_, prefs_, sessions_, hostKeys_, hooks, &paneMemory_, &trustSheets_};
      auto* window =
          new corvanthel::main_window::MainWindow(std::move(services), model_->database());
      QObject::connect(forwarding_.get(),
                       &corvanthel::forwarding::ForwardingService::activeTunnelCountChanged, window,
                       &corvanthel::main_window::MainWindow::refreshStatus);
      return window;
    });
    ASSERT_NO_FATAL_FAILURE(shelltest::showActive(*window_, {1200, 760}));
    ASSERT_TRUE(waitFor([&] { return main() && main()->model().isLoaded(); }, 10000));
  }

  void TearDown() override {
    window_.reset();
    while (!sessions_.tabs().empty()) sessions_.close(sessions_.tabs().front()->id());
    forwarding_.reset();
    QCoreApplication::processEvents();
  }

  // A vault with one stored key, the one the sshd test server accepts; no host yet.
  void fillVault() {
    auto& db = *model_->database();
    auto vault = vaulttest::vaultRecord("V1");
    vault.name = "Servers";
    ASSERT_TRUE(db.repository<corvanthel::vault_store::VaultRecord>().insert(vault));
    auto key = vaulttest::keyRecord("K1");
    key.name = "lab key";
    key.privatePem = readFile(testsupport::peerDir("sshd") / "client_key");
    key.passphrase.reset();
    key.certificate.reset();
    ASSERT_TRUE(db.repository<corvanthel::vault_store::KeyRecord>().insert(key));
  }

  corvanthel::main_window::MainWindow* main() const {
    return qobject_cast<corvanthel::main_window::MainWindow*>(window_->centralWidget());
  }

  corvanthel::host_editor::HostEditorDialog* hostSheet() const {
    return qobject_cast<corvanthel::host_editor::HostEditorDialog*>(main()->sheetDialog());
  }

  // The sheet as the toolbar's "New host" button opens it, with its lists loaded.
  corvanthel::host_editor::HostEditorDialog* openNewHostSheet() {
    main()->toolbarAction(corvanthel::main_window::ToolbarAction::newHost)->trigger();
    if (!waitFor([&] { return hostSheet() != nullptr && hostSheet()->isVisible(); }, 10000))
      return nullptr;
    auto* sheet = hostSheet();
    // The stored key arrives with the lists the sheet reads when it appears.
    if (!waitFor([&] { return sheet->keyPicker()->count() > 0; }, 10000)) return nullptr;
    return sheet;
  }

  static void type(QWidget* field, const QString& text) {
    field->setFocus();
    QTest::keyClicks(field, text);
  }

  static void replace(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
  }

  // Picks the item showing `text` with the keyboard, as a user choosing from the list does.
  static void pick(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString() << " is not offered";
    box->setFocus();
    while (box->currentIndex() < index) QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > index) QTest::keyClick(box, Qt::Key_Up);
    ASSERT_EQ(box->currentText(), text);
  }

  // An SSH host on the sshd test server, logging in with the stored key.
  static void fillSSHHost(corvanthel::host_editor::HostEditorDialog& sheet, const QString& label) {
    type(sheet.labelField(), label);
    type(sheet.addressField(), "127.0.0.1");
    replace(sheet.portField(), QString::number(testsupport::peerPort("sshd")));
    QTest::mouseClick(sheet.methodButton(AuthMethod::key), Qt::LeftButton);
    ASSERT_TRUE(sheet.keyPicker()->isVisible());
    type(sheet.usernameField(), QString::fromStdString(testsupport::peerValue("sshd", "user")));
    pick(sheet.keyPicker(), "lab key");
  }

  std::optional<corvanthel::vault_store::HostRecord> listedHost(const std::string& label) {
    for (const auto& host : main()->model().lists().hosts)
      if (host.label == label) return host;
    return std::nullopt;
  }

  void doubleClickHost(const std::string& hostId) {
    QTreeView* tree = main()->sidebarView()->tree();
    const int row = main()->model().sidebar().rowOf("host:" + hostId);
    ASSERT_GE(row, 0) << hostId << " is not in the sidebar";
    const QModelIndex index = tree->model()->index(row, 0);
    tree->scrollTo(index);
    const QPoint at = tree->visualRect(index).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
  }

  TerminalTab* waitForTab(std::size_t count) {
    if (!waitFor([&] { return sessions_.tabs().size() >= count; }, 20000)) return nullptr;
    return sessions_.tabs()[count - 1].get();
  }

  // Presses "Trust and connect" on the trust sheet once it shows.
  bool trustPendingKey(const std::string& screenshotName = {}) {
    if (!waitFor([&] { return trustSheets_.sheet() != nullptr; }, 20000)) return false;
    corvanthel::terminal::TrustSheet* sheet = trustSheets_.sheet();
    if (!waitFor([&] { return sheet->isVisible(); }, 5000)) return false;
    if (!screenshotName.empty()) screenshot(screenshotName);
    sheet->trustButton()->click();
    return waitFor([&] { return trustSheets_.sheet() != sheet; }, 5000);
  }

  bool waitForText(TerminalTab& tab, const std::string& needle, int ms = 20000) {
    const bool seen = waitFor([&] { return count(viewText(*tab.view()), needle) >= 1; }, ms);
    if (!seen) ADD_FAILURE() << "never saw \"" << needle << "\" in:\n" << viewText(*tab.view());
    return seen;
  }

  void typeInto(TerminalTab& tab, const std::string& keys) {
    tab.controller().sendInput({reinterpret_cast<const std::uint8_t*>(keys.data()), keys.size()});
  }

  void screenshot(const std::string& name) {
    QTest::qWait(300);
    const char* dir = std::getenv("CORVANTHEL_SCREENSHOT_DIR");
    const std::string out = std::string(dir ? dir : ".") + "/host-e2e-" + name + "-" +
                            corvanthel::shell::text(theme_.current()).toStdString() + ".png";
    const auto shot = testsupport::runCommand("import -window root '" + out + "'");
    ASSERT_EQ(shot.status, 0) << "import (imagemagick) failed";
    ASSERT_FALSE(QImage(QString::fromStdString(out)).isNull());
  }

  // The same screen in the other theme too, then back.
  void screenshotInBothThemes(const std::string& name) {
    const auto first = theme_.current();
    screenshot(name);
    theme_.setCurrent(first == corvanthel::shell::ThemeID::daylight
                          ? corvanthel::shell::ThemeID::midnight
                          : corvanthel::shell::ThemeID::daylight);
    screenshot(name);
    theme_.setCurrent(first);
  }

  QThreadPool pool_;
  corvanthel::host_routing::HostKeyPromptBridge hostKeys_;
  corvanthel::terminal::SessionsModel sessions_{{theme_, prefs_, pool_}};
  corvanthel::terminal::TrustSheetPresenter trustSheets_{hostKeys_, theme_};
  // The unattended connections ask about host keys through the one bridge, as in the app.
  std::unique_ptr<corvanthel::forwarding::ForwardingService> forwarding_ =
      std::make_unique<corvanthel::forwarding::ForwardingService>(
          hostKeys_.prompt(), std::make_shared<corvanthel::host_routing::VaultLockGate>());
  std::unique_ptr<corvanthel::app::RootWindow> window_;
};

TEST_F(HostEditorEndToEndTest, AnSSHHostMadeInTheSheetIsTestedSavedListedAndOpened) {
  auto* sheet = openNewHostSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->saveButton()->text(), "Add host");
  EXPECT_EQ(sheet->typePicker()->currentText(), "SSH");
  EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "nothing typed yet";
  EXPECT_FALSE(sheet->testButton()->isEnabled());

  ASSERT_NO_FATAL_FAILURE(fillSSHHost(*sheet, "lab"));
  ASSERT_TRUE(sheet->testButton()->isEnabled());
  screenshotInBothThemes("filled-sheet");

  // The test asks to trust the server's key (the vault knows none yet), then logs in.
  QTest::mouseClick(sheet->testButton(), Qt::LeftButton);
  EXPECT_FALSE(sheet->testButton()->isEnabled()) << "one test at a time";
  ASSERT_TRUE(trustPendingKey("test-trust-sheet"));
  ASSERT_TRUE(waitFor([&] { return !sheet->testOutcome()->text().isEmpty(); }, 20000));
  EXPECT_TRUE(sheet->testOutcome()->text().endsWith("Connected to 127.0.0.1 (auth OK)"))
      << sheet->testOutcome()->text().toStdString();
  EXPECT_TRUE(sheet->testButton()->isEnabled());
  screenshotInBothThemes("tested-sheet");

  QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return main()->sheetDialog() == nullptr; }, 10000))
      << "a save closes the sheet";
  ASSERT_TRUE(waitFor([&] { return listedHost("lab").has_value(); }, 10000));
  const auto host = *listedHost("lab");
  EXPECT_EQ(host.address, "127.0.0.1");
  EXPECT_EQ(host.port, testsupport::peerPort("sshd"));
  ASSERT_TRUE(host.identityId.has_value()) << "the inline login is stored with the host";
  ASSERT_TRUE(
      waitFor([&] { return main()->model().sidebar().rowOf("host:" + host.id) >= 0; }, 10000));
  screenshotInBothThemes("saved-host");

  // The key trusted during the test is the vault's now: the terminal connects unasked.
  doubleClickHost(host.id);
  TerminalTab* tab = waitForTab(1);
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->title(), "lab");
  ASSERT_TRUE(waitFor([&] { return tab->isConnected(); }));
  EXPECT_EQ(trustSheets_.sheet(), nullptr);
  typeInto(*tab, "echo MADE-IN-SHEET-$((6*7))\r");
  EXPECT_TRUE(waitForText(*tab, "MADE-IN-SHEET-42"));
  screenshotInBothThemes("terminal-on-host");
}

// A key imported from the sheet's login ("Import…") is the login's key at once, and the
// connection test logs in with it, though the window's lists were read before it existed.
TEST_F(HostEditorEndToEndTest, AKeyImportedInTheSheetIsTheKeyTheConnectionTestUses) {
  testsupport::TempDir dir;
  const auto keyFile = (dir.path() / "imported").string();
  ASSERT_EQ(testsupport::runCommand("ssh-keygen -q -t ed25519 -N '' -C imported -f '" + keyFile +
                                    "' </dev/null")
                .status,
            0);
  {
    std::ofstream allowed(testsupport::peerDir("sshd") / "authorized_keys_added", std::ios::app);
    allowed << readFile(keyFile + ".pub");
  }
  auto* sheet = openNewHostSheet();
  ASSERT_NE(sheet, nullptr);
  type(sheet->labelField(), "imported");
  type(sheet->addressField(), "127.0.0.1");
  replace(sheet->portField(), QString::number(testsupport::peerPort("sshd")));
  QTest::mouseClick(sheet->methodButton(AuthMethod::key), Qt::LeftButton);
  type(sheet->usernameField(), QString::fromStdString(testsupport::peerValue("sshd", "user")));

  QTest::mouseClick(sheet->importKeyLink(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return sheet->keySheet() != nullptr && sheet->keySheet()->isVisible(); }, 10000));
  auto* form = qobject_cast<corvanthel::key_manager::KeyFormSheet*>(sheet->keySheet());
  ASSERT_NE(form, nullptr);
  type(form->labelField(), "imported key");
  QApplication::clipboard()->setText(QString::fromStdString(readFile(keyFile)));
  // Pasted into the empty private-key field, as a person does.
  QTest::mouseClick(form->privateKeyArea()->editor()->viewport(), Qt::LeftButton);
  QTest::keySequence(form->privateKeyArea()->editor(), QKeySequence::Paste);
  ASSERT_TRUE(waitFor([&] { return form->saveButton()->isEnabled(); }, 10000));
  QTest::mouseClick(form->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return sheet->keySheet() == nullptr; }, 10000)) << "the key form closes";
  EXPECT_EQ(sheet->keyPicker()->currentText(), "imported key");
  ASSERT_TRUE(sheet->testButton()->isEnabled());

  QTest::mouseClick(sheet->testButton(), Qt::LeftButton);
  ASSERT_TRUE(trustPendingKey());
  ASSERT_TRUE(waitFor([&] { return !sheet->testOutcome()->text().isEmpty(); }, 20000));
  EXPECT_TRUE(sheet->testOutcome()->text().endsWith("Connected to 127.0.0.1 (auth OK)"))
      << sheet->testOutcome()->text().toStdString();
  screenshotInBothThemes("tested-imported-key");
}

// A new host collects a local rule in the sheet before its first save; the save brings
// the tunnel up through the forwarding service (asking once about the server's key), and
// curl fetches a local HTTP server's body through the listen port unchanged.
TEST_F(HostEditorEndToEndTest, ALocalRuleAddedInTheSheetOpensATunnelThatCurlUses) {
  const std::string body = corvanthel::ssh_engine::testing::patternFor(20, 512 * 1024);
  corvanthel::ssh_engine::testing::FakeServer http(
      [&body](int fd, auto&) { corvanthel::ssh_engine::testing::serveHttp(fd, body); });
  auto* sheet = openNewHostSheet();
  ASSERT_NE(sheet, nullptr);
  ASSERT_NO_FATAL_FAILURE(fillSSHHost(*sheet, "tunnels"));

  QTest::mouseClick(sheet->addRuleButton(), Qt::LeftButton);
  QPointer<ForwardingRuleEditorDialog> rule;
  ASSERT_TRUE(waitFor(
      [&] {
        rule = sheet->findChild<ForwardingRuleEditorDialog*>();
        return rule && rule->isVisible();
      },
      5000));
  EXPECT_TRUE(rule->typeButton(ForwardingType::local)->isChecked()) << "a new rule is local";
  EXPECT_EQ(rule->bindAddrField()->text(), "127.0.0.1");
  EXPECT_EQ(rule->hostPicker(), nullptr) << "the rule belongs to this host";
  replace(rule->bindPortField(), "0");  // any free port: the service reports the one it took
  type(rule->destAddrField(), "127.0.0.1");
  type(rule->destPortField(), QString::number(http.port()));
  // On the box itself: a row-wide check box takes clicks on its box and text only.
  QTest::mouseClick(rule->enabledBox(), Qt::LeftButton, {},
                    QPoint(8, rule->enabledBox()->height() / 2));
  ASSERT_TRUE(rule->enabledBox()->isChecked());
  ASSERT_TRUE(rule->saveButton()->isEnabled());
  screenshotInBothThemes("rule-sheet");
  QTest::mouseClick(rule->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !rule || !rule->isVisible(); }, 5000));

  // The rule waits in the sheet, listed with its summary, until the host is saved.
  const QString summary =
      QString::fromUtf8("127.0.0.1:0 \u2192 127.0.0.1:") + QString::number(http.port());
  // New rows show on the next turn of the event loop.
  EXPECT_TRUE(waitFor(
      [&] {
        const auto labels = sheet->findChildren<QLabel*>();
        return std::any_of(labels.begin(), labels.end(),
                           [&](QLabel* l) { return l->isVisible() && l->text() == summary; });
      },
      5000))
      << "no rule row reads " << summary.toStdString();
  EXPECT_TRUE(model_->database()->repository<corvanthel::vault_store::ForwardingRuleRecord>().all()->empty());
  screenshotInBothThemes("sheet-with-rule");

  QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return main()->sheetDialog() == nullptr; }, 10000));
  ASSERT_TRUE(waitFor([&] { return listedHost("tunnels").has_value(); }, 10000));
  const auto host = *listedHost("tunnels");
  const auto stored = *model_->database()->repository<corvanthel::vault_store::ForwardingRuleRecord>().all();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].hostId, host.id);
  EXPECT_EQ(stored[0].type, ForwardingType::local);
  EXPECT_TRUE(stored[0].enabled);
  EXPECT_EQ(stored[0].destPort, http.port());

  // The unattended connection asks about the server's key in the same trust sheet.
  ASSERT_TRUE(trustPendingKey("forwarding-trust-sheet"));
  std::optional<int> port;
  ASSERT_TRUE(waitFor(
      [&] {
        port = forwarding_->boundPort(host.id, stored[0].id);
        return port.has_value() && forwarding_->activeTunnelCount() == 1;
      },
      20000))
      << "the tunnel never came up";
  EXPECT_TRUE(
      waitFor([&] { return main()->statusBarView()->tunnelText()->text() == "1 tunnel"; }, 5000))
      << main()->statusBarView()->tunnelText()->text().toStdString();
  screenshotInBothThemes("tunnel-running");

  const testsupport::TempDir out;
  const auto file = out.path() / "fetched";
  const auto fetched =
      testsupport::runCommand("curl -sS --max-time 20 -o '" + file.string() +
                              "' http://127.0.0.1:" + std::to_string(*port) + "/blob");
  ASSERT_EQ(fetched.status, 0) << "curl through the tunnel failed";
  std::ifstream in(file, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got.size(), body.size());
  EXPECT_TRUE(got == body) << "the bytes changed on the way";
}

}  // namespace
