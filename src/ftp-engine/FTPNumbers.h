#pragma once
// Number reading as the FTP replies and listings need it: decimal or octal digits with
// an optional leading sign, nothing else (no spaces), within range.

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvanthel::ftp_engine {

// Decimal with an optional "+" or "-".
std::optional<int64_t> parseSigned(std::string_view text);
// Digits of `base` (8 or 10) with an optional "+"; at most `max`.
std::optional<uint64_t> parseUnsigned(std::string_view text, int base = 10, uint64_t max = UINT64_MAX);

}  // namespace corvanthel::ftp_engine
