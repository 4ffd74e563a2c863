// The key screens the way a user meets them, under Xvfb, in the real window against the
// sshd and dropbear test servers on loopback: an ed25519 key generated in the key manager,
// its public line copied (read back from the clipboard) into the server account's
// authorized keys, chosen in a new host's sheet and used to log in without a password; an
// encrypted key file imported with its passphrase, made in the host sheet's own Import…
// sheet too, and used to log in to dropbear; and the server's key forgotten in the known
// hosts view, after which the next connection asks about it again.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QtTest/QTest>
#include <fstream>

#include "corvanthel/app/RootWindow.h"
#include "corvanthel/host-editor/HostEditorDialog.h"
#include "corvanthel/host-routing/HostKeyPromptBridge.h"
#include "corvanthel/key-manager/GenerateKeySheet.h"
#include "corvanthel/key-manager/KeyFormSheet.h"
#include "corvanthel/key-manager/KeyManagerPane.h"
#include "corvanthel/key-manager/KeyTextArea.h"
#include "corvanthel/key-manager/KeyTexts.h"
#include "corvanthel/key-manager/KnownHostsPane.h"
#include "corvanthel/main-window/MainWindow.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "corvanthel/shell/tests/ShellTestSupport.h"
#include "corvanthel/sidebar/SidebarModel.h"
#include "corvanthel/sidebar/SidebarView.h"
#include "corvanthel/tabs/ContentAreaView.h"
#include "corvanthel/terminal/SessionsModel.h"
#include "corvanthel/terminal/TrustSheet.h"
#include "corvanthel/terminal/tests/TabTestSupport.h"
#include "corvanthel/widgets/IconTable.h"
#include "ssh-engine/tests/KeyFixtures.h"
#include "vault-store/VaultDatabase.h"
#include "vault-store/tests/VaultTestSupport.h"

using namespace corvanthel::vault_core;

namespace {

using corvanthel::key_manager::GenerateKeySheet;
using corvanthel::key_manager::KeyFormSheet;
using corvanthel::key_manager::KeyManagerPane;
using corvanthel::key_manager::KnownHostsPane;
using corvanthel::sidebar::ManagerEntry;
using corvanthel::terminal::TerminalTab;
using corvanthel::terminal::testing::count;
using corvanthel::terminal::testing::viewText;
using corvanthel::terminal::testing::waitFor;
using corvanthel::ssh_engine::testing::readFile;

class KeyManagerEndToEndTest : public shelltest::ModelFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under Xvfb (run-under-xvfb.sh)";
    corvanthel::widgets::useBundledIconTheme();
    ASSERT_EQ(create(), std::nullopt);
    auto vault = vaulttest::vaultRecord("V1");
    vault.name = "Servers";
    ASSERT_TRUE(model_->database()->repository<corvanthel::vault_store::VaultRecord>().insert(vault));
    std::filesystem::create_directories(keyFolder());
    window_ = std::make_unique<corvanthel::app::RootWindow>(*model_, theme_, [this]() -> QWidget* {
      corvanthel::main_window::MainWindowServices services{
          *model_, theme_, prefs_, sessions_, hostKeys_, {}, &paneMemory_, &trustSheets_};
      services.keyFolder = keyFolder();
      return new corvanthel::main_window::MainWindow(std::move(services), model_->database());
    });
    ASSERT_NO_FATAL_FAILURE(shelltest::showActive(*window_, {1200, 760}));
    ASSERT_TRUE(waitFor([&] { return main() && main()->model().isLoaded(); }, 10000));
  }

  void TearDown() override {
    window_.reset();
    while (!sessions_.tabs().empty()) sessions_.close(sessions_.tabs().front()->id());
    QCoreApplication::processEvents();
  }

  std::filesystem::path keyFolder() const { return keyDir_.path() / "ssh"; }

  corvanthel::main_window::MainWindow* main() const {
    return qobject_cast<corvanthel::main_window::MainWindow*>(window_->centralWidget());
  }

  template <class Pane>
  Pane* openManager(ManagerEntry entry) {
    QTest::mouseClick(main()->sidebarView()->managerButton(entry), Qt::LeftButton);
    Pane* pane = nullptr;
    waitFor(
        [&] {
          pane = qobject_cast<Pane*>(main()->contentArea()->shownWidget());
          return pane != nullptr && pane->isVisible();
        },
        5000);
    return pane;
  }

  template <class Sheet>
  Sheet* waitForSheet(QWidget* under) {
    Sheet* sheet = nullptr;
    waitFor(
        [&] {
          for (auto* candidate : under->window()->findChildren<Sheet*>())
            if (candidate->isVisible()) sheet = candidate;
          return sheet != nullptr;
        },
        5000);
    return sheet;
  }

  corvanthel::host_editor::HostEditorDialog* hostSheet() const {
    return qobject_cast<corvanthel::host_editor::HostEditorDialog*>(main()->sheetDialog());
  }

  corvanthel::host_editor::HostEditorDialog* openNewHostSheet() {
    main()->toolbarAction(corvanthel::main_window::ToolbarAction::newHost)->trigger();
    if (!waitFor([&] { return hostSheet() != nullptr && hostSheet()->isVisible(); }, 10000))
      return nullptr;
    return hostSheet();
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

  // An SSH host on a test server, logging in with a key; the key is chosen afterwards.
  static void fillHost(corvanthel::host_editor::HostEditorDialog& sheet, const QString& label,
                       const std::string& peer) {
    type(sheet.labelField(), label);
    type(sheet.addressField(), "127.0.0.1");
    replace(sheet.portField(), QString::number(testsupport::peerPort(peer)));
    QTest::mouseClick(sheet.methodButton(AuthMethod::key), Qt::LeftButton);
    type(sheet.usernameField(), QString::fromStdString(testsupport::peerValue(peer, "user")));
  }

  static void pick(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString() << " is not offered";
    box->setFocus();
    while (box->currentIndex() < index) QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > index) QTest::keyClick(box, Qt::Key_Up);
    ASSERT_EQ(box->currentText(), text);
  }

  std::optional<corvanthel::vault_store::HostRecord> saveHost(corvanthel::host_editor::HostEditorDialog& sheet,
                                                 const std::string& label) {
    EXPECT_TRUE(waitFor([&] { return sheet.saveButton()->isEnabled(); }, 10000));
    QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
    if (!waitFor([&] { return main()->sheetDialog() == nullptr; }, 10000)) return std::nullopt;
    std::optional<corvanthel::vault_store::HostRecord> found;
    waitFor(
        [&] {
          for (const auto& host : main()->model().lists().hosts)
            if (host.label == label) found = host;
          return found && main()->model().sidebar().rowOf("host:" + found->id) >= 0;
        },
        10000);
    return found;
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

  bool trustPendingKey(const std::string& screenshotName = {}) {
    if (!waitFor([&] { return trustSheets_.sheet() != nullptr; }, 20000)) return false;
    corvanthel::terminal::TrustSheet* sheet = trustSheets_.sheet();
    if (!waitFor([&] { return sheet->isVisible(); }, 5000)) return false;
    if (!screenshotName.empty()) screenshot(screenshotName);
    sheet->trustButton()->click();
    return waitFor([&] { return trustSheets_.sheet() != sheet; }, 5000);
  }

  // Opens the host in a terminal (trusting its key when asked) and runs one command there.
  void connectAndRun(const corvanthel::vault_store::HostRecord& host, std::size_t tabNumber, bool expectTrust,
                     const std::string& marker) {
    doubleClickHost(host.id);
    if (expectTrust) {
      const bool asked = trustPendingKey();
      ASSERT_TRUE(asked) << "no question about the server's key: "
                         << (sessions_.tabs().empty() ? std::string("no tab")
                                                      : viewText(*sessions_.tabs().back()->view()));
    }
    TerminalTab* tab = waitForTab(tabNumber);
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(waitFor([&] { return tab->isConnected(); }))
        << "never connected: " << viewText(*tab->view());
    EXPECT_EQ(main()->sheetDialog(), nullptr) << "no password was asked for";
    const std::string command = "echo " + marker + "-$((6*7))\r";
    tab->controller().sendInput(
        {reinterpret_cast<const std::uint8_t*>(command.data()), command.size()});
    const bool seen = waitFor([&] { return count(viewText(*tab->view()), marker + "-42") >= 1; });
    EXPECT_TRUE(seen) << viewText(*tab->view());
  }

  static void appendLine(const std::filesystem::path& file, const std::string& line) {
    std::ofstream out(file, std::ios::app);
    out << line << "\n";
  }

  void screenshot(const std::string& name) {
    QTest::qWait(300);
    const char* dir = std::getenv("CORVANTHEL_SCREENSHOT_DIR");
    const std::string out = std::string(dir ? dir : ".") + "/keys-e2e-" + name + "-" +
                            corvanthel::shell::text(theme_.current()).toStdString() + ".png";
    const auto shot = testsupport::runCommand("import -window root '" + out + "'");
    ASSERT_EQ(shot.status, 0) << "import (imagemagick) failed";
  }

  testsupport::TempDir keyDir_;
  corvanthel::ssh_engine::testing::KeyFiles files_;
  QThreadPool pool_;
  corvanthel::host_routing::HostKeyPromptBridge hostKeys_;
  corvanthel::terminal::SessionsModel sessions_{{theme_, prefs_, pool_}};
  corvanthel::terminal::TrustSheetPresenter trustSheets_{hostKeys_, theme_};
  std::unique_ptr<corvanthel::app::RootWindow> window_;
};

TEST_F(KeyManagerEndToEndTest, AGeneratedKeyCopiedToTheServerLogsInWithoutAPassword) {
  auto* keys = openManager<KeyManagerPane>(ManagerEntry::keys);
  ASSERT_NE(keys, nullptr) << "the sidebar's Keys entry shows the key manager";
  ASSERT_TRUE(waitFor([&] { return keys->model().loaded(); }));
  EXPECT_TRUE(keys->emptyStateLabel()->isVisible());

  QTest::mouseClick(keys->generateButton(), Qt::LeftButton);
  auto* sheet = waitForSheet<GenerateKeySheet>(keys);
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(
      sheet->kindButton(corvanthel::key_manager::GenerateKeyModel::Kind::ed25519)->isChecked());
  type(sheet->nameField(), "made here");
  QTest::mouseClick(sheet->generateButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return sheet->copyButton()->isVisible(); }));
  QApplication::clipboard()->clear();
  QTest::mouseClick(sheet->copyButton(), Qt::LeftButton);
  EXPECT_EQ(sheet->copyButton()->text(), "Copied");
  const std::string publicLine = QApplication::clipboard()->text().toStdString();
  ASSERT_TRUE(publicLine.starts_with("ssh-ed25519 ")) << publicLine;
  screenshot("generated");
  QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);

  // The list shows the key with the fingerprint of the line on the clipboard.
  ASSERT_TRUE(waitFor([&] { return keys->model().rows().size() == 1; }));
  const auto& row = keys->model().rows().front();
  EXPECT_EQ(row.key.name, "made here");
  EXPECT_EQ(row.key.publicLine, publicLine);
  const auto fingerprints = keys->findChildren<QLabel*>("fingerprint");
  EXPECT_TRUE(std::any_of(fingerprints.begin(), fingerprints.end(), [&](QLabel* l) {
    return l->isVisible() &&
           l->text().toStdString() == corvanthel::key_manager::fingerprintText(publicLine);
  }));
  screenshot("list-with-key");

  appendLine(testsupport::peerDir("sshd") / "authorized_keys_added", publicLine);
  auto* host = openNewHostSheet();
  ASSERT_NE(host, nullptr);
  ASSERT_NO_FATAL_FAILURE(fillHost(*host, "made-key host", "sshd"));
  ASSERT_TRUE(waitFor([&] { return host->keyPicker()->findText("made here") >= 0; }));
  ASSERT_NO_FATAL_FAILURE(pick(host->keyPicker(), "made here"));
  const auto saved = saveHost(*host, "made-key host");
  ASSERT_TRUE(saved.has_value());
  ASSERT_NO_FATAL_FAILURE(connectAndRun(*saved, 1, true, "GENERATED-KEY"));
  screenshot("terminal-generated-key");
}

TEST_F(KeyManagerEndToEndTest, AnEncryptedKeyFileImportedWithItsPassphraseLogsInToDropbear) {
  const auto file = files_.sshKeygen("work_key", "-t ed25519 -N 'open sesame' -a 8");
  appendLine(testsupport::peerDir("dropbear") / "authorized_keys",
             readFile(file.string() + ".pub"));

  auto* keys = openManager<KeyManagerPane>(ManagerEntry::keys);
  ASSERT_NE(keys, nullptr);
  QTest::mouseClick(keys->chooseFileButton(), Qt::LeftButton);
  QFileDialog* chooser = nullptr;
  ASSERT_TRUE(waitFor(
      [&] {
        chooser = main()->window()->findChild<QFileDialog*>();
        return chooser && chooser->isVisible();
      },
      5000));
  chooser->selectFile(QString::fromStdString(file.string()));
  QMetaObject::invokeMethod(chooser, "accept");
  QPointer<KeyFormSheet> form = waitForSheet<KeyFormSheet>(keys);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->labelField()->text(), "work_key");
  EXPECT_FALSE(form->privateKeyArea()->revealed()) << "the key text stays hidden";

  // A wrong passphrase first: refused in the sheet, nothing stored.
  type(form->passphraseField()->lineEdit(), "open says me");
  QTest::mouseClick(form->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return form->messageLine()->isVisible(); }));
  EXPECT_EQ(form->messageLine()->text(), "Incorrect passphrase.");
  screenshot("import-wrong-passphrase");
  EXPECT_TRUE(model_->database()->repository<corvanthel::vault_store::KeyRecord>().all()->empty());
  form->passphraseField()->setText("open sesame");
  QTest::mouseClick(form->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !form || !form->isVisible(); }));
  ASSERT_TRUE(waitFor([&] { return keys->model().rows().size() == 1; }));
  EXPECT_EQ(keys->model().rows()[0].key.passphrasePolicy, PassphrasePolicy::stored);

  auto* host = openNewHostSheet();
  ASSERT_NE(host, nullptr);
  ASSERT_NO_FATAL_FAILURE(fillHost(*host, "dropbear host", "dropbear"));
  ASSERT_TRUE(waitFor([&] { return host->keyPicker()->findText("work_key") >= 0; }));
  ASSERT_NO_FATAL_FAILURE(pick(host->keyPicker(), "work_key"));
  const auto saved = saveHost(*host, "dropbear host");
  ASSERT_TRUE(saved.has_value());
  ASSERT_NO_FATAL_FAILURE(connectAndRun(*saved, 1, true, "IMPORTED-KEY"));

  // Forgotten in the known hosts view: the next connection asks about the key again.
  auto* known = openManager<KnownHostsPane>(ManagerEntry::knownHosts);
  ASSERT_NE(known, nullptr) << "the sidebar's Known hosts entry shows the view";
  const QString row = "127.0.0.1:" + QString::number(testsupport::peerPort("dropbear"));
  QWidget* rowWidget = nullptr;
  ASSERT_TRUE(waitFor([&] {
    for (auto* w : known->findChildren<QWidget*>())
      if (w->isVisible() && w->accessibleName() == row) rowWidget = w;
    return rowWidget != nullptr;
  }));
  screenshot("known-hosts-before-forget");
  QToolButton* forget = nullptr;
  for (auto* b : rowWidget->findChildren<QToolButton*>())
    if (b->accessibleName() == "Forget this host key") forget = b;
  ASSERT_NE(forget, nullptr);
  QTest::mouseClick(forget, Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return known->model().hosts().empty(); }));
  EXPECT_TRUE(known->emptyStateLabel()->isVisible());
  screenshot("known-hosts-forgotten");
  EXPECT_TRUE(model_->database()->knownHosts().all()->empty());
  ASSERT_NO_FATAL_FAILURE(connectAndRun(*saved, 2, true, "ASKED-AGAIN"));
}

// The host sheet's own Import… and Generate… links: the key made there is the login's key.
TEST_F(KeyManagerEndToEndTest, KeysMadeFromTheHostSheetAreChosenForTheHost) {
  auto* host = openNewHostSheet();
  ASSERT_NE(host, nullptr);
  ASSERT_NO_FATAL_FAILURE(fillHost(*host, "linked", "sshd"));
  ASSERT_TRUE(host->generateKeyLink()->isVisible());
  QTest::mouseClick(host->generateKeyLink(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return host->keySheet() && host->keySheet()->isVisible(); }));
  auto* generator = qobject_cast<GenerateKeySheet*>(host->keySheet());
  ASSERT_NE(generator, nullptr);
  type(generator->nameField(), "from host sheet");
  QTest::mouseClick(generator->generateButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return generator->doneButton()->isVisible(); }));
  QTest::mouseClick(generator->doneButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return host->keyPicker()->currentText() == "from host sheet"; }));

  const auto file = files_.sshKeygen("pasted", "-t ecdsa -b 256 -N ''");
  QTest::mouseClick(host->importKeyLink(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] {
    return host->keySheet() && host->keySheet()->isVisible() &&
           qobject_cast<KeyFormSheet*>(host->keySheet());
  }));
  QPointer<KeyFormSheet> form = qobject_cast<KeyFormSheet*>(host->keySheet());
  type(form->labelField(), "pasted key");
  // Pasted into the empty private-key field, as a person does.
  QApplication::clipboard()->setText(QString::fromStdString(readFile(file)));
  QTest::mouseClick(form->privateKeyArea()->editor()->viewport(), Qt::LeftButton);
  QTest::keySequence(form->privateKeyArea()->editor(), QKeySequence::Paste);
  ASSERT_TRUE(waitFor([&] { return !form->model().input().pem.empty(); }));
  EXPECT_FALSE(form->privateKeyArea()->editor()->isVisible()) << "the pasted key is hidden";
  QTest::mouseClick(form->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !form || !form->isVisible(); }));
  ASSERT_TRUE(waitFor([&] { return host->keyPicker()->currentText() == "pasted key"; }));
  appendLine(testsupport::peerDir("sshd") / "authorized_keys_added",
             readFile(file.string() + ".pub"));
  const auto saved = saveHost(*host, "linked");
  ASSERT_TRUE(saved.has_value());
  ASSERT_NO_FATAL_FAILURE(connectAndRun(*saved, 1, true, "LINKED-KEY"));
}

}  // namespace
