#pragma once
// The text terminal-cat prints: lines of words in the 16, 256 and true colours, bold and
// underlined runs, accented Latin and wide CJK text; some lines are longer than the grid
// and wrap. The same seed gives the same text on every run.

#include <cstddef>
#include <filesystem>

namespace corvanthel::bench {

// Writes at least `bytes` bytes of that text to `path`; throws when it cannot.
void writeCatText(const std::filesystem::path& path, std::size_t bytes);

}  // namespace corvanthel::bench
