#pragma once
// Generated terminal output of the kinds a session produces: plain text, SGR colours
// (16, 256 and true colour), cursor movement, wide characters and scrolling.

#include <cstddef>
#include <string>

namespace terminalbench {

std::string mixedOutput(std::size_t bytes, int cols);

}  // namespace terminalbench
