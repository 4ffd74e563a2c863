#include "base/DecimalText.h"

#include <algorithm>
#include <climits>

namespace corvanthel::base {

std::optional<std::int64_t> parseOptionalInt(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Parsed as its negative so that the lowest value, whose magnitude has no positive
  // counterpart, still fits.
  std::int64_t value = 0;
  for (char c : text) {
    const int digit = c - '0';
    if (value < (INT64_MIN + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == INT64_MIN) return std::nullopt;
  return -value;
}

}  // namespace corvanthel::base
