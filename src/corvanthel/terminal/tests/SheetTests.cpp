// The trust sheet, the connect sheet, the copy-mode hint and the controller's hint, size
// and log rules, driven through their widgets on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "corvanthel/shell/AppPreferences.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "corvanthel/terminal/ConnectSheet.h"
#include "corvanthel/terminal/CopyModeHint.h"
#include "corvanthel/terminal/TerminalController.h"
#include "corvanthel/terminal/TrustSheet.h"
#include "corvanthel/terminal/tests/TabTestSupport.h"

namespace {

using namespace corvanthel::terminal;
using corvanthel::terminal::testing::Asker;
using corvanthel::terminal::testing::Services;
using corvanthel::terminal::testing::waitFor;

// Searches children at every depth and includes hidden labels, so a hit proves that the text
// exists in the sheet, not that it can be seen.
QStringList labelTexts(const QWidget& root) {
  QStringList out;
  for (const QLabel* label : root.findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) out << label->text();
  }
  return out;
}

// The last case types five code points against a stored name of four, so a plain comparison of the
// characters would refuse it.
TEST(TrustSheet, ReplacingAKeyNeedsTheHostNameExactly) {
  struct Case {
    QString typed;
    std::string host;
    bool allowed;
  } cases[] = {
      {"server1", "server1", true},
      {"Server1", "server1", false},
      {"server1 ", "server1", false},
      {" server1", "server1", false},
      {"", "server1", false},
      {QString::fromUtf8("cafe\xcc\x81"), "caf\xc3\xa9", true},  // e + combining acute = é
  };
  for (const auto& c : cases)
    EXPECT_EQ(confirmsHostName(c.typed, c.host), c.allowed) << c.typed.toStdString();
}

class TrustSheetTest : public ::testing::Test {
 protected:
  // Asks on an engine-like thread and returns the sheet showing that question.
  std::unique_ptr<TrustSheet> sheetFor(Asker&) {
    // The question comes from another thread, so it may not be there yet. It has to be pending
    // before it is dereferenced to build the sheet, which is made here directly, without a
    // presenter.
    EXPECT_TRUE(waitFor([&] { return bridge_.pending().has_value(); }));
    auto sheet = std::make_unique<TrustSheet>(*bridge_.pending(), bridge_, services_.theme);
    sheet->show();
    return sheet;
  }
  Services services_;
  HostKeyPromptBridge bridge_;
};

// Both rounds use the same bridge, so the first question must be answered before the second is
// asked, or the second sheet would show the wrong one. The key goes to the sheet itself and not to
// a button, which tests the sheet's default action.
TEST_F(TrustSheetTest, AnUnknownHostTrustsOnReturnAndRefusesOnEscape) {
  for (const auto& [key, expected] :
       {std::pair{Qt::Key_Return, true}, std::pair{Qt::Key_Escape, false}}) {
    Asker asker(bridge_, "server1");
    auto sheet = sheetFor(asker);
    const QStringList texts = labelTexts(*sheet);
    EXPECT_TRUE(texts.contains("Unknown host"));
    EXPECT_TRUE(texts.contains(QString::fromUtf8("server1:22 · ssh-ed25519")))
        << "host and port, as the known-hosts list names them";
    EXPECT_TRUE(texts.contains("SHA256:server1"));
    EXPECT_EQ(sheet->trustButton()->text(), "Trust and connect");
    EXPECT_EQ(sheet->refuseButton()->text(), "Cancel");
    QTest::keyClick(sheet.get(), key);
    EXPECT_EQ(asker.answer.get(), expected);
    EXPECT_FALSE(sheet->isVisible());
  }
}

// Follows the confirmation step by step: Escape does nothing, a name in the wrong case keeps the
// replace button disabled, and the exact name enables it. Even then Return refuses, because
// Disconnect stays the default button. Replacing takes a click on the button itself.
TEST_F(TrustSheetTest, AChangedKeyDisconnectsOnReturnAndReplacesOnlyAfterTheHostNameIsTyped) {
  Asker asker(bridge_, "server1", true);
  auto sheet = sheetFor(asker);
  const QStringList texts = labelTexts(*sheet);
  EXPECT_TRUE(texts.contains("Host key changed"));
  EXPECT_TRUE(texts.contains(QString::fromUtf8("Type “server1” to replace the key")));
  auto fingerprints = sheet->findChildren<QLabel*>();
  const auto old = std::find_if(fingerprints.begin(), fingerprints.end(),
                                [](QLabel* l) { return l->text() == "SHA256:old"; });
  ASSERT_NE(old, fingerprints.end());
  // The strike-through tells the old fingerprint from the new one.
  EXPECT_TRUE((*old)->font().strikeOut());

  QTest::keyClick(sheet.get(), Qt::Key_Escape);  // not a way out of this sheet
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_FALSE(asker.answered());
  EXPECT_FALSE(sheet->trustButton()->isEnabled());
  QTest::keyClicks(sheet->confirmField(), "Server1");
  EXPECT_FALSE(sheet->trustButton()->isEnabled());
  // setText replaces the wrong name typed before; more key clicks would have been added to it.
  sheet->confirmField()->setText("server1");
  EXPECT_TRUE(sheet->trustButton()->isEnabled());
  EXPECT_TRUE(sheet->refuseButton()->isDefault());
  QTest::keyClick(sheet->confirmField(), Qt::Key_Return);
  EXPECT_FALSE(asker.answer.get()) << "Return means Disconnect";

  // Asked only after the first question has its answer, so this one is at the front of the bridge
  // when the second sheet is built.
  Asker second(bridge_, "server1", true);
  auto replace = sheetFor(second);
  replace->confirmField()->setText("server1");
  replace->trustButton()->click();
  EXPECT_TRUE(second.answer.get());
}

// Walks three questions through the presenter: alpha is trusted, bravo is withdrawn with the
// window and shown again before it is refused, and charlie follows. Each asker gets its own
// answer, which proves that a click reaches the question on show and no other.
TEST_F(TrustSheetTest, ThePresenterShowsQueuedQuestionsOneSheetAtATimeAndHoldsThemWhileSuspended) {
  QWidget window;
  window.show();
  TrustSheetPresenter presenter(bridge_, services_.theme);
  presenter.setWindow(&window);
  Asker a(bridge_, "alpha");
  ASSERT_TRUE(waitFor([&] { return presenter.sheet() != nullptr; }));
  Asker b(bridge_, "bravo");
  // The askers run on threads of their own, so the order of the queue is certain only if each
  // question has arrived before the next is asked. The count includes the question already on
  // show: alpha and bravo make 2.
  ASSERT_TRUE(waitFor([&] { return bridge_.waiting() == 2; }));
  Asker c(bridge_, "charlie");
  ASSERT_TRUE(waitFor([&] { return bridge_.waiting() == 3; }));
  EXPECT_EQ(presenter.sheet()->request().hostname, "alpha");
  presenter.sheet()->trustButton()->click();
  EXPECT_TRUE(a.answer.get());
  ASSERT_TRUE(waitFor(
      [&] { return presenter.sheet() && presenter.sheet()->request().hostname == "bravo"; }));

  presenter.setWindow(nullptr);  // locked: the sheet goes, the question stays
  // Checked without a wait: taking the window away removes the sheet within the call, and giving
  // it back below shows the same question again within the call.
  EXPECT_EQ(presenter.sheet(), nullptr);
  EXPECT_FALSE(b.answered());
  presenter.setWindow(&window);
  ASSERT_NE(presenter.sheet(), nullptr);
  EXPECT_EQ(presenter.sheet()->request().hostname, "bravo");
  presenter.sheet()->refuseButton()->click();
  EXPECT_FALSE(b.answer.get());
  ASSERT_TRUE(waitFor(
      [&] { return presenter.sheet() && presenter.sheet()->request().hostname == "charlie"; }));
  presenter.sheet()->trustButton()->click();
  EXPECT_TRUE(c.answer.get());
  // With the queue empty no sheet follows the last answer.
  EXPECT_TRUE(waitFor([&] { return presenter.sheet() == nullptr; }));
}

// Gives each test a sheet for one fixed host and records what its connect callback receives. An
// empty calls_ therefore means that no connection was asked for.
class ConnectSheetTest : public ::testing::Test {
 protected:
  ConnectSheetTest() {
    host_.label = "web";
    host_.address = "10.1.2.3";
    host_.port = 2222;
  }
  // The callback writes into this fixture, so the sheet must not outlive the test.
  std::unique_ptr<ConnectSheet> sheet() {
    auto s = std::make_unique<ConnectSheet>(
        host_,
        [this](const std::string& u, const std::string& p) {
          calls_.push_back({u, p});
        },
        services_.theme);
    s->show();
    return s;
  }
  Services services_;
  corvanthel::vault_store::HostRecord host_{};
  std::vector<std::pair<std::string, std::string>> calls_;
};

// The placeholders are hints only: the user name field shows "user" while its text is empty.
TEST_F(ConnectSheetTest, ShowsTheHostAndStartsEmpty) {
  auto s = sheet();
  const QStringList texts = labelTexts(*s);
  EXPECT_TRUE(texts.contains("Connect to web"));
  EXPECT_TRUE(texts.contains("10.1.2.3:2222"));
  EXPECT_TRUE(texts.contains("Username"));
  EXPECT_TRUE(texts.contains("Password"));
  EXPECT_EQ(s->usernameField()->placeholderText(), "user");
  EXPECT_EQ(s->passwordField()->lineEdit()->placeholderText(), "password");
  EXPECT_TRUE(s->usernameField()->text().isEmpty());
  EXPECT_FALSE(s->passwordField()->revealed());
}

// Only an empty user name blocks connecting, both on the button and for Return in the password
// field. A single blank is enough and is passed on untrimmed, and the password may be empty.
TEST_F(ConnectSheetTest, ConnectNeedsAUserNameAndHandsOverBothTextsUnchanged) {
  auto s = sheet();
  s->passwordField()->setText("pw");
  EXPECT_FALSE(s->connectButton()->isEnabled());
  QTest::keyClick(s->passwordField()->lineEdit(), Qt::Key_Return);
  EXPECT_TRUE(calls_.empty());
  s->passwordField()->setText("");
  QTest::keyClicks(s->usernameField(), " ");
  EXPECT_TRUE(s->connectButton()->isEnabled());
  QTest::keyClick(s->usernameField(), Qt::Key_Return);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0], (std::pair<std::string, std::string>{" ", ""}));
  EXPECT_FALSE(s->isVisible());
  // The password does not stay in the field once the sheet has handed it over.
  EXPECT_TRUE(s->passwordField()->text().isEmpty());
}

TEST_F(ConnectSheetTest, EscapeClosesWithoutConnecting) {
  auto s = sheet();
  QTest::keyClicks(s->usernameField(), "me");
  QTest::keyClick(s.get(), Qt::Key_Escape);
  EXPECT_FALSE(s->isVisible());
  EXPECT_TRUE(calls_.empty());
}

// A number formatted for a locale could read 2,222. The labels are read without showing the sheet,
// so no event loop is needed.
TEST(ConnectSheetAddress, ThePortShowsWithoutGrouping) {
  Services services;
  corvanthel::vault_store::HostRecord host{};
  host.label = "h";
  host.address = "a.example";
  for (const auto& [port, text] :
       {std::pair{22, "a.example:22"}, std::pair{2222, "a.example:2222"}}) {
    host.port = port;
    ConnectSheet sheet(host, nullptr, services.theme);
    EXPECT_TRUE(labelTexts(sheet).contains(text)) << text;
  }
}

// Drives a controller that has no real connection. Until attachRecorder() is called nothing is
// attached, which some tests use on purpose; afterwards input_ holds the bytes sent and sizes_ the
// grids reported, in order.
class ControllerTest : public ::testing::Test {
 protected:
  // Attaches a stream that never carries output, so that just the input and size callbacks matter.
  // The callbacks write into the fixture, whose records are declared after the controller.
  void attachRecorder() {
    controller_.attach(
        std::make_shared<corvanthel::ssh_engine::EventStream<corvanthel::ssh_engine::Bytes>>(),
        [this](std::span<const std::uint8_t> b) { input_.append(b.begin(), b.end()); },
        [this](int c, int r) {
          sizes_.push_back({c, r});
        },
        [] {});
  }
  // Two scrolls 0.5 apart are enough for two gestures. The assertion ends only this helper, so a
  // caller goes on after a failure.
  void showHint() {
    controller_.noteFutileScroll(10.0);
    controller_.noteFutileScroll(10.5);
    ASSERT_TRUE(controller_.hintVisible());
  }
  Services services_;
  TerminalController controller_{services_.theme, services_.prefs};
  std::string input_;
  std::vector<std::pair<int, int>> sizes_;
};

// Scrolls 0.1 apart merge into one gesture however long they go on: here from 1.0 to about 2.9.
// The one at 3.5 comes about 0.6 after the last and so begins the second gesture.
TEST_F(ControllerTest, TheHintShowsOnTheSecondSeparateFutileGesture) {
  for (double t = 1.0; t < 3.0; t += 0.1) controller_.noteFutileScroll(t);  // one long burst
  EXPECT_FALSE(controller_.hintVisible());
  controller_.noteFutileScroll(3.5);
  EXPECT_TRUE(controller_.hintVisible());
}

// The key that hides the hint is not swallowed: the same call also passes it to the session.
TEST_F(ControllerTest, TypingHidesTheHintAndStillReachesTheSession) {
  attachRecorder();
  showHint();
  const std::uint8_t key[] = {'q'};
  controller_.sendInput(key);
  EXPECT_FALSE(controller_.hintVisible());
  EXPECT_EQ(input_, "q");
}

TEST_F(ControllerTest, AttachSendsTheViewsGridAndSizesBelowOneAreNeverSent) {
  controller_.terminalView()->show();
  controller_.terminalView()->resize(controller_.terminalView()->sizeForGrid(77, 21));
  // The grid follows the resize, so attaching waits until the view really has 77 columns;
  // otherwise an older size could be the one reported.
  ASSERT_TRUE(waitFor([&] { return controller_.terminalView()->columns() == 77; }));
  attachRecorder();
  ASSERT_FALSE(sizes_.empty());
  EXPECT_EQ(sizes_.back(), (std::pair<int, int>{77, 21}));
  const auto before = sizes_.size();
  // A height of 0 leaves no room for a row. Events are processed so that a report caused by the
  // resize would be in the record before it is checked.
  controller_.terminalView()->resize(controller_.terminalView()->width(), 0);
  QCoreApplication::processEvents();
  for (auto [c, r] : sizes_) EXPECT_TRUE(c >= 1 && r >= 1);
  EXPECT_GE(sizes_.size(), before);
}

// Feeds 50 lines more than the limit and expects exactly the limit to be kept. For 1000 that is
// 1050 lines; a view of 30 rows scrolls 1021 of them off, and the oldest 21 are dropped. A view of
// more than 51 rows would not fill the scrollback.
TEST_F(ControllerTest, ScrollbackComesFromTheSettingsWithAThousandLinesForNothingOrZero) {
  struct Case {
    std::optional<qint64> stored;
    std::size_t lines;
  } cases[] = {{std::nullopt, 1000}, {0, 1000}, {-3, 1000}, {5000, 5000}};
  for (const auto& c : cases) {
    // Fresh services for each case keep one stored value from reaching the next, and the value is
    // stored before the controller is built.
    Services services;
    if (c.stored)
      services.prefs.setInteger(corvanthel::shell::prefkeys::terminalScrollback, *c.stored);
    TerminalController controller(services.theme, services.prefs);
    auto* view = controller.terminalView();
    view->show();
    for (std::size_t i = 0; i < c.lines + 50; ++i) view->feed("x\r\n");
    EXPECT_EQ(view->core().scrollback().size(), c.lines) << c.stored.value_or(-1);
  }
}

// What the terminal log category writes while the object lives, with the category on.
class TerminalLog {
 public:
  // The list is static and survives the object, so it is emptied first. Qt's message handler is
  // global too, so only one of these objects may live at a time.
  TerminalLog() {
    lines().clear();
    QLoggingCategory::setFilterRules(QStringLiteral("corvanthel.terminal.debug=true"));
    previous_ = qInstallMessageHandler(&record);
  }
  // Puts the earlier handler back and clears the filter rules, so later tests log as before.
  ~TerminalLog() {
    qInstallMessageHandler(previous_);
    QLoggingCategory::setFilterRules(QString());
  }
  // Static because Qt takes a plain function as message handler, which has no object to write to.
  static std::vector<std::string>& lines() {
    static std::vector<std::string> recorded;
    return recorded;
  }

 private:
  // Keeps the terminal category and drops the rest; nothing is passed on to the earlier handler
  // while this one is installed.
  static void record(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (context.category && std::string(context.category) == "corvanthel.terminal")
      lines().push_back(message.toStdString());
  }
  QtMessageHandler previous_ = nullptr;
};

// Two connections with two chunks each must give two lines, not four. The chunks carry a "pw-"
// mark that would show up in the log if output text were written there.
TEST_F(ControllerTest, TheLogNotesTheFirstOutputOfEachConnectionOnceAndNeverItsText) {
  TerminalLog log;
  auto& view = *controller_.terminalView();
  for (const std::string connection : {"first", "second"}) {
    auto output = std::make_shared<corvanthel::ssh_engine::EventStream<corvanthel::ssh_engine::Bytes>>();
    controller_.attach(
        output, [](std::span<const std::uint8_t>) {}, [](int, int) {}, [] {});
    for (const std::string& chunk : {"pw-" + connection + "-a", "pw-" + connection + "-b"}) {
      const std::string line = chunk + "\r\n";
      output->push(corvanthel::ssh_engine::Bytes(line.begin(), line.end()));
      // Waiting for each chunk to appear before pushing the next keeps the two from merging into
      // one batch, which would hide a line logged for every batch. The chunk texts all differ, so
      // text left from before cannot satisfy the wait.
      ASSERT_TRUE(waitFor([&] {
        return corvanthel::terminal::testing::viewText(view).find(chunk) != std::string::npos;
      })) << chunk;
    }
  }
  ASSERT_EQ(log.lines().size(), 2u);
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.rfind("first session output in the view", 0), 0u) << line;
    EXPECT_EQ(line.find("pw-"), std::string::npos) << line;
  }
}

// What a full-screen program left set (the alternate screen, mouse reporting, cursor
// keys) goes with its connection: when its output ends, and when another connection is
// attached without an end seen.
TEST_F(ControllerTest, ANewConnectionStartsOnATerminalInItsInitialState) {
  auto& view = *controller_.terminalView();
  // Prints a line on the normal screen, then sets the alternate screen, mouse reporting with its
  // SGR format, application cursor keys and a scroll region of rows 2 to 3.
  const std::string program = "$ vim\r\n\x1b[?1049h\x1b[?1000h\x1b[?1006h\x1b[?1h\x1b[2;3r";
  for (const bool ended : {true, false}) {
    auto output = std::make_shared<corvanthel::ssh_engine::EventStream<corvanthel::ssh_engine::Bytes>>();
    controller_.attach(
        output, [](std::span<const std::uint8_t>) {}, [](int, int) {}, [] {});
    output->push(corvanthel::ssh_engine::Bytes(program.begin(), program.end()));
    ASSERT_TRUE(waitFor([&] { return view.isAlternateScreen(); }));
    ASSERT_NE(view.core().mouseMode(), corvanthel::terminal_view::MouseMode::None);
    if (ended) {
      output->end();
      ASSERT_TRUE(waitFor([&] { return !view.isAlternateScreen(); })) << "ended";
    } else {
      controller_.attach(
          std::make_shared<corvanthel::ssh_engine::EventStream<corvanthel::ssh_engine::Bytes>>(),
          [](std::span<const std::uint8_t>) {}, [](int, int) {}, [] {});
      // No wait here: attaching has to reset the terminal before it returns, while the end of a
      // stream arrives through the event loop.
      EXPECT_FALSE(view.isAlternateScreen()) << "attached";
    }
    EXPECT_EQ(view.core().mouseMode(), corvanthel::terminal_view::MouseMode::None);
    std::string typed;
    auto connection = QObject::connect(&view, &corvanthel::terminal_view::TerminalView::bytesTyped,
                                       [&](const QByteArray& b) { typed += b.toStdString(); });
    // The cursor-key mode is seen through what Up sends: ESC [ A in the initial state, ESC O A
    // while application cursor keys are set.
    view.core().key(VTERM_KEY_UP, VTERM_MOD_NONE);
    QObject::disconnect(connection);
    EXPECT_EQ(typed, "\x1b[A") << (ended ? "ended" : "attached");
    EXPECT_NE(corvanthel::terminal::testing::viewText(view).find("$ vim"), std::string::npos)
        << "the old session's text stays";
  }
}

// The bytes are Ctrl-a (0x01) and Esc (0x1b), the keys the card lists for entering copy mode.
// Comparing the whole record shows that they went out once. The first click, with nothing
// attached, must still hide the hint.
TEST_F(ControllerTest, EnterCopyModeSendsTheScreenPrefixOnceThenHidesAndFocuses) {
  CopyModeHintView card(controller_, services_.theme, services_.prefs);
  showHint();
  card.enterCopyModeButton()->click();  // nothing attached: nothing to send
  EXPECT_FALSE(controller_.hintVisible());
  EXPECT_TRUE(input_.empty());
  attachRecorder();
  showHint();
  card.enterCopyModeButton()->click();
  EXPECT_EQ(input_, std::string("\x01\x1b"));
  EXPECT_FALSE(controller_.hintVisible());
}

// Closing the card hides the hint for now and leaves the preference alone, so it can be shown
// again. The other button stores the preference, after which two scrolls 1.0 apart, otherwise
// enough, no longer bring it up.
TEST_F(ControllerTest, DontShowAgainIsRememberedAndTheCloseButtonIsNot) {
  CopyModeHintView card(controller_, services_.theme, services_.prefs);
  showHint();
  card.dismissButton()->click();
  EXPECT_FALSE(controller_.hintVisible());
  EXPECT_FALSE(corvanthel::shell::copyModeHintSuppressed(services_.prefs));
  EXPECT_EQ(card.dismissButton()->toolTip(), "Dismiss");
  showHint();
  card.dontShowAgainButton()->click();
  EXPECT_FALSE(controller_.hintVisible());
  EXPECT_TRUE(corvanthel::shell::copyModeHintSuppressed(services_.prefs));
  controller_.noteFutileScroll(20.0);
  controller_.noteFutileScroll(21.0);
  EXPECT_FALSE(controller_.hintVisible());
}

// Compares the texts to the last blank, since the double spaces separate one key from the next.
TEST(CopyModeHintRows, TheNineKeyRowsInOrderWithTheirBlanks) {
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Enter copy mode", "Ctrl-a  Esc"},
      {"Move", "↑ ↓   or   k  j"},
      {"Half page", "Ctrl-u  Ctrl-d"},
      {"Full page", "Ctrl-b  Ctrl-f"},
      {"Top / bottom", "g   G"},
      {"Search", "/  ?   then  n"},
      {"Select & copy", "Space, move, Space"},
      {"Exit", "Esc"},
      {"Paste back", "Ctrl-a  ]"},
  };
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& row : copyModeKeyRows()) got.push_back({row.action, row.keys});
  EXPECT_EQ(got, expected);
}

}  // namespace
