// terminal-cat: `cat` of a 32 MiB file of mixed text (colours, accents, CJK) in a local
// terminal tab of the application against the same in Debian's qterminal and alacritty.
// The application is the real binary, unlocked by typing its password; its tabs open
// with Ctrl+Shift+T and run $SHELL, which the benchmark points at the script of the run.
// The other terminals run the same script with -e. Every side has a private X server of
// its own (at 96 dots per inch), a home of its own, a 120x40 grid, DejaVu Sans Mono at 12
// points (16 pixels) and 1000 lines of scrollback, each set through its own settings.
//
// The script times itself (CatScript.h): from its start inside the terminal, once the
// terminal has given it the 120x40 grid, to the terminal's answer to the cursor-position
// query after cat. Starting a terminal, or the application's unlock and tab, is not
// timed on any side. A run whose grid is not 120x40 at its start and at its end fails the
// benchmark instead of giving a figure.
//
// The application's grid follows its window's size: before the timed runs, an untimed
// tab reports the grid it got, the window is resized by the cells missing or over, and
// that is checked again. The rounds take turns over the three; the best of each counts.
// A screenshot of the application's last run is left beside this program.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "corvanthel/bench/AppDriver.h"
#include "corvanthel/bench/CatScript.h"
#include "corvanthel/bench/CatText.h"
#include "corvanthel/bench/DesktopBench.h"

namespace {

namespace fs = std::filesystem;
namespace bench = corvanthel::bench;
using namespace std::chrono_literals;

constexpr bench::Grid kGrid{120, 40};
constexpr std::size_t kFileBytes = 32u * 1024 * 1024;
constexpr const char* kFontFamily = "DejaVu Sans Mono";
constexpr int kFontPoints = 12;  // 16 pixels at 96 dots per inch
// The cell DejaVu Sans Mono takes at 16 pixels, for a first guess at a window's size.
constexpr int kCellWidth = 10;
constexpr int kCellHeight = 19;
constexpr int kScrollback = 1000;
constexpr int kRounds = 3;
constexpr int kFittings = 4;
constexpr auto kRunLimit = 300s;
// Room for the application's window around a 120x40 grid; the resolution every program
// turns points into pixels with.
const benchsupport::XScreen kScreen{1920, 1200, 96};
// Every side decodes the text as UTF-8.
const std::vector<std::string> kLocale{"LANG=C.UTF-8"};

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path);
  out << text;
  if (!out) throw std::runtime_error("could not write " + path.string());
}

fs::path besideThisProgram(const std::string& name) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return (ec ? fs::current_path() : self.parent_path()) / name;
}

// Fails the benchmark unless the run is whole and ran in kGrid throughout.
double checked(const std::string& side, const bench::CatRun& run) {
  if (!run.answered) throw std::runtime_error(side + " never answered the cursor-position query");
  for (const bench::Grid& grid : {run.atStart, run.atEnd}) {
    if (grid != kGrid) {
      throw std::runtime_error(side + " ran with a grid of " + bench::toString(grid) +
                               " instead of " + bench::toString(kGrid) + " (at start " +
                               bench::toString(run.atStart) + ", at end " +
                               bench::toString(run.atEnd) + ")");
    }
  }
  return run.seconds;
}

// What each side has of its own: an X server, a session bus and a home, with the script
// it runs and the result the script leaves.
struct Desk {
  explicit Desk(const std::string& name)
      : home("terminal-cat-" + name),
        script(home.path() / "cat.sh"),
        result(home.path() / "result") {}
  bench::XServer x{kScreen};
  bench::SessionBus bus;
  bench::Home home;
  fs::path script;
  fs::path result;
};

// A terminal program that takes the command to run after -e and ends with it.
class TerminalProgram {
 public:
  using Settings = std::function<void(const fs::path& configHome)>;
  TerminalProgram(std::string name, std::vector<std::string> command, Settings settings,
                  const std::vector<std::string>& environment, const fs::path& text)
      : name_(std::move(name)),
        command_(std::move(command)),
        settings_(std::move(settings)),
        desk_(name_),
        env_(desk_.home.path(), desk_.x, desk_.bus, environment) {
    writeFile(desk_.script, bench::catScript(text, desk_.result, kGrid));
  }

  double run() {
    // A terminal may write its settings back on exit: every run starts alike.
    settings_(desk_.home.path() / "config");
    fs::remove(desk_.result);
    std::vector<std::string> args = command_;
    args.insert(args.end(), {"bash", desk_.script.string()});
    std::optional<bench::Program> program;
    try {
      program.emplace(args, env_);
    } catch (const std::exception&) {
      throw std::runtime_error(name_ + " is missing (install the Debian package '" + name_ + "')");
    }
    if (!bench::waitForResult(desk_.result, kRunLimit, [&] { return program->running(); })) {
      throw std::runtime_error("the run in " + name_ + " did not finish");
    }
    return checked(name_, bench::readCatRun(desk_.result));
  }

 private:
  std::string name_;
  std::vector<std::string> command_;
  Settings settings_;
  Desk desk_;
  bench::Environment env_;
};

// qterminal takes its window size in pixels: this one holds 120x40 cells of 10x19 pixels
// beside its scroll bar.
void qterminalSettings(const fs::path& configHome) {
  std::ostringstream ini;
  ini << "[General]\nAskOnExit=false\nfontFamily=" << kFontFamily << "\nfontSize=" << kFontPoints
      << "\nHideTabBarWithOneTab=true\nMenuVisible=false\nSavePosOnExit=false\n"
         "SaveSizeOnExit=true\nHistoryLimited=true\nHistoryLimitedTo="
      << kScrollback << "\nScrollbarPosition=2\nTerminalMargin=0\nshowTerminalSizeHint=false\n"
      << "[MainWindow]\nsize=@Size(1222 775)\npos=@Point(0 0)\n";
  writeFile(configHome / "qterminal.org/qterminal.ini", ini.str());
}

void alacrittySettings(const fs::path& configHome) {
  std::ostringstream yml;
  yml << "window:\n  dimensions:\n    columns: " << kGrid.columns << "\n    lines: " << kGrid.rows
      << "\nscrolling:\n  history: " << kScrollback
      << "\nfont:\n  normal:\n    family: " << kFontFamily << "\n  size: " << kFontPoints << "\n";
  writeFile(configHome / "alacritty/alacritty.yml", yml.str());
}

std::unique_ptr<TerminalProgram> qterminal(const fs::path& text) {
  return std::make_unique<TerminalProgram>("qterminal", std::vector<std::string>{"qterminal", "-e"},
                                           qterminalSettings, kLocale, text);
}

// No GPU here: Mesa draws in software. The scale factor is pinned so that 12 points are
// 16 pixels as in the other terminals.
std::unique_ptr<TerminalProgram> alacritty(const fs::path& text) {
  std::vector<std::string> environment = kLocale;
  environment.insert(environment.end(), {"LIBGL_ALWAYS_SOFTWARE=1", "WINIT_X11_SCALE_FACTOR=1"});
  return std::make_unique<TerminalProgram>("alacritty", std::vector<std::string>{"alacritty", "-e"},
                                           alacrittySettings, environment, text);
}

// The application, unlocked, with its window fitted to a 120x40 tab. Its $SHELL runs the
// script named in a file beside it: the grid script while fitting, then the timed one.
class Application {
 public:
  explicit Application(const fs::path& text)
      : desk_("app"),
        shell_(desk_.home.path() / "shell"),
        next_(desk_.home.path() / "next-script"),
        gridScript_(desk_.home.path() / "grid.sh") {
    bench::makeVault(desk_.home.path());
    bench::useTerminalPrefs(desk_.home.path(), {kFontFamily, kFontPoints, kScrollback});
    writeFile(desk_.script, bench::catScript(text, desk_.result, kGrid));
    writeFile(gridScript_, bench::gridScript(desk_.result));
    writeFile(shell_, "#!/bin/bash\nexec bash \"$(< '" + next_.string() + "')\"\n");
    chmod(shell_.c_str(), 0755);
    std::vector<std::string> environment = kLocale;
    environment.push_back("SHELL=" + shell_.string());
    app_ = std::make_unique<bench::RunningApp>(desk_.home.path(), desk_.x, desk_.bus, environment);
    app_->unlock();
    // The main window replaces the lock screen and loads its lists after the unlock.
    std::this_thread::sleep_for(1s);
    fitWindow();
  }

  double run() {
    const double seconds = checked("Corvanthel", bench::readCatRun(runInTab(desk_.script)));
    if (screenshot_) bench::screenshot(desk_.x, *screenshot_);
    closeTab();
    return seconds;
  }

  // The next run leaves a screenshot in `png` before its tab closes.
  void screenshotNextRun(const fs::path& png) { screenshot_ = png; }

 private:
  // Opens a tab running `script` and waits for its result.
  const fs::path& runInTab(const fs::path& script) {
    writeFile(next_, script.string());
    fs::remove(desk_.result);
    app_->openLocalTerminal();
    if (!bench::waitForResult(desk_.result, kRunLimit, [&] { return app_->running(); })) {
      throw std::runtime_error("the run in Corvanthel's local terminal did not finish");
    }
    return desk_.result;
  }

  void closeTab() {
    app_->closeTab();
    // A closed tab's session ends on a worker; the next run starts on a quiet program.
    std::this_thread::sleep_for(1s);
  }

  // The grid is linear in the window's size: the first guess takes the cells missing at
  // the default size; the checks after it correct what the guess of the cell was off by.
  void fitWindow() {
    bench::WindowSize size = app_->windowSize();
    for (int attempt = 0; attempt < kFittings; ++attempt) {
      const bench::Grid grid = bench::readGrid(runInTab(gridScript_));
      closeTab();
      if (grid == kGrid) {
        std::fprintf(stderr, "terminal-cat: Corvanthel's window of %dx%d gives a %s tab\n",
                     size.width, size.height, bench::toString(grid).c_str());
        return;
      }
      size.width += (kGrid.columns - grid.columns) * kCellWidth;
      size.height += (kGrid.rows - grid.rows) * kCellHeight;
      app_->resizeWindow(size);
    }
    throw std::runtime_error("Corvanthel's window gave no " + bench::toString(kGrid) +
                             " terminal tab");
  }

  Desk desk_;
  fs::path shell_;
  fs::path next_;
  fs::path gridScript_;
  std::unique_ptr<bench::RunningApp> app_;
  std::optional<fs::path> screenshot_;
};

double best(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

}  // namespace

int main() {
  try {
    bench::requireXdotool();
    const bench::Home textFolder("terminal-cat-text");
    const fs::path text = textFolder.path() / "text.txt";
    bench::writeCatText(text, kFileBytes);
    Application ours(text);
    const auto qt = qterminal(text);
    const auto gl = alacritty(text);
    std::vector<double> mine, theirsQt, theirsGl;
    for (int round = 0; round < kRounds; ++round) {
      if (round == kRounds - 1) ours.screenshotNextRun(besideThisProgram("terminal-cat.png"));
      mine.push_back(ours.run());
      theirsQt.push_back(qt->run());
      theirsGl.push_back(gl->run());
    }
    std::fprintf(stderr, "terminal-cat runs (s): ours%s; qterminal%s; alacritty%s\n",
                 bench::runFigures(mine, 3).c_str(), bench::runFigures(theirsQt, 3).c_str(),
                 bench::runFigures(theirsGl, 3).c_str());
    benchsupport::report("terminal-cat-qterminal", best(mine), best(theirsQt));
    benchsupport::report("terminal-cat-alacritty", best(mine), best(theirsGl));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "terminal-cat: %s\n", e.what());
    return 1;
  }
  return 0;
}
