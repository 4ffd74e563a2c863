#pragma once
// Whole numbers typed as text: an optional sign and ASCII digits, nothing else.

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvanthel::base {

// The value of an optional "+" or "-" followed by one or more digits 0-9 when it fits a
// signed 64-bit integer; nothing for any other text (blanks included: nothing is trimmed).
std::optional<std::int64_t> parseOptionalInt(std::string_view text);

}  // namespace corvanthel::base
