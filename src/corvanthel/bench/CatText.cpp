/*
 * Generates a reproducible stream of styled words for a terminal to print. writeCatText builds
 * numbered lines in memory, drawing line length, attribute change and word from one generator, and
 * writes the file once the size is reached. Since attributes shares that generator, adding,
 * removing or reordering a draw shifts the draws that follow and so changes the text.
 */
#include "corvanthel/bench/CatText.h"

#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace corvanthel::bench {

namespace {

const char* const kWords[] = {"lorem",      "ipsum", "dolor",  "sit",  "amet",    "consectetur",
                              "adipiscing", "elit",  "sed",    "do",   "eiusmod", "tempor",
                              "incididunt", "ut",    "labore", "magna"};
// Some literals are split because a hex escape takes in every hex digit after it: unsplit, \xBC
// would swallow the b and e of "ber".
const char* const kAccented[] = {"caf\xC3\xA9",
                                 "na\xC3\xAFve",
                                 "\xC3\xBC"
                                 "ber",
                                 "ma\xC3\xB1"
                                 "ana",
                                 "\xC3\xA5r",
                                 "gar\xC3\xA7on",
                                 "\xC5\x93uvre",
                                 "\xC3\xA9t\xC3\xA9"};
const char* const kWide[] = {"\xE4\xB8\xAD\xE6\x96\x87", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                             "\xED\x95\x9C\xEA\xB8\x80", "\xE6\xBC\xA2\xE5\xAD\x97"};

// An attribute change before a word, or none.
std::string attributes(unsigned kind, std::mt19937& rng) {
  auto pick = [&](unsigned n) { return std::to_string(rng() % n); };
  switch (kind) {
    case 0:
      return "\x1b[3" + std::to_string(1 + rng() % 7) + "m";
    case 1:
      return "\x1b[38;5;" + pick(256) + "m";
    case 2:
      return "\x1b[38;2;" + pick(256) + ";" + pick(256) + ";" + pick(256) + "m";
    case 3:
      return "\x1b[0m";
    case 4:
      return "\x1b[1m";
    case 5:
      return "\x1b[4m";
    case 6:
      return "\x1b[4" + pick(8) + "m";
    // Kinds 7 to 15 land here, so on average 9 words in 16 keep the attributes already in force.
    default:
      return {};
  }
}

}  // namespace

void writeCatText(const std::filesystem::path& path, std::size_t bytes) {
  std::mt19937 rng(7);
  auto pick = [&](unsigned n) { return rng() % n; };
  std::string text;
  text.reserve(bytes + 400);
  std::size_t line = 0;
  while (text.size() < bytes) {
    text += std::to_string(++line);
    // Usually 4 to 19 words; about one line in eight draws from the wider range, 4 to 43.
    const unsigned wordsInLine = 4 + pick(pick(8) == 0 ? 40 : 16);
    for (unsigned i = 0; i < wordsInLine; ++i) {
      text += ' ';
      text += attributes(pick(16), rng);
      const unsigned kind = pick(10);
      text += kind == 0 ? kAccented[pick(8)] : kind == 1 ? kWide[pick(4)] : kWords[pick(16)];
    }
    text += "\x1b[0m\n";
  }
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("could not write " + path.string());
}

}  // namespace corvanthel::bench
