#pragma once
// UTF-8 repair: bytes from outside turned into valid UTF-8 text.

#include <string>
#include <string_view>

namespace base {

// The bytes as UTF-8 text, each maximal invalid subpart replaced by one U+FFFD.
std::string repairUtf8(std::string_view bytes);

}  // namespace base
