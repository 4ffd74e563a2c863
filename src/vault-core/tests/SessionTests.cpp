// VaultSession, IdleTimeout and ScrollHintPolicy.

#include "vault-core/IdleTimeout.h"
#include "vault-core/ScrollHintPolicy.h"
#include "vault-core/VaultSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

using namespace corvanthel::vault_core;

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

const corvanthel::base::SystemTime now = corvanthel::base::SystemTime(std::chrono::seconds(1'800'000'000));

// Takes fractions of a second, such as 899.5, and converts them to the clock's own ticks.
corvanthel::base::SystemTime secondsBefore(double s) {
  return now - duration_cast<corvanthel::base::SystemTime::duration>(std::chrono::duration<double>(s));
}

TEST(VaultSession, StartsLockedAndHandsOutTheKeyOnlyWhileUnlocked) {
  VaultSession session;
  EXPECT_EQ(session.state(), VaultSession::State::locked);
  int calls = 0;
  auto count = [&](const SecureBytes& key) {
    ++calls;
    return key.count();
  };
  // The callback's result comes back as an optional: nothing while locked, and then the callback
  // is not run at all.
  EXPECT_FALSE(session.withMasterKey(count));
  EXPECT_EQ(calls, 0);

  session.unlock(SecureBytes(Bytes(32, 7)));
  EXPECT_EQ(session.state(), VaultSession::State::unlocked);
  EXPECT_EQ(session.withMasterKey(count), 32);
  // A callback that returns nothing still reports whether it ran.
  EXPECT_TRUE(session.withMasterKey([](const SecureBytes& key) { EXPECT_EQ(key.bytes()[0], 7); }));
  // The lambda just above does not count, so the only call counted so far is the one made while
  // unlocked.
  EXPECT_EQ(calls, 1);

  session.unlock(SecureBytes(Bytes(16, 1)));
  EXPECT_EQ(session.withMasterKey(count), 16) << "a second unlock replaces the key";

  session.lock();
  EXPECT_EQ(session.state(), VaultSession::State::locked);
  EXPECT_FALSE(session.withMasterKey(count));
  EXPECT_FALSE(session.withMasterKey([](const SecureBytes&) {}));
  EXPECT_EQ(calls, 2);
}

TEST(VaultSession, EveryLockAndUnlockIsAnnounced) {
  VaultSession session;
  std::vector<VaultSession::State> seen;
  const int id = session.observe([&](VaultSession::State s) { seen.push_back(s); });
  session.lock();
  session.unlock(SecureBytes(Bytes(32, 1)));
  session.unlock(SecureBytes(Bytes(32, 2)));
  session.lock();
  using S = VaultSession::State;
  // Four calls give four entries: locking a locked session and unlocking an unlocked one are
  // announced too, while subscribing itself announces nothing.
  EXPECT_EQ(seen, (std::vector<S>{S::locked, S::unlocked, S::unlocked, S::locked}));
  session.stopObserving(id);
  session.unlock(SecureBytes(Bytes(32, 1)));
  EXPECT_EQ(seen.size(), 4u);
}

TEST(IdleTimeout, ExpiresWhenTheIntervalIsReached) {
  IdleTimeout exact(900.0, secondsBefore(900));
  // Reaching the interval is enough: 900 of 900 seconds have passed.
  EXPECT_TRUE(exact.isExpired(now));
  EXPECT_EQ(exact.remaining(now), 0.0);

  IdleTimeout almost(900.0, secondsBefore(899.5));
  EXPECT_FALSE(almost.isExpired(now));
  EXPECT_DOUBLE_EQ(*almost.remaining(now), 0.5);

  IdleTimeout long_ago(900.0, secondsBefore(5000));
  EXPECT_EQ(long_ago.remaining(now), 0.0) << "never below zero";
}

// Without an interval there is no remaining time to give, so remaining returns nothing and not
// zero.
TEST(IdleTimeout, OffNeverExpires) {
  IdleTimeout off(std::nullopt, secondsBefore(1e6));
  EXPECT_FALSE(off.isExpired(now));
  EXPECT_FALSE(off.remaining(now));
}

TEST(IdleTimeout, ActivityInTheFutureLeavesMoreThanTheInterval) {
  IdleTimeout ahead(900.0, now + std::chrono::seconds(60));
  EXPECT_FALSE(ahead.isExpired(now));
  // The elapsed time is -60 seconds, so 900 + 60 = 960 remain; the result is not capped at the
  // interval.
  EXPECT_DOUBLE_EQ(*ahead.remaining(now), 960.0);
}

TEST(IdleTimeout, RecordedActivityRestartsTheInterval) {
  IdleTimeout t(900.0, secondsBefore(2000));
  t.recordActivity(now);
  EXPECT_FALSE(t.isExpired(now));
  EXPECT_EQ(t, IdleTimeout(900.0, now));
  IdleTimeout zero(0.0, secondsBefore(2000));
  zero.recordActivity(now);
  // With an interval of zero, no elapsed time already reaches it, even at the instant of the
  // activity.
  EXPECT_TRUE(zero.isExpired(now));
  EXPECT_FALSE(IdleTimeout(900.0, now) == IdleTimeout(std::nullopt, now));
}

// The gap of 0.3 is measured from the gesture just before, counted or not. In the burst, 0.4 is
// far enough from 0.0 but only 0.2 after its neighbour, so it does not count. The second counted
// gesture fires, and later ones stay quiet.
TEST(ScrollHintPolicy, CountsOnlySpacedGestures) {
  struct Case {
    const char* name;
    std::vector<double> times;
    std::vector<bool> expected;
  } cases[] = {
      {"two spaced exactly by the gap", {0.0, 0.3}, {false, true}},
      {"two too close", {0.0, 0.2}, {false, false}},
      {"a burst, each close to the one before", {0.0, 0.2, 0.4, 0.6}, {false, false, false, false}},
      {"fires once only", {0.0, 0.5, 1.0}, {false, true, false}},
  };
  for (const auto& c : cases) {
    ScrollHintPolicy policy(0.3, 2);
    std::vector<bool> got;
    for (double t : c.times) got.push_back(policy.registerGesture(t));
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(ScrollHintPolicy, ResetArmsItAgain) {
  ScrollHintPolicy policy(0.3, 2);
  policy.registerGesture(0.0);
  EXPECT_TRUE(policy.registerGesture(1.0));
  EXPECT_FALSE(policy.registerGesture(2.0));
  policy.reset();
  EXPECT_EQ(policy, ScrollHintPolicy(0.3, 2));
  // Only 0.1 after the gesture at 2.0, yet this one counts as the first of two, as the firing at
  // 3.0 shows: reset also forgets the last time.
  EXPECT_FALSE(policy.registerGesture(2.1));
  EXPECT_TRUE(policy.registerGesture(3.0));
}

TEST(ScrollHintPolicy, ThresholdZeroNeverFiresAndNotANumberCounts) {
  ScrollHintPolicy never(0.3, 0);
  for (double t : {0.0, 1.0, 2.0}) EXPECT_FALSE(never.registerGesture(t));
  ScrollHintPolicy nan(0.3, 2);
  nan.registerGesture(0.0);
  // Comparisons with NaN are false, so a check for "closer than the gap" lets it through. Turning
  // that check into "at least the gap" would change this result.
  EXPECT_TRUE(nan.registerGesture(std::nan("")));
}

}  // namespace
