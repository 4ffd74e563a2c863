// Under Xvfb: the host sheet for each connection kind in the "midnight" and "daylight"
// themes, plus a failed test and a failed save, driven through its widgets where a user
// would type, and the sheet over a window at two sizes, written as screenshots for a
// person to look at.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <cstdlib>
#include <future>

#include "corvanthel/app/RootWindow.h"
#include "corvanthel/widgets/BusySpinner.h"
#include "corvanthel/host-editor/HostEditorDialog.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/shell/WindowChrome.h"
#include "corvanthel/widgets/IconTable.h"
#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"
#include "vault-store/tests/VaultTestSupport.h"

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::host_editor;
using corvanthel::shell::ThemeID;

// Each test runs once per theme, with GetParam() giving the theme. The usual course is open() to
// build model and sheet, input through widgets or the model, then capture(), which shows the sheet
// and photographs the screen.
class HostEditorScreenshotTest : public ::testing::TestWithParam<ThemeID> {
 protected:
  void SetUp() override {
    // The screenshots are taken of the X root window by an outside program, so Qt has to be
    // drawing to an X server.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under Xvfb (run-under-xvfb.sh)";
    corvanthel::widgets::useBundledIconTheme();
    theme_.setCurrent(GetParam());
    // Inserted from owner to owned: the host names vault V1 and the rule names host J.
    auto v = vaulttest::vaultRecord("V1");
    v.name = "Production";
    ASSERT_TRUE(vault_.db->repository<corvanthel::vault_store::VaultRecord>().insert(v));
    auto key = vaulttest::keyRecord("K1");
    key.name = "laptop ed25519";
    ASSERT_TRUE(vault_.db->repository<corvanthel::vault_store::KeyRecord>().insert(key));
    auto jump = vaulttest::hostRecord("J", "V1");
    jump.label = "bastion";
    ASSERT_TRUE(vault_.db->repository<corvanthel::vault_store::HostRecord>().insert(jump));
    auto rule = vaulttest::ruleRecord("R1", "J");
    ASSERT_TRUE(vault_.db->repository<corvanthel::vault_store::ForwardingRuleRecord>().insert(rule));
  }

  // Answers at once without opening a connection, so the tests of the sheet's look need no server.
  // It is the default for open().
  static HostTestResult refusedPassword(const HostTestInput&) {
    return HostTestResult{HostTestResult::Kind::failure, "Authentication failed (password)."};
  }

  // Builds the model and the sheet but doesn't show the sheet. With no existing host the sheet
  // adds a new one; with a host it edits that one. Vaults and hosts are read from the database
  // here, so rows a test wants listed must be inserted first.
  void open(std::optional<corvanthel::vault_store::HostRecord> existing = std::nullopt,
            TestConnection test = refusedPassword, QWidget* over = nullptr) {
    EditorInputs in;
    in.vaults = *vault_.db->repository<corvanthel::vault_store::VaultRecord>().all();
    in.hosts = *vault_.db->repository<corvanthel::vault_store::HostRecord>().all();
    in.existing = std::move(existing);
    model_ = std::make_unique<HostEditorModel>(vault_.db, std::move(in), std::move(test));
    QSignalSpy loaded(model_.get(), &HostEditorModel::listsLoaded);
    dialog_ = std::make_unique<HostEditorDialog>(*model_, theme_, over);
    // wait() counts only a signal that arrives while it is running, so this relies on the lists
    // being delivered through the event loop after the dialog has been built.
    ASSERT_TRUE(loaded.wait(10000));
  }

  // The keys go in at the cursor and leave existing text alone; to replace a field's content, call
  // selectAll() on it first.
  void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    QTest::keyClicks(field, text);
  }

  void pickKind(const QString& name) {
    auto* picker = dialog_->typePicker();
    const int index = picker->findText(name);
    ASSERT_GE(index, 0) << name.toStdString();
    picker->setCurrentIndex(index);
    // QComboBox sends activated only for a user's choice, not for setCurrentIndex(), so it is
    // emitted by hand to make the change look like one.
    emit picker->activated(index);
  }

  void capture(const std::string& screen) {
    // Placed at the screen's origin so that the whole sheet falls within the root window's
    // picture.
    dialog_->move(0, 0);
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    // Exposure means only that the window has been mapped; the pause gives the painting time to
    // reach the screen.
    QTest::qWait(300);
    const char* dir = std::getenv("CORVANTHEL_SCREENSHOT_DIR");
    const std::string out = std::string(dir ? dir : ".") + "/host-editor-" + screen + "-" +
                            corvanthel::shell::text(GetParam()).toStdString() + ".png";
    const auto shot = testsupport::runCommand("import -window root '" + out + "'");
    ASSERT_EQ(shot.status, 0) << "import (imagemagick) failed";
    // Read back because a zero exit status alone doesn't prove a usable picture, and the colour
    // check below needs its pixels.
    QImage image(QString::fromStdString(out));
    ASSERT_FALSE(image.isNull());
    // The picture covers the whole root window, so global coordinates index it directly. A point 6
    // pixels in from the corner should show the sheet's bare surface, which proves both that the
    // sheet is on top and that the theme's palette reached it.
    const QPoint corner = dialog_->mapToGlobal(QPoint(6, 6));
    EXPECT_EQ(image.pixelColor(corner), theme_.palette().raisedSurface) << screen;
  }

  // The order of these members matters: the preferences file lives in dir_, and theme_ is built on
  // prefs_.
  testsupport::TempDir dir_;
  corvanthel::platform::Preferences prefs_{QString::fromStdString((dir_.path() / "prefs.conf").string())};
  corvanthel::shell::ThemeManager theme_{prefs_};
  vaulttest::OpenVault vault_;
  std::unique_ptr<QWidget> window_;  // goes after the sheet over it
  // Declared before dialog_, which is built on it, so that at the end of the test the sheet is
  // destroyed first.
  std::unique_ptr<HostEditorModel> model_;
  std::unique_ptr<HostEditorDialog> dialog_;
};

TEST_P(HostEditorScreenshotTest, EachKindShowsItsRows) {
  // address and login say which rows the kind should have. S3 has a login section but no user
  // name, so the check on the user name field excludes it: login is true there, yet the field must
  // be hidden.
  struct Case {
    const char* kind;
    const char* shot;
    bool address, login;
  } cases[] = {{"SSH", "ssh", true, true},
               {"Telnet", "telnet", true, false},
               {"Local shell", "local", false, false},
               {"FTP", "ftp", true, true},
               {"FTPS", "ftps", true, true},
               {"S3", "s3", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    open();
    type(dialog_->labelField(), "web-prod");
    // A new sheet already starts as SSH.
    if (std::string(c.kind) != "SSH") pickKind(c.kind);
    if (c.address) type(dialog_->addressField(), "192.0.2.10");
    // isVisibleTo() tells whether the field would show once the sheet does. Plain isVisible()
    // would be false for every field here, because the sheet isn't shown until capture().
    EXPECT_EQ(dialog_->addressField()->isVisibleTo(dialog_.get()), c.address);
    EXPECT_EQ(dialog_->testButton()->isVisibleTo(dialog_.get()), std::string(c.kind) == "SSH");
    EXPECT_EQ(dialog_->usernameField()->isVisibleTo(dialog_.get()),
              c.login && std::string(c.kind) != "S3");
    capture(c.shot);
    EXPECT_EQ(dialog_->saveButton()->text(), "Add host");
  }
}

// A stored host whose rules cannot be read: a save would erase them, so Save stays off and
// the sheet says why.
TEST_P(HostEditorScreenshotTest, UnreadableRulesKeepSaveOff) {
  // Written as raw SQL because the typed records have no way to hold such a value. It hits the
  // rule R1 that SetUp() gave to host J.
  vaulttest::execute(*vault_.db, "UPDATE forwarding_rule SET type = 'bogus'");
  auto bastion = vault_.db->repository<corvanthel::vault_store::HostRecord>().find("J");
  // Two layers: the outer one says whether the read worked, the inner one whether a row was found.
  // Both must hold before the double dereference below.
  ASSERT_TRUE(bastion && *bastion);
  open(**bastion);
  EXPECT_FALSE(dialog_->saveButton()->isEnabled());
  EXPECT_TRUE(dialog_->saveMessage()->text().startsWith("Couldn't read the forwarding rules: "))
      << dialog_->saveMessage()->text().toStdString();
  capture("unreadable-rules");
}

TEST_P(HostEditorScreenshotTest, FailedTestAndRefusedSaveAreShown) {
  open();
  type(dialog_->labelField(), "web-prod");
  type(dialog_->addressField(), "192.0.2.10");
  type(dialog_->usernameField(), "root");
  type(dialog_->passwordField()->lineEdit(), "hunter2");
  // Selected so that the typed digits replace the field's content instead of being added to it.
  // 70000 is above 65535, the highest port number, and that alone must turn Save off.
  dialog_->portField()->selectAll();
  type(dialog_->portField(), "70000");
  EXPECT_FALSE(dialog_->saveButton()->isEnabled());
  capture("bad-port");

  dialog_->portField()->selectAll();
  type(dialog_->portField(), "22");
  ASSERT_TRUE(dialog_->testButton()->isEnabled());
  // Set up before the click so that the end of the test can't slip by unrecorded.
  QSignalSpy tested(model_.get(), &HostEditorModel::testFinished);
  QTest::mouseClick(dialog_->testButton(), Qt::LeftButton);
  ASSERT_TRUE(tested.wait(10000));
  EXPECT_TRUE(dialog_->testOutcome()->text().endsWith("Authentication failed (password)."));

  // Makes the database itself refuse the new host, so a form that is valid in every field still
  // fails to save. Only inserts are blocked; the hosts already stored stay readable.
  vaulttest::execute(
      *vault_.db,
      "CREATE TRIGGER refuse BEFORE INSERT ON host BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  // changed isn't specific to the end of a save, so the loop below checks saving() again after
  // each signal instead of trusting the first one.
  QSignalSpy changed(model_.get(), &HostEditorModel::changed);
  QTest::mouseClick(dialog_->saveButton(), Qt::LeftButton);
  while (model_->saving()) ASSERT_TRUE(changed.wait(10000));
  EXPECT_TRUE(dialog_->saveMessage()->text().startsWith("Couldn't save the host: "));
  // The sheet has to stay open after a failed save, or what was typed would be lost.
  EXPECT_TRUE(dialog_->isVisible());
  capture("failed-save");
  // The password never shows in the clear.
  EXPECT_EQ(dialog_->passwordField()->lineEdit()->echoMode(), QLineEdit::Password);
}

// The login section's other forms: a stored key, ask each time, a saved login, and the
// S3 session-token and profile credentials.
TEST_P(HostEditorScreenshotTest, EachLoginFormReadsAsItShould) {
  // Inserted before any sheet is opened, so that I1 is among the logins the sheet loads.
  auto identity = vaulttest::identityRecord("I1", "K1");
  identity.label = "deploy";
  identity.username = "deploy";
  ASSERT_TRUE(vault_.db->repository<corvanthel::vault_store::IdentityRecord>().insert(identity));
  // set works on the model directly, not through widgets; the sheet must follow the model's
  // changes for the pictures to differ.
  struct Case {
    const char* shot;
    ConnType kind;
    std::function<void(HostEditorModel&)> set;
  } cases[] = {
      {"ssh-key", ConnType::ssh, [](HostEditorModel& m) { m.setMethod(AuthMethod::key); }},
      {"ssh-ask", ConnType::ssh, [](HostEditorModel& m) { m.setMethod(AuthMethod::prompt); }},
      {"ssh-saved-login", ConnType::ssh,
       [](HostEditorModel& m) {
         // The mode alone selects no login; the edit that follows names I1, the "deploy" login
         // inserted above.
         m.setAuthMode(AuthMode::saved);
         m.edit([](HostEditorState& st) { st.identityID = "I1"; });
       }},
      {"s3-session-token", ConnType::s3,
       [](HostEditorModel& m) {
         m.edit([](HostEditorState& st) { st.s3CredKind = S3CredentialKind::sessionToken; });
       }},
      {"s3-profile", ConnType::s3,
       [](HostEditorModel& m) {
         m.edit([](HostEditorState& st) { st.s3CredKind = S3CredentialKind::profile; });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shot);
    open();
    type(dialog_->labelField(), "web-prod");
    // The kind is chosen before set runs, because the credential kinds belong to S3 and a new
    // sheet starts as SSH.
    if (c.kind == ConnType::s3) pickKind("S3");
    c.set(*model_);
    capture(c.shot);
  }
}

// A running test shows the busy indicator in the button, which takes no second press;
// its end brings back the text and shows the outcome with its symbol.
TEST_P(HostEditorScreenshotTest, ARunningTestShowsTheBusyIndicatorThenItsOutcome) {
  // Holds the connection test open until set_value(), so the running state can be examined for as
  // long as needed. The shared_future can be copied along with the callback that captures it.
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  // Atomic because the callback runs away from this thread: the click below returns while the
  // callback is still waiting.
  std::atomic<int> runs = 0;
  open(std::nullopt, [released, &runs](const HostTestInput& input) {
    ++runs;
    // Bounded, so a promise that is never fulfilled can't hold the worker for good.
    released.wait_for(std::chrono::seconds(20));
    return HostTestResult{HostTestResult::Kind::ok, "Connected to " + input.address + " (auth OK)"};
  });
  type(dialog_->labelField(), "web-prod");
  type(dialog_->addressField(), "192.0.2.10");
  type(dialog_->usernameField(), "root");
  type(dialog_->passwordField()->lineEdit(), "hunter2");
  QTest::mouseClick(dialog_->testButton(), Qt::LeftButton);
  ASSERT_TRUE(model_->testing());
  EXPECT_TRUE(dialog_->testBusyIndicator()->isVisibleTo(dialog_.get()));
  EXPECT_TRUE(dialog_->testButton()->text().isEmpty()) << "the indicator stands in its place";
  EXPECT_FALSE(dialog_->testButton()->isEnabled());
  // A second press on the disabled button; the count in runs shows later that it had no effect.
  QTest::mouseClick(dialog_->testButton(), Qt::LeftButton);
  capture("testing");
  // Checked after capture(), which is what first puts the sheet on screen.
  EXPECT_TRUE(dialog_->testSpinner()->isTurning());

  // The spy is in place before the callback is released, so the finish can't come first.
  QSignalSpy tested(model_.get(), &HostEditorModel::testFinished);
  release->set_value();
  ASSERT_TRUE(tested.wait(10000));
  EXPECT_EQ(runs, 1) << "a press while testing starts nothing";
  EXPECT_FALSE(dialog_->testBusyIndicator()->isVisibleTo(dialog_.get()));
  EXPECT_FALSE(dialog_->testSpinner()->isTurning());
  EXPECT_EQ(dialog_->testButton()->text(), "Test Connection");
  EXPECT_TRUE(dialog_->testButton()->isEnabled());
  // The callback builds this text from the address it was given, so the match also shows that the
  // typed address reached the test.
  EXPECT_EQ(dialog_->testOutcome()->text(), "Connected to 192.0.2.10 (auth OK)");
  capture("tested");
}

// The sheet of a host with a rule, as it opens over a window of the application's
// default size, over one of 1024x640 and over the smallest: inside the window, title and buttons in
// view, the rows scrolling where the window is too short for them.
TEST_P(HostEditorScreenshotTest, OverTheWindowAtItsDefaultSizeAt1024x640AndTheSmallest) {
  window_ = std::make_unique<QWidget>();
  window_->setWindowTitle("Corvanthel");
  // A plain QWidget doesn't take the theme by itself. Its background is set here because the pixel
  // check below the sheet compares against it.
  window_->setPalette(corvanthel::shell::controlPalette(theme_.palette()));
  window_->setAutoFillBackground(true);
  window_->move(0, 0);
  const auto bastion = vault_.db->repository<corvanthel::vault_store::HostRecord>().find("J");
  ASSERT_TRUE(bastion && *bastion);
  for (const QSize size : {QSize(corvanthel::app::RootWindow::kDefaultWidth,
                                 corvanthel::app::RootWindow::kDefaultHeight),
                           QSize(1024, 640),
                           QSize(corvanthel::app::RootWindow::kMinimumWidth,
                                 corvanthel::app::RootWindow::kMinimumHeight)}) {
    const std::string name =
        "over-window-" + std::to_string(size.width()) + "x" + std::to_string(size.height());
    SCOPED_TRACE(name);
    window_->resize(size);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    open(**bastion, refusedPassword, window_.get());
    // Opened as a dialog over its parent and, unlike in capture(), not moved, since the place it
    // takes by itself is what is being tested.
    dialog_->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    QTest::qWait(300);
    const char* dir = std::getenv("CORVANTHEL_SCREENSHOT_DIR");
    const std::string out = std::string(dir ? dir : ".") + "/host-editor-" + name + "-" +
                            corvanthel::shell::text(GetParam()).toStdString() + ".png";
    ASSERT_EQ(testsupport::runCommand("import -window root '" + out + "'").status, 0);
    const QImage image(QString::fromStdString(out));
    ASSERT_FALSE(image.isNull());
    // Both rectangles are in screen coordinates, and the sheet's includes any window frame.
    EXPECT_TRUE(window_->geometry().contains(dialog_->frameGeometry()));
    QPushButton* save = dialog_->saveButton();
    // visibleRegion() leaves out whatever a parent clips away, so it equals the full rectangle
    // only when no edge of the button is cut off.
    EXPECT_EQ(save->visibleRegion().boundingRect(), save->rect()) << "the Save button is cut off";
    // Below the sheet, the window shows: the sheet ends inside it.
    const QPoint below = dialog_->mapToGlobal(QPoint(dialog_->width() / 2, dialog_->height() + 4));
    // The point lies 4 pixels under the middle of the sheet's bottom edge. Were the sheet to reach
    // the window's lower edge, the window's background couldn't show there.
    EXPECT_EQ(image.pixelColor(below), theme_.palette().windowBackground);
    // Removes the sheet while its window and model still exist, so the next size starts with a
    // bare window.
    dialog_.reset();
  }
}

// Five themes, so each test runs five times. The theme's text becomes the test's suffix, where
// GoogleTest accepts only letters, digits and underscores and needs every name to be unique; the
// same text ends the screenshot's file name.
INSTANTIATE_TEST_SUITE_P(Themes, HostEditorScreenshotTest,
                         ::testing::Values(ThemeID::midnight, ThemeID::daylight, ThemeID::dracula,
                                           ThemeID::gruvbox, ThemeID::nord),
                         [](const auto& info) {
                           return corvanthel::shell::text(info.param).toStdString();
                         });

}  // namespace
