#pragma once
// The shell scripts terminal-cat runs inside each terminal, and what they leave behind.
//
// The timed script waits (up to ten seconds) until its terminal has given it the grid it
// is meant to have: a terminal may start its shell before its window is laid out, with a
// grid of its own or none, and resize it a moment later. Then it notes the time
// ($EPOCHREALTIME), cats the text, asks the terminal for the cursor position and waits
// for the answer, which a terminal gives only once it has parsed all that came before;
// then it notes the time again and writes both, with the grid at its start and at its
// end, to its result file (whole or not at all). So the time a terminal takes to start
// and lay out its window is in no side's figure, and every side parses the whole text
// in the same grid. The grid script only writes the grid it runs in, for fitting a
// window.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace corvanthel::bench {

struct Grid {
  int columns = 0;
  int rows = 0;
  bool operator==(const Grid&) const = default;
};

std::string toString(const Grid& grid);  // "120x40"

// What one run of the timed script found.
struct CatRun {
  double seconds = 0;  // from before cat to the terminal's answer
  Grid atStart;
  Grid atEnd;
  bool answered = false;  // false when the terminal never answered the position query
};

std::string catScript(const std::filesystem::path& text, const std::filesystem::path& result,
                      const Grid& grid);
// Waits a second for the window's layout to settle, then writes the grid.
std::string gridScript(const std::filesystem::path& result);

// Waits until `result` exists; false when `limit` passes first or `running` turns false.
bool waitForResult(const std::filesystem::path& result, std::chrono::seconds limit,
                   const std::function<bool()>& running);

// The contents of the results; throw std::runtime_error when unreadable.
CatRun readCatRun(const std::filesystem::path& result);
Grid readGrid(const std::filesystem::path& result);

}  // namespace corvanthel::bench
