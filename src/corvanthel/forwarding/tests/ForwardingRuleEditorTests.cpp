// The forwarding rule sheet: how a rule fills the form, which forms make which record
// (or none, with the line the sheet shows), the save that waits for its caller, and the
// dialog's widgets driving the model.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "corvanthel/forwarding/ForwardingRuleEditor.h"
#include "corvanthel/forwarding/ForwardingRuleEditorDialog.h"
#include "corvanthel/forwarding/ListenAddress.h"
#include "corvanthel/shell/ThemeManager.h"
#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::forwarding;
using corvanthel::vault_store::ForwardingRuleRecord;
using corvanthel::vault_store::HostRecord;

// Every field differs from what an untouched new rule holds. Its host is H-OLD, so a test that
// passes another host ID can tell the argument from the record, and both dates are filled, so a
// test can see which of them survives a save.
ForwardingRuleRecord storedRule() {
  return ForwardingRuleRecord{"R1",
                              "H-OLD",
                              ForwardingType::remote,
                              "0.0.0.0",
                              8080,
                              "db",
                              5432,
                              true,
                              "2025-01-01T00:00:00.000Z",
                              "2025-02-01T00:00:00.000Z"};
}

// Listen port 0 and no destination: the state in which the form shows an empty port and cannot be
// saved until a port and a destination are typed.
ForwardingRuleRecord newRule() {
  return ForwardingRuleRecord{
      "R2", "H1", ForwardingType::local, "127.0.0.1", 0, std::nullopt, std::nullopt, false, "", ""};
}

// The value-initialised record leaves the other fields at their defaults; label and address are
// the two parts the host picker puts in its text.
HostRecord host(const std::string& id, const std::string& label, const std::string& address) {
  HostRecord h{};
  h.id = id;
  h.label = label;
  h.address = address;
  h.connType = ConnType::ssh;
  return h;
}

// The host stays H1 and the rule stays switched off, so a case differs from the next only in the
// values it passes. Ports are strings because turning typed text into a number is part of what is
// checked.
RuleForm form(ForwardingType type, std::string bindAddr, std::string bindPort, std::string destAddr,
              std::string destPort) {
  return RuleForm{"H1",
                  type,
                  std::move(bindAddr),
                  std::move(bindPort),
                  std::move(destAddr),
                  std::move(destPort),
                  false};
}

TEST(RuleEditorOpening, FillsTheFormFromTheRuleAndTheGivenHost) {
  const auto f = formFromRule(storedRule(), "H1");
  EXPECT_EQ(f.hostID, "H1");  // the argument, not the rule's own host
  EXPECT_EQ(f.type, ForwardingType::remote);
  EXPECT_EQ(f.bindAddr, "0.0.0.0");
  EXPECT_EQ(f.bindPort, "8080");
  EXPECT_EQ(f.destAddr, "db");
  EXPECT_EQ(f.destPort, "5432");
  EXPECT_TRUE(f.enabled);

  // The two port fields treat zero differently. A listen port of 0 or less becomes empty text,
  // while a destination port is empty only when the rule has none, so a stored 0 appears as "0".
  struct Case {
    const char* name;
    std::int64_t bindPort;
    std::optional<std::int64_t> destPort;
    std::string shownBind, shownDest;
  } cases[] = {{"auto port shows empty", 0, std::nullopt, "", ""},
               {"negative port shows empty", -5, std::nullopt, "", ""},
               {"stored destination 0 shows 0", 22, 0, "22", "0"}};
  for (const auto& c : cases) {
    // Each case starts from a rule without a destination address, which is why the address field
    // is expected to be empty throughout.
    auto rule = newRule();
    rule.bindPort = c.bindPort;
    rule.destPort = c.destPort;
    const auto shown = formFromRule(rule, "H1");
    EXPECT_EQ(shown.bindPort, c.shownBind) << c.name;
    EXPECT_EQ(shown.destPort, c.shownDest) << c.name;
    EXPECT_EQ(shown.destAddr, "") << c.name;
  }
}

// Each form either makes a record with these values or none; a port out of range names
// why beside its field.
TEST(RuleEditorChecking, FormsMakeTheirRecordOrNone) {
  using T = ForwardingType;
  // Only the values that vary between cases; id, host and dates are the same for each record and
  // are checked directly in the loop.
  struct Expected {
    std::string bindAddr;
    std::int64_t bindPort;
    std::optional<std::string> destAddr;
    std::optional<std::int64_t> destPort;
  };
  // Both problems default to none, so a case that leaves them out also asserts that no line is
  // shown. "80a", for example, makes no record and yet no message appears beside the field.
  struct Case {
    const char* name;
    RuleForm form;
    std::optional<Expected> record;
    std::optional<std::string> bindProblem = std::nullopt;
    std::optional<std::string> destProblem = std::nullopt;
  };
  // Text that is no number and a number out of range are refused differently. "70000" parses and
  // earns the range message; "99999999999999999999" does not fit in 64 bits, fails to parse and is
  // refused without a message. The lower bounds differ too: 0 is a valid listen port but not a
  // valid destination port.
  const Case cases[] = {
      {"local", form(T::local, "127.0.0.1", "5433", "localhost", "5432"),
       Expected{"127.0.0.1", 5433, "localhost", 5432}},
      {"sign accepted", form(T::local, "127.0.0.1", "+8080", "db", "+1"),
       Expected{"127.0.0.1", 8080, "db", 1}},
      {"empty listen address becomes loopback", form(T::remote, "", "9000", "web", "80"),
       Expected{"127.0.0.1", 9000, "web", 80}},
      {"blank listen address kept as typed", form(T::remote, "  ", "9000", "web", "80"),
       Expected{"  ", 9000, "web", 80}},
      {"listen port 0 is any free port", form(T::local, "127.0.0.1", "0", "db", "5432"),
       Expected{"127.0.0.1", 0, "db", 5432}},
      {"highest ports", form(T::local, "127.0.0.1", "65535", "db", "65535"),
       Expected{"127.0.0.1", 65535, "db", 65535}},
      {"dynamic ignores the hidden destination", form(T::dynamic, "127.0.0.1", "1080", "x", "zz"),
       Expected{"127.0.0.1", 1080, std::nullopt, std::nullopt}},
      {"empty listen port", form(T::local, "127.0.0.1", "", "db", "5432"), std::nullopt},
      {"leading blank", form(T::local, "127.0.0.1", " 8080", "db", "5432"), std::nullopt},
      {"trailing blank", form(T::local, "127.0.0.1", "8080 ", "db", "5432"), std::nullopt},
      {"digits then letter", form(T::local, "127.0.0.1", "80a", "db", "5432"), std::nullopt},
      {"lone sign", form(T::dynamic, "127.0.0.1", "+", "", ""), std::nullopt},
      {"empty destination host", form(T::local, "127.0.0.1", "8080", "", "5432"), std::nullopt},
      {"destination port does not parse", form(T::remote, "127.0.0.1", "8080", "db", "x"),
       std::nullopt},
      {"listen port above range", form(T::local, "127.0.0.1", "70000", "db", "5432"), std::nullopt,
       "Port must be between 0 and 65535."},
      {"negative listen port", form(T::dynamic, "127.0.0.1", "-1", "", ""), std::nullopt,
       "Port must be between 0 and 65535."},
      {"destination port 0", form(T::local, "127.0.0.1", "8080", "db", "0"), std::nullopt,
       std::nullopt, "Port must be between 1 and 65535."},
      {"destination port above range", form(T::remote, "127.0.0.1", "8080", "db", "65536"),
       std::nullopt, std::nullopt, "Port must be between 1 and 65535."},
      {"overflow is no number at all",
       form(T::local, "127.0.0.1", "99999999999999999999", "db", "5432"), std::nullopt},
  };
  for (const auto& c : cases) {
    // The id and the creation date come from the caller rather than the form, so the same two
    // values must come back in each record made.
    const auto rule = ruleFromForm(c.form, "R9", "2025-01-01T00:00:00.000Z");
    EXPECT_EQ(bindPortProblem(c.form), c.bindProblem) << c.name;
    EXPECT_EQ(destPortProblem(c.form), c.destProblem) << c.name;
    // Has to be fatal: past this point a record exists exactly when one is expected, so the loop
    // can skip on the first and dereference both. A mismatch ends the test, and later cases do not
    // run.
    ASSERT_EQ(rule.has_value(), c.record.has_value()) << c.name;
    if (!rule) continue;
    EXPECT_EQ(rule->id, "R9") << c.name;
    EXPECT_EQ(rule->hostId, "H1") << c.name;
    EXPECT_EQ(rule->type, c.form.type) << c.name;
    EXPECT_EQ(rule->bindAddr, c.record->bindAddr) << c.name;
    EXPECT_EQ(rule->bindPort, c.record->bindPort) << c.name;
    EXPECT_EQ(rule->destAddr, c.record->destAddr) << c.name;
    EXPECT_EQ(rule->destPort, c.record->destPort) << c.name;
    EXPECT_EQ(rule->createdAt, "2025-01-01T00:00:00.000Z") << c.name;
    // The caller passes no update date and the form has none, so the field stays empty in a fresh
    // record.
    EXPECT_EQ(rule->updatedAt, "") << c.name;
  }
  // A dynamic rule needs no destination and 1080 is in range, so this form is complete except for
  // its host. Clearing the host is therefore the only possible cause of the refusal.
  auto noHost = form(ForwardingType::dynamic, "127.0.0.1", "1080", "", "");
  noHost.hostID.clear();
  EXPECT_FALSE(ruleFromForm(noHost, "R9", "").has_value());
}

TEST(RuleEditorTexts, FollowTheKind) {
  EXPECT_EQ(listenCaption(ForwardingType::remote), "Bind on server");
  EXPECT_EQ(listenCaption(ForwardingType::local), "Listen address");
  EXPECT_EQ(listenCaption(ForwardingType::dynamic), "Listen address");
  EXPECT_EQ(explanation(ForwardingType::local),
            "This computer listens; connections are forwarded to destination via the server.");
  EXPECT_EQ(explanation(ForwardingType::remote),
            "Server listens; connections there are forwarded to destination from this computer.");
  EXPECT_EQ(explanation(ForwardingType::dynamic),
            "A local SOCKS5 proxy; apps pick the destination per-connection.");
}

// An empty listen address is the loopback address; any address other machines can reach
// is named under the field, for a rule of this computer and of the server alike.
TEST(RuleEditorTexts, AListenAddressBeyondLoopbackIsNamed) {
  // Only the empty string is replaced; an address that was typed comes back unchanged.
  EXPECT_EQ(listenAddress(""), "127.0.0.1");
  EXPECT_EQ(listenAddress("10.0.0.2"), "10.0.0.2");
  struct Case {
    ForwardingType type;
    std::string address;
    std::optional<std::string> warning;
  };
  const Case cases[] = {
      {ForwardingType::local, "", std::nullopt},
      {ForwardingType::dynamic, "127.0.0.1", std::nullopt},
      {ForwardingType::local, "127.1.2.3", std::nullopt},
      {ForwardingType::local, "localhost", std::nullopt},
      {ForwardingType::local, "LocalHost", std::nullopt},
      {ForwardingType::dynamic, "::1", std::nullopt},
      {ForwardingType::dynamic, "0.0.0.0",
       "Listens on every network interface: other machines on the network can connect."},
      {ForwardingType::local, "::",
       "Listens on every network interface: other machines on the network can connect."},
      {ForwardingType::local, "192.168.1.5",
       "Listens on \u201C192.168.1.5\u201D: other machines on the network can connect."},
      {ForwardingType::local, "128.0.0.1",
       "Listens on \u201C128.0.0.1\u201D: other machines on the network can connect."},
      {ForwardingType::remote, "0.0.0.0",
       "The server listens on every network interface: other machines on its network can connect."},
  };
  for (const auto& c : cases) {
    // Port and destination are fixed and valid, so only the kind and the address can change the
    // answer.
    EXPECT_EQ(listenWarning(form(c.type, c.address, "1080", "db", "5432")), c.warning) << c.address;
  }
}

// The caller's action finishes later: Save stays off meanwhile, a failure keeps the sheet
// open with its text, and a retry that succeeds closes it.
TEST(RuleEditorSaving, WaitsForTheCallerAndKeepsAFailureOpen) {
  std::vector<ForwardingRuleRecord> handed;
  // Keeps the callback of the latest save, which lets the test decide when that save finishes and
  // how.
  RuleSaveDone pending;
  // The empty host list is what leaves the sheet without a picker; the rule is then saved for the
  // host given here, H1.
  ForwardingRuleEditor editor(storedRule(), "H1", {},
                              [&](const ForwardingRuleRecord& r, RuleSaveDone done) {
                                handed.push_back(r);
                                pending = std::move(done);
                              });
  QSignalSpy saved(&editor, &ForwardingRuleEditor::saved);
  EXPECT_FALSE(editor.showsHostPicker());
  ASSERT_TRUE(editor.saveEnabled());

  editor.save();
  editor.save();  // a second press while the first runs hands nothing more
  // Fatal because the lines below index the first record.
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].hostId, "H1");
  EXPECT_EQ(handed[0].createdAt, "2025-01-01T00:00:00.000Z");
  // The stored rule carries an update date of its own, so the empty value proves that a save keeps
  // the creation date and drops the other one.
  EXPECT_EQ(handed[0].updatedAt, "");
  EXPECT_TRUE(editor.saving());
  EXPECT_FALSE(editor.saveEnabled());

  // Text passed to the callback means failure and is shown as it stands; passing nothing means
  // success.
  pending(std::string("Couldn't save the rule: disk I/O error"));
  EXPECT_EQ(saved.count(), 0);
  EXPECT_EQ(editor.saveError(), "Couldn't save the rule: disk I/O error");
  EXPECT_TRUE(editor.saveEnabled());

  editor.save();
  ASSERT_EQ(handed.size(), 2u);
  // The earlier failure is already gone while the retry is still running, since the callback of
  // the second save has not been called yet.
  EXPECT_FALSE(editor.saveError().has_value());
  // The second save replaced the callback held here, so this finishes the retry, not the first
  // attempt.
  pending(std::nullopt);
  EXPECT_EQ(saved.count(), 1);
}

TEST(RuleEditorSaving, UnusableFormHandsNothing) {
  int calls = 0;
  ForwardingRuleEditor editor(newRule(), "H1", {},
                              [&](const ForwardingRuleRecord&, RuleSaveDone) { ++calls; });
  EXPECT_FALSE(editor.canSave());  // the default port 0 shows empty
  editor.save();
  EXPECT_EQ(calls, 0);
  // A typed "0" is accepted as any free port, although the same value in the stored rule was shown
  // as empty and blocked the save. The two destination edits are needed as well, because a local
  // rule without a host or port makes no record.
  editor.edit([](RuleForm& f) { f.bindPort = "0"; });
  editor.edit([](RuleForm& f) { f.destAddr = "db"; });
  editor.edit([](RuleForm& f) { f.destPort = "5432"; });
  EXPECT_TRUE(editor.canSave());
}

TEST(RuleEditorSaving, AFinishAfterTheSheetIsGoneIsHarmless) {
  // Declared before the editor and kept after it, so the callback can still be called once the
  // editor has been destroyed.
  RuleSaveDone pending;
  auto editor = std::make_unique<ForwardingRuleEditor>(
      storedRule(), "H1", std::vector<HostRecord>{},
      [&](const ForwardingRuleRecord&, RuleSaveDone done) { pending = std::move(done); });
  editor->save();
  editor.reset();
  // No expectation follows: the check is that this call returns with the editor already gone.
  pending(std::nullopt);
}

// A theme over preferences of its own, for the dialogs.
struct Theme {
  // Declaration order matters: the preferences file lies inside the directory and the manager is
  // built on the preferences. Destruction runs in reverse, so the directory goes last.
  testsupport::TempDir dir;
  corvanthel::platform::Preferences prefs{QString::fromStdString((dir.path() / "prefs.conf").string())};
  corvanthel::shell::ThemeManager manager{prefs};
};

TEST(RuleEditorDialog, WidgetsDriveTheModel) {
  Theme themes;
  auto& theme = themes.manager;
  std::optional<ForwardingRuleRecord> saved;
  auto* model = new ForwardingRuleEditor(newRule(), "H1", {},
                                         [&](const ForwardingRuleRecord& r, RuleSaveDone done) {
                                           saved = r;
                                           done(std::nullopt);
                                         });
  ForwardingRuleEditorDialog dialog(model, theme);
  EXPECT_EQ(dialog.hostPicker(), nullptr);
  // Both the listen port and the destination are still empty, and either one is enough to keep
  // Save off.
  EXPECT_FALSE(dialog.saveButton()->isEnabled());
  EXPECT_EQ(dialog.bindAddrField()->text(), "127.0.0.1");
  EXPECT_EQ(dialog.bindPortField()->text(), "");

  // Shows the dialog without blocking, unlike exec(). A child widget reports itself visible only
  // while its window is shown, so the visibility check below depends on this.
  dialog.open();
  // Sends real key events, so the field reports an edit by the user and the change travels to the
  // model along the same path as in use.
  QTest::keyClicks(dialog.bindPortField(), "70000");
  EXPECT_FALSE(dialog.saveButton()->isEnabled());
  dialog.bindPortField()->clear();
  QTest::keyClicks(dialog.bindPortField(), "8080");
  // With the dynamic kind the missing destination no longer counts, so port 8080 alone is enough
  // to turn Save on; going back to local asks for the destination again.
  QTest::mouseClick(dialog.typeButton(ForwardingType::dynamic), Qt::LeftButton);
  EXPECT_FALSE(dialog.destAddrField()->isVisible());
  EXPECT_TRUE(dialog.saveButton()->isEnabled());
  QTest::mouseClick(dialog.typeButton(ForwardingType::local), Qt::LeftButton);
  EXPECT_FALSE(dialog.saveButton()->isEnabled());
  QTest::keyClicks(dialog.destAddrField(), "localhost");
  QTest::keyClicks(dialog.destPortField(), "5432");
  // The new rule starts switched off, so one click turns it on, which the saved record must show.
  dialog.enabledBox()->click();
  ASSERT_TRUE(dialog.saveButton()->isEnabled());
  // The save action calls its callback at once, so the record is stored and the dialog accepted by
  // the time the click returns, and no waiting is needed.
  QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);

  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->type, ForwardingType::local);
  EXPECT_EQ(saved->bindPort, 8080);
  EXPECT_EQ(saved->destAddr, "localhost");
  EXPECT_EQ(saved->destPort, 5432);
  EXPECT_TRUE(saved->enabled);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// A stored rule that listens on every interface says so in the sheet as it opens, and the
// line goes once the address is loopback again.
TEST(RuleEditorDialog, ShowsWhereARuleOpenToTheNetworkListens) {
  Theme themes;
  auto* model = new ForwardingRuleEditor(storedRule(), "H1", {}, [](auto&&, RuleSaveDone done) { done(std::nullopt); });
  ForwardingRuleEditorDialog dialog(model, themes.manager);
  dialog.open();
  EXPECT_TRUE(dialog.exposureLine()->isVisible());
  EXPECT_EQ(dialog.exposureLine()->text().toStdString(),
            "The server listens on every network interface: other machines on its network can connect.");
  dialog.bindAddrField()->selectAll();
  QTest::keyClicks(dialog.bindAddrField(), "127.0.0.1");
  EXPECT_FALSE(dialog.exposureLine()->isVisible());
}

TEST(RuleEditorDialog, HostPickerOffersTheGivenHostsAndKeepsAnUnlistedOne) {
  Theme themes;
  auto& theme = themes.manager;
  std::optional<ForwardingRuleRecord> saved;
  auto* model = new ForwardingRuleEditor(
      storedRule(), "H-GONE", {host("H1", "web", "10.0.0.1"), host("H2", "db", "10.0.0.2")},
      [&](const ForwardingRuleRecord& r, RuleSaveDone done) {
        saved = r;
        done(std::nullopt);
      });
  ForwardingRuleEditorDialog dialog(model, theme);
  ASSERT_NE(dialog.hostPicker(), nullptr);
  ASSERT_EQ(dialog.hostPicker()->count(), 2);
  EXPECT_EQ(dialog.hostPicker()->itemText(1), QString::fromUtf8("db \u00B7 10.0.0.2"));
  // An index of -1 means nothing is selected. The picker does not fall back to its first entry,
  // which would silently move the rule to another host.
  EXPECT_EQ(dialog.hostPicker()->currentIndex(), -1);
  model->save();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->hostId, "H-GONE");

  dialog.hostPicker()->setCurrentIndex(1);
  // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
  // emits it to stand for that choice.
  emit dialog.hostPicker()->activated(1);
  model->save();
  EXPECT_EQ(saved->hostId, "H2");
}

}  // namespace
