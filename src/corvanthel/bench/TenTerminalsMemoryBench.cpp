// ten-terminals-memory: the resident memory of the application (the real binary on a
// private X server, unlocked by typing its password) with ten SSH terminal tabs that
// have each printed 10,000 lines, against the summed resident memory of ten xterm
// windows, each with its ssh client, that printed the same from the same server. The
// application's tabs come from double-clicking its saved host ten times; the host types
// the printing command at login. Each side's command leaves a file of its own in a marker
// folder once it has printed; when all ten are there, both sides settle alike and the
// resident sets of the process and its descendants are read. Both draw with the same font
// and keep their own default scrollback; their ssh logins use the same key and check the
// server's key alike. A screenshot of the ten tabs is left beside this program.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "corvanthel/bench/AppDriver.h"
#include "corvanthel/bench/DesktopBench.h"

namespace {

namespace fs = std::filesystem;
constexpr int kTabs = 10;
constexpr auto kSettle = std::chrono::seconds(2);
constexpr auto kPrintDeadline = std::chrono::seconds(60);

// A folder every login account may write its markers into, removed when the object goes.
class MarkerFolder {
 public:
  explicit MarkerFolder(const std::string& name)
      : path_(fs::temp_directory_path() /
              ("corvanthel-bench-" + name + "-" + std::to_string(getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
    // The server's login account is another user when the benchmark runs as root.
    chmod(path_.c_str(), 01777);
  }
  ~MarkerFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  MarkerFolder(const MarkerFolder&) = delete;
  MarkerFolder& operator=(const MarkerFolder&) = delete;
  const fs::path& path() const { return path_; }

  // Prints 10,000 lines, then leaves a marker named after the remote shell's process.
  std::string command() const { return "seq 1 10000; touch " + path_.string() + "/done.$$"; }

  std::size_t count() const {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(path_, ec)) n += entry.is_regular_file();
    return n;
  }

  void waitForAll(const std::string& side) const {
    if (!corvanthel::bench::waitFor([&] { return count() >= kTabs; }, kPrintDeadline)) {
      throw std::runtime_error(side + ": only " + std::to_string(count()) + " of " +
                               std::to_string(kTabs) + " terminals finished printing");
    }
  }

 private:
  fs::path path_;
};

fs::path besideThisProgram(const std::string& name) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return (ec ? fs::current_path() : self.parent_path()) / name;
}

double ours(const benchsupport::Peer& server, const corvanthel::bench::XServer& x,
            corvanthel::bench::SessionBus& bus) {
  const corvanthel::bench::Home home("ten-terminals-app");
  const MarkerFolder marks("ten-terminals-app-marks");
  corvanthel::bench::addSshHost(*corvanthel::bench::makeVault(home.path()), server,
                                marks.command());
  corvanthel::bench::useTerminalFont(home.path());
  corvanthel::bench::RunningApp app(home.path(), x, bus);
  app.unlock();
  // The main window replaces the lock screen and loads its lists after the unlock.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (int i = 0; i < kTabs; ++i) {
    app.pressHostRow();
    app.activateHost();
    // One tab at a time: the next double click must not fall within the last one.
    (void)app.nextFirstOutput(std::chrono::seconds(20));
  }
  marks.waitForAll("Corvanthel");
  std::this_thread::sleep_for(kSettle);
  const double mib = corvanthel::bench::treeResidentMiB(app.pid());
  corvanthel::bench::screenshot(x, besideThisProgram("ten-terminals.png"));
  return mib;
}

double reference(const benchsupport::Peer& server, const corvanthel::bench::XServer& x,
                 corvanthel::bench::SessionBus& bus) {
  const corvanthel::bench::Home home("ten-terminals-xterm");
  const MarkerFolder marks("ten-terminals-xterm-marks");
  corvanthel::bench::Environment env(home.path(), x, bus);
  std::vector<std::unique_ptr<corvanthel::bench::Program>> xterms;
  for (int i = 0; i < kTabs; ++i) {
    std::vector<std::string> args = {"xterm",
                                     "-fa",
                                     corvanthel::bench::kTerminalFont,
                                     "-fs",
                                     std::to_string(corvanthel::bench::kTerminalFontSize),
                                     "-e"};
    for (const auto& a : corvanthel::bench::sshCommand(server)) args.push_back(a);
    args.push_back(marks.command() + "; exec sleep 600");
    try {
      xterms.push_back(std::make_unique<corvanthel::bench::Program>(args, env));
    } catch (const std::exception&) {
      throw std::runtime_error("xterm is missing (install the Debian package 'xterm')");
    }
  }
  marks.waitForAll("xterm");
  std::this_thread::sleep_for(kSettle);
  double total = 0;
  for (const auto& xterm : xterms) total += corvanthel::bench::treeResidentMiB(xterm->pid());
  return total;
}

}  // namespace

int main() {
  try {
    corvanthel::bench::requireXdotool();
    benchsupport::Peer server("sshd-bench");
    corvanthel::bench::XServer x;
    corvanthel::bench::SessionBus bus;
    const double ourMiB = ours(server, x, bus);
    const double referenceMiB = reference(server, x, bus);
    benchsupport::report("ten-terminals-memory", ourMiB, referenceMiB, " MiB");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ten-terminals-memory: %s\n", e.what());
    return 1;
  }
  return 0;
}
