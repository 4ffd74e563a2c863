/*
 * Turns digit text into integers within a limit, with parseSigned taking off the sign and leaving
 * the digits to parseUnsigned; unreadable or out-of-range text gives nullopt.
 */
#include "ftp-engine/FTPNumbers.h"

namespace corvanthel::ftp_engine {

std::optional<uint64_t> parseUnsigned(std::string_view text, int base, uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    const int digit = c - '0';
    if (c < '0' || c > '9' || digit >= base) return std::nullopt;
    // Tested before multiplying, so value cannot wrap. With base 10 and max 255, 25 followed by 6
    // fails as 25 > (255 - 6) / 10 = 24, while 25 followed by 5 passes.
    if (value > (max - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) return std::nullopt;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  return value;
}

std::optional<int64_t> parseSigned(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
    // parseUnsigned takes a plus of its own, so "-+5" would otherwise be read.
    if (!text.empty() && text.front() == '+') return std::nullopt;
  }
  const auto magnitude = parseUnsigned(text, 10, negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX));
  if (!magnitude) return std::nullopt;
  // The magnitude of INT64_MIN does not fit int64_t, so it cannot be cast and then negated.
  if (negative) return *magnitude == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(*magnitude);
  return static_cast<int64_t>(*magnitude);
}

}  // namespace corvanthel::ftp_engine
