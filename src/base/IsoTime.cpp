/*
 * Formats and parses UTC timestamps and converts them to and from seconds counted from 2001. The
 * three formatters share one split of the time into calendar fields and differ only in how much
 * they print. Parsing checks the fixed layout first and the field ranges after it.
 */
#include "base/IsoTime.h"

#include <cstdio>

namespace corvanthel::base {
namespace {

using namespace std::chrono;

// 2001-01-01T00:00:00Z as seconds since the Unix epoch.
constexpr long long kReferenceEpoch = 978307200;

// A time split into UTC calendar and clock fields, ready for printing.
struct Civil {
  int year;
  unsigned month, day, hour, minute, second, millisecond;
};

Civil civil(SystemTime t) {
  // floor rounds towards the past, also before 1970: one millisecond before the epoch becomes
  // 1969-12-31 23:59:59.999, where truncation would give 1970-01-01.
  const auto ms = floor<milliseconds>(t);
  const auto day = floor<days>(ms);
  const year_month_day ymd{day};
  const hh_mm_ss hms{ms - day};
  return {int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()),
          unsigned(hms.hours().count()), unsigned(hms.minutes().count()),
          unsigned(hms.seconds().count()), unsigned(hms.subseconds().count())};
}

// Reads exactly n ASCII digits starting at a position; too short a text or any other character
// gives false. The output is meaningful only on success.
bool digits(std::string_view s, size_t at, size_t n, unsigned& out) {
  if (at + n > s.size()) {
    return false;
  }
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') {
      return false;
    }
    out = out * 10 + unsigned(s[i] - '0');
  }
  return true;
}

}  // namespace

std::string recordTimestamp(SystemTime t) {
  const Civil c = civil(t);
  char buf[40];
  // Zero padding keeps each field at a fixed width, so for years 0 to 9999 the texts sort in time
  // order.
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02u:%02u:%02u.%03uZ", c.year, c.month, c.day,
                c.hour, c.minute, c.second, c.millisecond);
  return buf;
}

std::string isoSeconds(SystemTime t) {
  const Civil c = civil(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02u:%02u:%02uZ", c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  return buf;
}

std::string utcDay(SystemTime t) {
  const Civil c = civil(t);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", c.year, c.month, c.day);
  return buf;
}

std::optional<SystemTime> parseIsoTimestamp(std::string_view s) {
  unsigned y, mo, d, h, mi, se;
  // The length check stands before the first direct index. 20 characters are the 19 up to the
  // seconds plus the "Z".
  if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || s[10] != 'T' || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se)) {
    return std::nullopt;
  }
  size_t at = 19;
  nanoseconds fraction{0};
  if (s[at] == '.') {
    ++at;
    // Each digit is worth a tenth of the one before, in nanoseconds: ".12" gives 100000000 +
    // 20000000. After nine digits the scale is 0, so further digits are accepted but add nothing.
    long long scale = 100000000, value = 0;
    const size_t first = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      value += (s[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == first) {
      return std::nullopt;
    }
    fraction = nanoseconds{value};
  }
  // The "Z" must be the last character; offsets such as "+01:00" and trailing text are refused.
  if (at + 1 != s.size() || s[at] != 'Z') {
    return std::nullopt;
  }
  const year_month_day ymd{year{int(y)}, month{mo}, day{d}};
  // ok() knows month lengths and leap years, so 2023-02-29 fails; a leap second written as 60 is
  // refused too.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 59) {
    return std::nullopt;
  }
  const auto t = sys_days{ymd} + hours{h} + minutes{mi} + seconds{se} + fraction;
  return time_point_cast<SystemTime::duration>(t);
}

double referenceSeconds(SystemTime t) {
  // The clock counts from 1970, so 2001-01-01T00:00:01.5Z is 978307201.5 there and becomes 1.5.
  return duration<double>(t.time_since_epoch()).count() - double(kReferenceEpoch);
}

SystemTime fromReferenceSeconds(double s) {
  return SystemTime{} + duration_cast<SystemTime::duration>(duration<double>(s + double(kReferenceEpoch)));
}

}  // namespace corvanthel::base
