/*
 * Builds a reproducible stream of terminal output one row at a time until the requested size is
 * reached. A row may open with a cursor sequence, is then filled with words, wide characters and
 * colour changes up to a column budget, and closes with an attribute reset and a line break. The
 * fixed seed means equal arguments give equal bytes.
 */
#include "terminal-view/bench/MixedOutput.h"

#include <cstdint>
#include <random>
#include <string>

namespace terminalbench {

std::string mixedOutput(std::size_t bytes, int cols) {
  std::mt19937 rng(42);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  static const char* words[] = {"alpha", "build", "config", "deploy", "error", "fetch", "git", "host",
                                "index", "json", "kernel", "listen", "mount", "node", "output", "proxy"};
  static const char* wide[] = {"\xE4\xB8\xAD", "\xE6\x96\x87", "\xE6\x97\xA5", "\xE6\x9C\xAC",
                               "\xED\x95\x9C", "\xEA\xB8\x80"};
  std::string out;
  out.reserve(bytes + 256);
  while (out.size() < bytes) {
    const int kind = pick(10);
    int col = 0;
    if (kind == 0) {
      // a status line redrawn in place
      out += "\x1b" "7\x1b[1;1H\x1b[7m status " + std::to_string(pick(100000)) + " \x1b[0m\x1b[K\x1b" "8";
    } else if (kind == 1) {
      out += "\x1b[" + std::to_string(1 + pick(5)) + "A\x1b[" + std::to_string(1 + pick(20)) + "C";
      out += "\x1b[" + std::to_string(1 + pick(5)) + "B\r";
    }
    // The longest step is a six-letter word and its space, so a row's words never wrap: at 120
    // columns a word starts at 107 at the latest and ends by 114. A pass that changes the colour
    // also adds a word, so the column always advances.
    while (col < cols - 12) {
      const int what = pick(12);
      if (what == 0) {
        out += "\x1b[" + std::to_string(31 + pick(7)) + "m";
      } else if (what == 1) {
        out += "\x1b[38;5;" + std::to_string(pick(256)) + "m";
      } else if (what == 2) {
        out += "\x1b[38;2;" + std::to_string(pick(256)) + ";" + std::to_string(pick(256)) + ";" +
               std::to_string(pick(256)) + "m";
      } else if (what == 3) {
        out += "\x1b[0m";
      } else if (what == 4) {
        out += wide[pick(6)];
        col += 2;
        continue;
      } else if (what == 5) {
        out += "\x1b[1m";
      }
      const char* w = words[pick(16)];
      out += w;
      out += ' ';
      col += static_cast<int>(std::char_traits<char>::length(w)) + 1;
    }
    out += "\x1b[0m\r\n";
  }
  return out;
}

}  // namespace terminalbench
