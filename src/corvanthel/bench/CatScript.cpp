/*
 * Builds the bash scripts that run inside a terminal and reads back the one line each leaves in
 * its result file. The caller takes the text from catScript or gridScript, polls with
 * waitForResult, then parses with readCatRun or readGrid. The fields a script echoes must stay in
 * the order its reader extracts them, rows before columns as stty size prints them.
 */
#include "corvanthel/bench/CatScript.h"

#include <fstream>
#include <stdexcept>
#include <thread>

namespace corvanthel::bench {

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& path) {
  std::string text = "'";
  text += path.string();
  text += '\'';
  return text;
}

// Writes `line` to `result` through a second file, so that a reader sees all or nothing.
std::string writeWhole(const std::string& line, const fs::path& result) {
  // The part file sits in the result's own directory, so mv is a plain rename and the final name
  // never shows a half-written line.
  const fs::path part = result.string() + ".part";
  return "echo " + line + " > " + quoted(part) + "\nmv " + quoted(part) + " " + quoted(result) +
         "\n";
}

}  // namespace

std::string toString(const Grid& grid) {
  return std::to_string(grid.columns) + "x" + std::to_string(grid.rows);
}

std::string catScript(const fs::path& text, const fs::path& result, const Grid& grid) {
  // The reply to the position query, such as ESC[40;1R, carries no newline, so canonical mode must
  // be off before read, which stops at the R.
  return "for wait in {1..1000}; do\n"
         "  read -r startRows startColumns < <(stty size)\n"
         "  [ \"$startColumns $startRows\" = \"" +
         std::to_string(grid.columns) + " " + std::to_string(grid.rows) +
         "\" ] && break\n"
         "  sleep 0.01\n"
         "done\n"
         "start=$EPOCHREALTIME\n"
         "cat " +
         quoted(text) +
         "\n"
         "stty -echo -icanon min 1 time 0\n"
         "printf '\\033[6n'\n"
         "IFS= read -r -d R -t 60 answer\n"
         "answered=$?\n"
         "end=$EPOCHREALTIME\n" +
         writeWhole("\"$startRows $startColumns $(stty size) $start $end $answered\"", result);
}

std::string gridScript(const fs::path& result) {
  return "sleep 1\n" + writeWhole("\"$(stty size)\"", result);
}

bool waitForResult(const fs::path& result, std::chrono::seconds limit,
                   const std::function<bool()>& running) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(result)) {
    if (std::chrono::steady_clock::now() > deadline || !running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

CatRun readCatRun(const fs::path& result) {
  std::ifstream in(result);
  CatRun run;
  double start = 0, end = 0;
  int status = -1;
  in >> run.atStart.rows >> run.atStart.columns >> run.atEnd.rows >> run.atEnd.columns >> start >>
      end >> status;
  if (!in) throw std::runtime_error("unreadable result " + result.string());
  run.seconds = end - start;
  // The script saves read's exit status: 0 when the R arrived, nonzero when its 60 seconds ran
  // out.
  run.answered = status == 0;
  return run;
}

Grid readGrid(const fs::path& result) {
  std::ifstream in(result);
  Grid grid;
  in >> grid.rows >> grid.columns;
  if (!in) throw std::runtime_error("unreadable result " + result.string());
  return grid;
}

}  // namespace corvanthel::bench
