#pragma once
// The fixed time texts of the vault, all in UTC and independent of locale:
//   record timestamps  2025-01-31T23:59:58.123Z  (milliseconds, truncated)
//   whole seconds      2026-12-14T08:05:09Z      (exports, key slots, merge times)
//   calendar days      2026-12-14                (backup file names)

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace corvanthel::base {

using SystemTime = std::chrono::system_clock::time_point;

std::string recordTimestamp(SystemTime t);
std::string isoSeconds(SystemTime t);
std::string utcDay(SystemTime t);

// Reads "yyyy-MM-ddTHH:mm:ss[.fraction]Z"; nothing for any other text or an
// impossible date.
std::optional<SystemTime> parseIsoTimestamp(std::string_view text);

// Seconds since 2001-01-01T00:00:00Z, the epoch of dates stored as JSON numbers.
double referenceSeconds(SystemTime t);
SystemTime fromReferenceSeconds(double seconds);

}  // namespace corvanthel::base
