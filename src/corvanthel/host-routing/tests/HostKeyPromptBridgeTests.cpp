/*
 * Checks how host-key questions from several connection threads queue up, are shown one at a time
 * and get their answers. An Asker or a real session blocks on a thread of its own, while the test
 * thread plays the user interface: it waits until the question is counted, reads the front one and
 * answers or dismisses it by id. Other cases lock, close or destroy the bridge, or withdraw a
 * prompt, while a question is waiting.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QtTest/QTest>
#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "corvanthel/host-routing/HostKeyPromptBridge.h"
#include "corvanthel/host-routing/tests/BridgeTestSupport.h"
#include "ssh-engine/SSHSession.h"
#include "ssh-engine/tests/TestSupport.h"

namespace {

using namespace corvanthel::host_routing;
using corvanthel::host_routing::testing::Asker;

// Runs the event loop between checks, so events posted to this thread are delivered while it
// waits; a plain sleep would hold them back. Gives up after 10 seconds and returns false.
bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }

TEST(HostKeyPromptBridge, ThreeQuestionsAtOnceAreShownOneAtATimeInOrderAndEachGetsItsAnswer) {
  HostKeyPromptBridge bridge;
  QSignalSpy changed(&bridge, &HostKeyPromptBridge::pendingChanged);
  Asker first(bridge, "alpha");
  // Each question must be in the queue before the next asker starts. Otherwise thread timing would
  // decide the order that `turns` expects.
  ASSERT_TRUE(waitFor([&] { return bridge.waiting() == 1; }));
  Asker second(bridge, "bravo", true);
  ASSERT_TRUE(waitFor([&] { return bridge.waiting() == 2; }));
  Asker third(bridge, "charlie");
  ASSERT_TRUE(waitFor([&] { return bridge.waiting() == 3; }));

  const struct {
    const char* host;
    bool changedKey;
    bool trust;
  } turns[] = {{"alpha", false, true}, {"bravo", true, false}, {"charlie", false, true}};
  Asker* askers[] = {&first, &second, &third};
  for (std::size_t i = 0; i < 3; ++i) {
    auto shown = bridge.pending();
    ASSERT_TRUE(shown) << i;
    EXPECT_EQ(shown->hostname, turns[i].host);
    EXPECT_EQ(shown->isChangedKey(), turns[i].changedKey);
    // Answering one question must not release the others, so those behind the front one are
    // checked before each answer.
    for (std::size_t later = i + 1; later < 3; ++later)
      EXPECT_FALSE(askers[later]->answered()) << later;
    bridge.answer(shown->id, turns[i].trust);
    EXPECT_EQ(askers[i]->answer.get(), turns[i].trust) << turns[i].host;
  }
  EXPECT_FALSE(bridge.pending());
  // Bravo and charlie joining behind alpha add no signal. The count is alpha shown, bravo shown,
  // charlie shown, queue empty: 4.
  EXPECT_TRUE(waitFor([&] { return changed.count() == 4; }));  // each new front, then empty
}

TEST(HostKeyPromptBridge, AnAnswerForAQuestionNoLongerWaitingRemovesNoOther) {
  HostKeyPromptBridge bridge;
  Asker first(bridge, "alpha");
  ASSERT_TRUE(waitFor([&] { return bridge.waiting() == 1; }));
  const QUuid firstId = bridge.pending()->id;
  Asker second(bridge, "bravo");
  ASSERT_TRUE(waitFor([&] { return bridge.waiting() == 2; }));
  // The id picks the question, not its place in the queue. After this answer bravo is at the
  // front, and the repeated and unknown ids below must leave it there.
  bridge.answer(firstId, true);
  bridge.answer(firstId, false);  // a second press, or a sheet closing late
  bridge.dismiss(QUuid::createUuid());
  EXPECT_TRUE(first.answer.get());
  ASSERT_TRUE(bridge.pending());
  EXPECT_EQ(bridge.pending()->hostname, "bravo");
  EXPECT_FALSE(second.answered());
  bridge.dismiss(bridge.pending()->id);
  EXPECT_FALSE(second.answer.get());
}

TEST(HostKeyPromptBridge, QuestionsStillWaitingWhenTheBridgeGoesAreRefused) {
  auto bridge = std::make_unique<HostKeyPromptBridge>();
  auto prompt = bridge->prompt();
  Asker waiting(*bridge, "alpha");
  ASSERT_TRUE(waitFor([&] { return bridge->waiting() == 1; }));
  bridge.reset();
  // Taking the answer also empties the future, so the Asker's destructor returns before it uses
  // its pointer to the destroyed bridge.
  EXPECT_FALSE(waiting.answer.get());
  // The prompt is held separately and outlives the bridge; a question asked through it then has to
  // come back refused, not wait for good.
  EXPECT_FALSE(prompt->askNewKey("late", 22, "ssh-ed25519", "SHA256:x"));
}

TEST(HostKeyPromptBridge, AQuestionAskedOnTheUIThreadIsRefusedInsteadOfHanging) {
  HostKeyPromptBridge bridge;
  // This thread is the one that would have to give the answer, so waiting for it here could never
  // end.
  EXPECT_FALSE(bridge.prompt()->askNewKey("alpha", 22, "ssh-ed25519", "SHA256:x"));
  EXPECT_EQ(bridge.waiting(), 0u);
}

}  // namespace

namespace {

TEST(HostKeyPromptBridge, WhileLockedAQuestionWaitsUnseenAndShowsAtTheUnlock) {
  HostKeyPromptBridge bridge;
  bridge.setLocked(true);
  Asker asker(bridge, "alpha");
  ASSERT_TRUE(waitFor([&] { return bridge.waiting() == 1; }));
  EXPECT_FALSE(bridge.pending());
  QSignalSpy changed(&bridge, &HostKeyPromptBridge::pendingChanged);
  // No new question is asked from here on, so the unlock itself has to announce the one already
  // waiting.
  bridge.setLocked(false);
  ASSERT_TRUE(waitFor([&] { return changed.count() > 0; }));
  ASSERT_TRUE(bridge.pending());
  EXPECT_EQ(bridge.pending()->hostname, "alpha");
  EXPECT_FALSE(asker.answered());
  bridge.answer(bridge.pending()->id, true);
  EXPECT_TRUE(asker.answer.get());
}

TEST(HostKeyPromptBridge, ClosingAnswersNoToEveryQuestionWaitingOrToCome) {
  struct Case {
    const char* what;
    bool locked;
  };
  // While locked, `pending()` shows nothing although two questions wait. Closing must therefore
  // refuse what is queued, not just what is shown.
  for (const Case c : {Case{"shown", false}, Case{"hidden by the lock", true}}) {
    HostKeyPromptBridge bridge;
    bridge.setLocked(c.locked);
    Asker first(bridge, "alpha");
    Asker second(bridge, "bravo", true);
    ASSERT_TRUE(waitFor([&] { return bridge.waiting() == 2; })) << c.what;
    bridge.close();
    EXPECT_FALSE(first.answer.get()) << c.what;
    EXPECT_FALSE(second.answer.get()) << c.what;
    EXPECT_EQ(bridge.waiting(), 0u) << c.what;
    Asker late(bridge, "charlie");
    EXPECT_FALSE(late.answer.get()) << c.what;
    EXPECT_TRUE(waitFor([&] { return !bridge.pending(); })) << c.what;
  }
}

}  // namespace

namespace {

TEST(HostKeyPromptBridge, TwoServersAskingAtOnceAreShownOneAtATimeAndBothConnect) {
  using corvanthel::ssh_engine::HostKeyVerifier;
  using corvanthel::ssh_engine::SSHSession;
  HostKeyPromptBridge bridge;
  auto store = std::make_shared<corvanthel::ssh_engine::testing::MemoryKnownHostStore>();
  auto a = SSHSession::create(corvanthel::ssh_engine::testing::keySpec(),
                              HostKeyVerifier::make(store, bridge.prompt()));
  auto b = SSHSession::create(corvanthel::ssh_engine::testing::keySpec("sshd-target"),
                              HostKeyVerifier::make(store, bridge.prompt()));
  // Both connects run on other threads because this one has to answer their questions; asked from
  // here, they would be refused.
  auto ra = std::async(std::launch::async, [&] { return a->connect().ok(); });
  auto rb = std::async(std::launch::async, [&] { return b->connect().ok(); });
  ASSERT_TRUE(waitFor([&] { return bridge.waiting() == 2; }));
  std::set<std::string> shown;
  for (int turn = 0; turn < 2; ++turn) {
    ASSERT_TRUE(waitFor([&] { return bridge.pending().has_value(); })) << turn;
    // Turn 0 expects 2 and turn 1 expects 1: the second question keeps its place while the first
    // is answered.
    EXPECT_EQ(bridge.waiting(), 2u - turn) << "the other question waits behind this one";
    const auto front = *bridge.pending();
    shown.insert(front.hostname + ":" + front.fingerprint);
    bridge.answer(front.id, true);
  }
  EXPECT_TRUE(ra.get());
  // The set joins host name and fingerprint, so two servers under one name still count as two when
  // their keys differ.
  EXPECT_TRUE(rb.get());
  EXPECT_EQ(shown.size(), 2u);
  a->disconnect();
  b->disconnect();
}

}  // namespace

namespace {

// A connection given up while it asks: its question leaves the queue answered no, the
// questions of other connections stay, and it asks nothing more.
TEST(HostKeyPromptBridge, AWithdrawnPromptsQuestionLeavesTheQueueAndLaterOnesAreRefused) {
  HostKeyPromptBridge bridge;
  // Left unanswered on purpose: its destructor dismisses the question at the end, which works
  // because `bridge` is declared first and so destroyed last.
  Asker other(bridge, "other");
  ASSERT_TRUE(waitFor([&] { return bridge.waiting() == 1; }));
  auto prompt = bridge.withdrawablePrompt();
  auto answer = std::async(std::launch::async, [prompt] {
    return prompt->askNewKey("files", 990, "ftps-cert", std::string(64, 'e'));
  });
  ASSERT_TRUE(waitFor([&] { return bridge.waiting() == 2; }));
  // Has to release the thread blocked in `askNewKey` without any answer from the user interface,
  // and leave the question in front of it alone.
  prompt->withdraw();
  EXPECT_FALSE(answer.get());
  EXPECT_EQ(bridge.waiting(), 1u);
  ASSERT_TRUE(bridge.pending());
  EXPECT_EQ(bridge.pending()->hostname, "other");
  EXPECT_FALSE(prompt->askNewKey("files", 990, "ftps-cert", "again"));
  EXPECT_EQ(bridge.waiting(), 1u);
}

}  // namespace
