#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "ssh-engine/LocalShell.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::ssh_engine {
namespace {

using std::chrono::steady_clock;

TEST(LocalShellProgram, FollowsTheGivenPathThenShellThenAccountThenSh) {
  struct Case {
    std::string name;
    std::optional<std::string> given;
    const char* shell;
    const char* account;
    std::string program;
  };
  const std::vector<Case> cases = {
      {"given path wins", "/bin/dash", "/bin/bash", "/bin/zsh", "/bin/dash"},
      {"SHELL next", std::nullopt, "/bin/bash", "/bin/zsh", "/bin/bash"},
      {"empty SHELL counts as unset", std::nullopt, "", "/bin/zsh", "/bin/zsh"},
      {"passwd entry next", std::nullopt, nullptr, "/usr/bin/fish", "/usr/bin/fish"},
      {"/bin/sh last", std::nullopt, nullptr, "", "/bin/sh"},
      {"nothing at all", std::nullopt, nullptr, nullptr, "/bin/sh"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chooseShellProgram(c.given, c.shell, c.account), c.program) << c.name;
  EXPECT_EQ(loginShellName("/bin/zsh"), "-zsh");
  EXPECT_EQ(loginShellName("/usr/local/bin/bash"), "-bash");
  EXPECT_EQ(loginShellName("sh"), "-sh");
}

// Output of the shell until `needle` appears or `limit` passes.
std::string readUntil(LocalShell& shell, const std::string& needle,
                      std::chrono::seconds limit = std::chrono::seconds(10)) {
  std::string seen;
  const auto deadline = steady_clock::now() + limit;
  while (seen.find(needle) == std::string::npos && steady_clock::now() < deadline &&
         !shell.output()->ended()) {
    if (auto chunk = shell.output()->next(std::chrono::milliseconds(100)))
      seen.append(chunk->begin(), chunk->end());
  }
  return seen;
}

void type(LocalShell& shell, const std::string& text) {
  shell.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool endsWithin(LocalShell& shell, std::chrono::seconds limit) {
  const auto deadline = steady_clock::now() + limit;
  while (steady_clock::now() < deadline) {
    shell.output()->next(std::chrono::milliseconds(50));
    if (shell.output()->ended()) return true;
  }
  return false;
}

// The process is no child of ours any more: it has been reaped (a zombie would still be).
bool reaped(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD; }

std::unique_ptr<LocalShell> startSh(int cols = 80, int rows = 24) {
  auto shell = LocalShell::start(std::string("/bin/sh"), cols, rows);
  if (!shell) throw std::runtime_error(shell.error().message());
  return std::move(*shell);
}

TEST(LocalShell, RunsTheShellVariableAsALoginShellWithTheTerminalType) {
  ::setenv("SHELL", "/bin/sh", 1);
  auto started = LocalShell::start(std::nullopt, 80, 24);
  ASSERT_TRUE(started.ok()) << started.error().message();
  auto& shell = **started;
  type(shell, "echo \"name=$0 term=$TERM\"\n");
  const auto seen = readUntil(shell, "term=xterm-256color\r\n");
  EXPECT_NE(seen.find("name=-sh term=xterm-256color\r\n"), std::string::npos) << seen;
}

TEST(LocalShell, ResizeReachesTheTerminal) {
  auto shell = startSh(80, 24);
  struct Step {
    int cols, rows;
    std::string size;  // what stty prints afterwards
  };
  const std::vector<Step> steps = {
      {0, 0, "24 80"},                             // the size given at start
      {100, 30, "30 100"},     {0, 50, "30 100"},  // ignored
      {90, -1, "30 100"},                          // ignored
      {70000, 40, "40 65535"},
  };
  int n = 0;
  for (const auto& s : steps) {
    if (s.cols != 0 || s.rows != 0) shell->resize(s.cols, s.rows);
    // The marker is computed, so that the echo of the typed line does not match it.
    ++n;
    const auto marker = "end" + std::to_string(n);
    type(*shell, "stty size; echo end$((" + std::to_string(n) + "))\n");
    const auto seen = readUntil(*shell, marker + "\r\n");
    EXPECT_NE(seen.find(s.size + "\r\n"), std::string::npos)
        << s.cols << "x" << s.rows << ": " << seen;
  }
}

TEST(LocalShell, LargeOutputArrivesInOrderInChunksOfAtMost4096) {
  auto shell = startSh();
  type(*shell,
       "stty -echo; i=0; while [ $i -lt 3000 ]; do echo line$i; i=$((i+1)); done; echo "
       "done-$((1+1))\n");
  std::string seen;
  const auto deadline = steady_clock::now() + std::chrono::seconds(20);
  std::size_t chunks = 0;
  while (seen.find("done-2") == std::string::npos && steady_clock::now() < deadline) {
    if (auto chunk = shell->output()->next(std::chrono::milliseconds(100))) {
      EXPECT_LE(chunk->size(), 4096u);
      EXPECT_FALSE(chunk->empty());
      seen.append(chunk->begin(), chunk->end());
      ++chunks;
    }
  }
  EXPECT_GT(chunks, 1u);
  const auto first = seen.find("line0\r\n");
  ASSERT_NE(first, std::string::npos);
  std::size_t at = first;
  for (int i = 1; i < 3000; ++i) {
    const auto next = seen.find("line" + std::to_string(i) + "\r\n", at);
    ASSERT_NE(next, std::string::npos) << i;
    at = next;
  }
}

// A program that writes faster than the terminal takes waits on its terminal: while
// nobody reads, the stream holds about the limit; reading takes the output on where it
// left off; and closing a shell whose reader is held does not wait for the reader.
TEST(LocalShell, AFloodWaitsInTheTerminalWhileTheOutputIsUnread) {
  auto shell = startSh();
  const pid_t pid = shell->pid();
  type(*shell, "stty -echo; yes 0123456789abcdefghijklmnopqrstuvwxyz\n");
  auto& out = *shell->output();
  const std::size_t mostHeld = kShellOutputLimit + 4096;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_GT(out.buffered(), kShellOutputResume);
  EXPECT_LE(out.buffered(), mostHeld);
  std::string seen;
  while (seen.size() < 6 * kShellOutputLimit) {
    auto chunk = out.next(std::chrono::seconds(5));
    ASSERT_TRUE(chunk) << "the output stopped after " << seen.size() << " bytes";
    seen.append(chunk->begin(), chunk->end());
    EXPECT_LE(out.buffered(), mostHeld);
  }
  // From the first two lines in a row on (the echo and the prompt come before them),
  // nothing is lost or repeated.
  const std::string line = "0123456789abcdefghijklmnopqrstuvwxyz\r\n";
  const auto first = seen.find(line + line);
  ASSERT_NE(first, std::string::npos);
  for (std::size_t at = first; at + line.size() <= seen.size(); at += line.size())
    ASSERT_EQ(seen.compare(at, line.size(), line), 0) << "at " << at;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // held again
  const auto before = steady_clock::now();
  shell->close();
  EXPECT_TRUE(endsWithin(*shell, std::chrono::seconds(5)));
  shell.reset();
  EXPECT_LT(steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_TRUE(reaped(pid));
}

// A paste far bigger than the terminal holds, typed at once: it waits for the shell to
// read it, nothing is dropped and the shell is not ended for it.
TEST(LocalShell, ABigPasteArrivesWholeAndTheShellLives) {
  testsupport::TempDir dir;
  const auto target = dir.path() / "pasted.txt";
  auto shell = startSh();
  type(*shell, "stty -echo; cat > '" + target.string() + "'; echo cat-done$((1+1))\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string paste;
  const std::string line = std::string(63, 'x') + "\n";
  while (paste.size() < (10u << 20)) paste += line;
  type(*shell, paste);
  type(*shell, "\x04");  // end of the pasted text: cat ends
  const auto seen = readUntil(*shell, "cat-done2", std::chrono::seconds(120));
  ASSERT_NE(seen.find("cat-done2"), std::string::npos) << "the shell did not finish the paste";
  EXPECT_EQ(std::filesystem::file_size(target), paste.size());
  EXPECT_FALSE(shell->output()->ended());
}

TEST(LocalShell, CloseEndsTheStreamAndReapsTheShell) {
  struct Case {
    std::string name;
    std::string setup;  // typed before close
  };
  const std::vector<Case> cases = {
      {"plain shell", ""},
      {"shell ignoring hang-up", "trap '' HUP\n"},
      {"shell ignoring hang-up and SIGTERM", "trap '' HUP TERM\n"},
      {"shell with a child that ignores hang-up", "sh -c \"trap '' HUP TERM; sleep 30\" &\n"},
  };
  for (const auto& c : cases) {
    auto shell = startSh();
    const pid_t pid = shell->pid();
    type(*shell, c.setup + "echo rea''dy\n");
    ASSERT_NE(readUntil(*shell, "ready\r\n").find("ready\r\n"), std::string::npos) << c.name;
    shell->close();
    shell->close();  // a second close does nothing
    EXPECT_TRUE(endsWithin(*shell, std::chrono::seconds(5))) << c.name;
    // Typing and resizing after close have no effect (and do not crash).
    type(*shell, "echo late\n");
    shell->resize(10, 10);
    shell.reset();
    EXPECT_TRUE(reaped(pid)) << c.name;
  }
}

TEST(LocalShell, ShellThatExitsEndsTheStreamAndIsReaped) {
  auto shell = startSh();
  const pid_t pid = shell->pid();
  type(*shell, "exit\n");
  EXPECT_TRUE(endsWithin(*shell, std::chrono::seconds(5)));
  shell.reset();
  EXPECT_TRUE(reaped(pid));
}

TEST(LocalShell, MissingProgramGivesAStreamThatEnds) {
  auto started = LocalShell::start(std::string("/nonexistent/shell"), 80, 24);
  ASSERT_TRUE(started.ok());
  const pid_t pid = (*started)->pid();
  EXPECT_TRUE(endsWithin(**started, std::chrono::seconds(5)));
  started->reset();
  EXPECT_TRUE(reaped(pid));
}

}  // namespace
}  // namespace corvanthel::ssh_engine
