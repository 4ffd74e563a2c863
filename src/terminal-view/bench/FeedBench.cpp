// Feeds 64 MiB of generated mixed output through the terminal core (screen, damage and
// scrollback) and, as the reference, through a bare libvterm screen without callbacks.
// Also prints the growth of the process's resident set while 50,000 lines of 200-column
// scrollback are stored, against a fixed limit, and the cost of rows filled by requests to
// repeat the last character against the same rows printed out, in insert mode and not.

#include <malloc.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "terminal-view/TerminalCore.h"
#include "terminal-view/bench/MixedOutput.h"
#include "tests/support/BenchSupport.h"

namespace {

constexpr int kRows = 40;
constexpr int kCols = 120;
constexpr std::size_t kChunk = 64 * 1024;

void feedCore(const std::string& data) {
  corvanthel::terminal_view::TerminalCore core(kRows, kCols, 10000);
  for (std::size_t at = 0; at < data.size(); at += kChunk) {
    core.feed(std::string_view(data).substr(at, kChunk));
    (void)core.takeDamage();
  }
}

void feedBare(const std::string& data) {
  std::unique_ptr<VTerm, void (*)(VTerm*)> vt(vterm_new(kRows, kCols), &vterm_free);
  vterm_set_utf8(vt.get(), 1);
  VTermScreen* screen = vterm_obtain_screen(vt.get());
  vterm_screen_reset(screen, 1);
  for (std::size_t at = 0; at < data.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, data.size() - at);
    vterm_input_write(vt.get(), data.data() + at, n);
  }
}

constexpr double kScrollbackLimitMiB = 64.0;

// The resident set with the heap's free blocks handed back, so that what the readings
// hold is what is in use, mapped blocks included.
double trimmedResidentMiB() {
  malloc_trim(0);
  return benchsupport::residentMiB(getpid());
}

double scrollbackMiB() {
  const std::string lines = terminalbench::mixedOutput(50000 * 360, 200);
  const double before = trimmedResidentMiB();
  auto core = std::make_unique<corvanthel::terminal_view::TerminalCore>(50, 200, 50000);
  core->feed(lines);
  const double after = trimmedResidentMiB();
  if (core->scrollback().size() != 50000) {
    std::fprintf(stderr, "terminal-scrollback-memory: only %zu lines were stored\n", core->scrollback().size());
  }
  return after - before;
}

// 100,000 rows, each a glyph (plain or wide, written over or inserted) and a request to
// repeat it to the end of the row, or the same row printed out; both leave the same
// screen and history.
std::string repeatedRows(bool printedOut) {
  const std::string wide = "\xE4\xB8\xAD";
  std::string out;
  for (int row = 0; row < 100000; ++row) {
    const bool inserting = row % 4 >= 2;
    const std::string& glyph = row % 2 == 0 ? std::string("=") : wide;
    const int copies = row % 2 == 0 ? kCols : kCols / 2;
    out += inserting ? "\x1b[4h" : "\x1b[4l";
    if (printedOut) {
      for (int i = 0; i < copies; ++i) out += glyph;
    } else {
      out += glyph + "\x1b[" + std::to_string(copies - 1) + "b";
    }
    out += "\r\n";
  }
  return out;
}

std::string lastScreen(const std::string& data) {
  corvanthel::terminal_view::TerminalCore core(kRows, kCols, 100);
  core.feed(data);
  std::string screen;
  for (int row = 0; row < kRows; ++row) screen += core.screenText(row) + "\n";
  return screen;
}

}  // namespace

int main() {
  try {
    const std::string data = terminalbench::mixedOutput(64u * 1024 * 1024, kCols);
    const double ours = benchsupport::bestSeconds(3, [&] { feedCore(data); });
    const double reference = benchsupport::bestSeconds(3, [&] { feedBare(data); });
    benchsupport::report("terminal-feed", ours, reference);
    benchsupport::reportLimit("terminal-scrollback-memory", scrollbackMiB(), kScrollbackLimitMiB,
                              " MiB");
    const std::string repeats = repeatedRows(false);
    const std::string printed = repeatedRows(true);
    if (lastScreen(repeats) != lastScreen(printed)) {
      throw std::runtime_error("the repeated rows do not show what the printed rows show");
    }
    const auto best = benchsupport::bestAlternating(3, [&] { feedCore(repeats); },
                                                    [&] { feedCore(printed); });
    benchsupport::report("terminal-repeat", best.ours, best.reference);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "terminal-feed: %s\n", e.what());
    return 1;
  }
  return 0;
}
