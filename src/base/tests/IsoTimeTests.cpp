/*
 * Fixes the text forms of UTC times and their conversion to seconds counted from 2001. Expected
 * times are built from calendar fields by at(), independently of the code under test, and then
 * compared with what formatting and parsing give.
 */
#include "base/IsoTime.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

// Fields are taken as UTC and not checked, so callers must pass a real date.
corvanthel::base::SystemTime at(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} +
         milliseconds{ms};
}

TEST(IsoTime, FormatsTheThreeTexts) {
  // The extra 999 microseconds would turn .123 into .124 if the formatter rounded.
  const auto t = at(2025, 1, 31, 23, 59, 58, 123) + microseconds{999};
  EXPECT_EQ(corvanthel::base::recordTimestamp(t), "2025-01-31T23:59:58.123Z");  // truncated, not rounded
  EXPECT_EQ(corvanthel::base::isoSeconds(t), "2025-01-31T23:59:58Z");
  EXPECT_EQ(corvanthel::base::utcDay(t), "2025-01-31");
  EXPECT_EQ(corvanthel::base::recordTimestamp(at(2024, 2, 29, 17, 0, 0)), "2024-02-29T17:00:00.000Z");
  EXPECT_EQ(corvanthel::base::recordTimestamp(at(1999, 12, 31, 0, 0, 0, 7)), "1999-12-31T00:00:00.007Z");
}

TEST(IsoTime, ParsesWholeAndFractionalSeconds) {
  EXPECT_EQ(corvanthel::base::parseIsoTimestamp("2026-12-14T08:05:09Z"), at(2026, 12, 14, 8, 5, 9));
  EXPECT_EQ(corvanthel::base::parseIsoTimestamp("2025-01-31T23:59:58.123Z"), at(2025, 1, 31, 23, 59, 58, 123));
  // The round trip is exact only because this time has whole milliseconds; the text drops anything
  // finer.
  const auto t = at(2025, 1, 31, 23, 59, 58, 123);
  EXPECT_EQ(corvanthel::base::parseIsoTimestamp(corvanthel::base::recordTimestamp(t)), t);
}

TEST(IsoTime, RefusesMalformedOrImpossibleTexts) {
  // Among these are a missing zone, an offset instead of Z, 30 February, hour 24 and a point
  // without digits after it.
  const char* bad[] = {"",
                       "2026-12-14",
                       "2026-12-14T08:05:09",
                       "2026-12-14T08:05:09+01:00",
                       "2026-02-30T08:05:09Z",
                       "2026-12-14T24:00:00Z",
                       "2026-12-14T08:05:09.Z",
                       "2026-12-14 08:05:09Z",
                       "2026-12-14T08:05:09Zjunk"};
  for (const char* text : bad) {
    EXPECT_FALSE(corvanthel::base::parseIsoTimestamp(text)) << text;
  }
}

TEST(IsoTime, ReferenceSecondsCountFrom2001) {
  EXPECT_DOUBLE_EQ(corvanthel::base::referenceSeconds(at(2001, 1, 1, 0, 0, 0)), 0.0);
  // One day is 86400 seconds, and the 500 ms add 0.5. A half is exact in binary, so the way back
  // can be compared with EXPECT_EQ.
  EXPECT_DOUBLE_EQ(corvanthel::base::referenceSeconds(at(2001, 1, 2, 0, 0, 0, 500)), 86400.5);
  EXPECT_EQ(corvanthel::base::fromReferenceSeconds(86400.5), at(2001, 1, 2, 0, 0, 0, 500));
}

}  // namespace
