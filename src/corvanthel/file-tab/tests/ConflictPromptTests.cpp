// The conflict question: each answer with and without "apply to all", given once; the
// sheet's keys (S, K, and Return for the safe answer) and that nothing else closes it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "corvanthel/file-tab/ConflictPrompt.h"
#include "corvanthel/file-tab/ConflictPromptSheet.h"
#include "corvanthel/shell/ThemeManager.h"
#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::file_tab {
namespace {

using file_transfer::ConflictPolicy;

// Only the first real answer counts. `ask` is ignored without using up that one answer, so
// keepBoth is still accepted after it, and the overwrite that follows is dropped without a second
// signal.
TEST(ConflictPrompt, AnswersOnceWithTheApplyToAllChoice) {
  ConflictPrompt prompt(QStringLiteral("my \"notes\" .txt"));
  EXPECT_EQ(prompt.headline(), "\u201Cmy \"notes\" .txt\u201D already exists");
  QSignalSpy answered(&prompt, &ConflictPrompt::answeredWith);
  prompt.answer(ConflictPolicy::ask);  // not an answer
  EXPECT_EQ(answered.count(), 0);
  // The choice has to be set before answer(), because it travels with the signal as its second
  // argument.
  prompt.setApplyToAll(true);
  prompt.answer(ConflictPolicy::keepBoth);
  prompt.answer(ConflictPolicy::overwrite);
  ASSERT_EQ(answered.count(), 1);
  EXPECT_EQ(answered[0][0].value<ConflictPolicy>(), ConflictPolicy::keepBoth);
  EXPECT_TRUE(answered[0][1].toBool());
  EXPECT_EQ(prompt.answered(), ConflictPolicy::keepBoth);
}

// A link at the target's name: the question says so, and what an overwrite does to it.
TEST(ConflictPrompt, SaysWhenTheNameIsALink) {
  const ConflictPrompt file(QStringLiteral("a.txt"));
  EXPECT_EQ(file.detail(), "Choose what to do with the incoming file.");
  const ConflictPrompt link(QStringLiteral("a.txt"), true);
  EXPECT_EQ(link.headline(), "\u201Ca.txt\u201D already exists as a symbolic link");
  EXPECT_EQ(link.detail(),
            "Choose what to do with the incoming file. Overwrite replaces the link itself; the file "
            "it points to is left as it is.");
}

class ConflictSheetTest : public ::testing::Test {
 protected:
  struct Answer {
    ConflictPolicy policy;
    bool all;
  };
  // Builds a new prompt and sheet, lets `act` work on the open sheet, and returns what the signal
  // carried, or nothing if no answer came. The checks in here are EXPECT_ ones because gtest's
  // ASSERT_ macros need a function that returns void.
  std::optional<Answer> press(const std::function<void(ConflictPromptSheet&)>& act) {
    ConflictPrompt prompt(QStringLiteral("report.pdf"));
    std::optional<Answer> got;
    QObject::connect(&prompt, &ConflictPrompt::answeredWith, [&](ConflictPolicy p, bool all) {
      got = Answer{p, all};
    });
    // Declared after the prompt it refers to, so it is destroyed first.
    ConflictPromptSheet sheet(prompt, theme_);
    sheet.open();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    // Qt matches shortcuts only in the active window, so the sheet is made active and the event
    // loop gets a short turn before keys are sent.
    sheet.activateWindow();
    QTest::qWait(20);
    act(sheet);
    if (got) {
      EXPECT_FALSE(sheet.isVisible());
      // Skip closes the sheet as Accepted too, so the dialog's result doesn't tell the answers
      // apart; only the signal's policy does.
      EXPECT_EQ(sheet.result(), QDialog::Accepted);
    }
    return got;
  }

  // The order of these members matters: the theme manager is built on the preferences, and their
  // path lies in the temporary folder.
  testsupport::TempDir dir_;
  platform::Preferences prefs_{QString::fromStdString((dir_.path() / "prefs.conf").string())};
  shell::ThemeManager theme_{prefs_};
};

TEST_F(ConflictSheetTest, KeysAnswerAndReturnSkips) {
  struct Case {
    Qt::Key key;
    ConflictPolicy policy;
  } cases[] = {{Qt::Key_S, ConflictPolicy::skip},
               {Qt::Key_K, ConflictPolicy::keepBoth},
               {Qt::Key_Return, ConflictPolicy::skip}};
  for (const auto& c : cases) {
    const auto got = press([&](ConflictPromptSheet& s) { QTest::keyClick(&s, c.key); });
    ASSERT_TRUE(got) << c.key;
    EXPECT_EQ(got->policy, c.policy) << c.key;
    EXPECT_FALSE(got->all);
  }
}

TEST_F(ConflictSheetTest, ButtonsAnswerWithTheCheckbox) {
  auto got = press([](ConflictPromptSheet& s) {
    // The box is ticked first because the button's click answers and closes the sheet.
    s.applyToAllBox()->click();
    s.keepBothButton()->click();
  });
  ASSERT_TRUE(got);
  EXPECT_EQ(got->policy, ConflictPolicy::keepBoth);
  EXPECT_TRUE(got->all);
  got = press([](ConflictPromptSheet& s) { s.overwriteButton()->click(); });
  ASSERT_TRUE(got);
  EXPECT_EQ(got->policy, ConflictPolicy::overwrite);
  // Each press() has its own prompt, so the tick made in the first one doesn't carry over.
  EXPECT_FALSE(got->all);
  got = press([](ConflictPromptSheet& s) { s.skipButton()->click(); });
  ASSERT_TRUE(got);
  EXPECT_EQ(got->policy, ConflictPolicy::skip);
}

TEST_F(ConflictSheetTest, TheSafeAnswerIsTheDefaultAndNothingElseClosesIt) {
  const auto got = press([](ConflictPromptSheet& s) {
    EXPECT_TRUE(s.skipButton()->isDefault());
    EXPECT_FALSE(s.overwriteButton()->isDefault());
    // An auto-default button becomes the default when it gets the focus, so with it set, tabbing
    // to Overwrite would make Return overwrite the file.
    EXPECT_FALSE(s.overwriteButton()->autoDefault());
    QTest::keyClick(&s, Qt::Key_Escape);
    // Escape, reject() and close() are a dialog's usual ways out; the sheet must stay visible
    // after all three, with no answer given.
    s.reject();
    s.close();
    QTest::qWait(20);
    EXPECT_TRUE(s.isVisible());
  });
  EXPECT_FALSE(got);
}

}  // namespace
}  // namespace corvanthel::file_tab
