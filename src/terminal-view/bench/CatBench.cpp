// Times `cat` of a 32 MiB file of mixed text (colours, accents, CJK) inside the demo
// terminal against the same inside Debian's qterminal and alacritty. Every terminal gets
// a virtual X server of its own, a 120x40 grid, DejaVu Sans Mono at 12 points (16 pixels)
// and 1000 lines of scrollback, set through its own configuration files in a home folder
// of its own.
//
// A run is timed from launching the terminal until the shell inside it signals that the
// terminal has taken everything: after cat the shell asks for the cursor position and
// waits for the answer, which a terminal gives only once it has parsed all that came
// before. The shell then reports the grid it ran in, so a terminal that did not get the
// same geometry fails the run instead of giving a figure.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/BenchSupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kColumns = 120;
constexpr int kRows = 40;
constexpr std::size_t kFileBytes = 32u * 1024 * 1024;
constexpr const char* kFontFamily = "DejaVu Sans Mono";
constexpr int kFontPoints = 12;
constexpr int kFontPixels = 16;  // 12 points at the X server's 96 dots per inch
constexpr int kScrollback = 1000;
constexpr int kRuns = 3;

using Environment = std::map<std::string, std::string>;

pid_t spawn(const std::vector<std::string>& args, const Environment& extra = {}) {
  std::vector<char*> argv;
  for (const std::string& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!extra.contains(entry.substr(0, entry.find('=')))) {
      envStrings.push_back(entry);
    }
  }
  for (const auto& [key, value] : extra) {
    envStrings.push_back(key + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& e : envStrings) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);
  // The programs' own warnings (fonts, runtime folders) are not figures: keep them off the output.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    throw std::runtime_error("could not start " + args[0] + " (is it installed?)");
  }
  return pid;
}

// Waits for a child; kills it after `limit`.
void reap(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      return;
    }
    std::this_thread::sleep_for(5ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A virtual X server on a free display number, stopped when the object goes.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    for (int n = 90; n < 160; ++n) {
      if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
          fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
        continue;
      }
      name_ = ":" + std::to_string(n);
      pid_ =
          spawn({"Xvfb", name_, "-screen", "0", "1920x1200x24", "-dpi", "96", "-nolisten", "tcp"});
      for (int i = 0; i < 100; ++i) {
        if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
          std::this_thread::sleep_for(200ms);
          return;
        }
        std::this_thread::sleep_for(50ms);
      }
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    throw std::runtime_error("could not start Xvfb (install the xvfb package)");
  }
  ~VirtualDisplay() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  pid_t pid_ = -1;
};

// Lines of words in the 16, 256 and true colours, bold and underlined runs, accented
// Latin and wide CJK text; some lines are longer than the grid and wrap.
void writeTextFile(const fs::path& path) {
  std::mt19937 rng(7);
  auto pick = [&](unsigned n) { return rng() % n; };
  static const char* words[] = {"lorem",      "ipsum", "dolor",  "sit",  "amet",    "consectetur",
                                "adipiscing", "elit",  "sed",    "do",   "eiusmod", "tempor",
                                "incididunt", "ut",    "labore", "magna"};
  static const char* accented[] = {"caf\xC3\xA9",
                                   "na\xC3\xAFve",
                                   "\xC3\xBC"
                                   "ber",
                                   "ma\xC3\xB1"
                                   "ana",
                                   "\xC3\xA5r",
                                   "gar\xC3\xA7on",
                                   "\xC5\x93uvre",
                                   "\xC3\xA9t\xC3\xA9"};
  static const char* wide[] = {"\xE4\xB8\xAD\xE6\x96\x87", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                               "\xED\x95\x9C\xEA\xB8\x80", "\xE6\xBC\xA2\xE5\xAD\x97"};
  std::string text;
  text.reserve(kFileBytes + 400);
  std::size_t line = 0;
  while (text.size() < kFileBytes) {
    text += std::to_string(++line);
    const unsigned wordsInLine = 4 + pick(pick(8) == 0 ? 40 : 16);
    for (unsigned i = 0; i < wordsInLine; ++i) {
      text += ' ';
      switch (pick(16)) {
        case 0:
          text += "\x1b[" + std::to_string(31 + pick(7)) + "m";
          break;
        case 1:
          text += "\x1b[38;5;" + std::to_string(pick(256)) + "m";
          break;
        case 2:
          text += "\x1b[38;2;" + std::to_string(pick(256)) + ";" + std::to_string(pick(256)) + ";" +
                  std::to_string(pick(256)) + "m";
          break;
        case 3:
          text += "\x1b[0m";
          break;
        case 4:
          text += "\x1b[1m";
          break;
        case 5:
          text += "\x1b[4m";
          break;
        case 6:
          text += "\x1b[4" + std::to_string(pick(8)) + "m";
          break;
        default:
          break;
      }
      const unsigned kind = pick(10);
      text += kind == 0 ? accented[pick(8)] : kind == 1 ? wide[pick(4)] : words[pick(16)];
    }
    text += "\x1b[0m\n";
  }
  std::ofstream(path, std::ios::binary) << text;
}

struct Terminal {
  std::string name;
  std::vector<std::string> command;  // followed by the program to run
  Environment environment;
};

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

Terminal ours(const fs::path&) {
  const std::string grid = std::to_string(kColumns) + "x" + std::to_string(kRows);
  return {"ours",
          {TERMINAL_DEMO, "--size", grid, "--font", kFontFamily, "--font-size",
           std::to_string(kFontPixels), "-e"},
          {}};
}

// qterminal takes its window size in pixels: this one holds 120x40 cells of 10x19 pixels
// beside its scroll bar. The run checks the grid it got.
Terminal qterminal(const fs::path& home) {
  std::ostringstream ini;
  ini << "[General]\nAskOnExit=false\nfontFamily=" << kFontFamily << "\nfontSize=" << kFontPoints
      << "\nHideTabBarWithOneTab=true\nMenuVisible=false\nSavePosOnExit=false\nSaveSizeOnExit="
         "true\n"
      << "HistoryLimited=true\nHistoryLimitedTo=" << kScrollback
      << "\nScrollbarPosition=2\nTerminalMargin=0\nshowTerminalSizeHint=false\n"
      << "[MainWindow]\nsize=@Size(1222 775)\npos=@Point(0 0)\n";
  writeFile(home / ".config/qterminal.org/qterminal.ini", ini.str());
  return {"qterminal", {"qterminal", "-e"}, {}};
}

Terminal alacritty(const fs::path& home) {
  std::ostringstream yml;
  yml << "window:\n  dimensions:\n    columns: " << kColumns << "\n    lines: " << kRows
      << "\nscrolling:\n  history: " << kScrollback
      << "\nfont:\n  normal:\n    family: " << kFontFamily << "\n  size: " << kFontPoints << "\n";
  writeFile(home / ".config/alacritty/alacritty.yml", yml.str());
  // No GPU here: Mesa draws in software. The scale factor is pinned so that 12 points are
  // 16 pixels as in the other terminals.
  return {"alacritty",
          {"alacritty", "-e"},
          {{"LIBGL_ALWAYS_SOFTWARE", "1"}, {"WINIT_X11_SCALE_FACTOR", "1"}}};
}

// The shell script every terminal runs; it writes the grid size to `result` when done.
std::string catScript(const fs::path& file, const fs::path& result) {
  return "cat '" + file.string() +
         "'\n"
         "stty -echo -icanon min 1 time 0\n"
         "printf '\\033[6n'\n"
         "IFS= read -r -d R -t 60 answer\n"
         "stty size > '" +
         result.string() + ".part'\nmv '" + result.string() + ".part' '" + result.string() + "'\n";
}

double timedRun(const Terminal& terminal, const fs::path& script, const fs::path& result) {
  fs::remove(result);
  std::vector<std::string> args = terminal.command;
  args.insert(args.end(), {"bash", script.string()});
  const auto start = Clock::now();
  const pid_t pid = spawn(args, terminal.environment);
  const auto deadline = start + 300s;
  while (!fs::exists(result)) {
    if (Clock::now() > deadline || waitpid(pid, nullptr, WNOHANG) == pid) {
      reap(pid, 0s);
      throw std::runtime_error("the run in " + terminal.name + " did not finish");
    }
    std::this_thread::sleep_for(1ms);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  reap(pid, 20s);
  int rows = 0, cols = 0;
  std::ifstream(result) >> rows >> cols;
  if (rows != kRows || cols != kColumns) {
    throw std::runtime_error(terminal.name + " ran with a grid of " + std::to_string(cols) + "x" +
                             std::to_string(rows) + " instead of " + std::to_string(kColumns) +
                             "x" + std::to_string(kRows));
  }
  return seconds;
}

// One terminal with its virtual X server, home folder and script; it keeps its best run.
class Contender {
 public:
  Contender(const std::string& name, Terminal (*make)(const fs::path&), const fs::path& dir,
            const fs::path& file)
      : make_(make),
        home_(dir / ("home-" + name)),
        result_(dir / (name + ".result")),
        script_(dir / (name + ".sh")),
        terminal_(make(home_)) {
    writeFile(script_, catScript(file, result_));
    terminal_.environment.insert({{"DISPLAY", display_.name()},
                                  {"HOME", home_.string()},
                                  {"XDG_CONFIG_HOME", (home_ / ".config").string()},
                                  {"XDG_CACHE_HOME", (home_ / ".cache").string()}});
  }

  void run() {
    make_(home_);  // a terminal may write its settings back on exit: every run starts alike
    best_ = std::min(best_, timedRun(terminal_, script_, result_));
  }
  double best() const { return best_; }

 private:
  Terminal (*make_)(const fs::path&);
  fs::path home_;
  fs::path result_;
  fs::path script_;
  VirtualDisplay display_;
  Terminal terminal_;
  double best_ = 1e300;
};

}  // namespace

int main() {
  const fs::path dir =
      fs::temp_directory_path() / ("corvanthel-bench-cat-" + std::to_string(getpid()));
  fs::create_directories(dir);
  int status = 0;
  try {
    const fs::path file = dir / "text.txt";
    writeTextFile(file);
    Contender mine("ours", &ours, dir, file);
    Contender qt("qterminal", &qterminal, dir, file);
    Contender gl("alacritty", &alacritty, dir, file);
    // Rounds take turns, so that a change in the machine's load falls on every side alike.
    for (int round = 0; round < kRuns; ++round) {
      mine.run();
      qt.run();
      gl.run();
    }
    benchsupport::report("terminal-cat-qterminal", mine.best(), qt.best());
    benchsupport::report("terminal-cat-alacritty", mine.best(), gl.best());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "terminal-cat: %s\n", e.what());
    status = 1;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}
