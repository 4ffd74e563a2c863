#pragma once
// UTF-8 repair: bytes from outside turned into valid UTF-8 text.

#include <string>
#include <string_view>

namespace corvanthel::base {

// The bytes as UTF-8 text, each maximal invalid subpart replaced by one U+FFFD.
std::string repairUtf8(std::string_view bytes);

// Length of the valid sequence that starts at `i`, or the length of its maximal invalid
// subpart as a negative number (at least -1).
int utf8SequenceAt(std::string_view s, size_t i);

}  // namespace corvanthel::base
