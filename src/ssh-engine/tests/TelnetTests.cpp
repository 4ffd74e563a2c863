/*
 * Checks the Telnet filter on fixed byte sequences, then the session that uses it over real
 * loopback connections. The filter cases run whole and one byte at a time and must give the same
 * terminal bytes and replies. In the session tests a fake server runs its handler on another
 * thread while the test reads the session's output stream, so what they share is atomic or guarded
 * by a mutex. Nearly every wait has a deadline, which turns a hang into a failed check. The last
 * test puts a recording relay between the session and a real telnetd.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>

#include "ssh-engine/TelnetFilter.h"
#include "ssh-engine/TelnetSession.h"
#include "ssh-engine/tests/TestSupport.h"

namespace corvanthel::ssh_engine {
namespace {

using namespace corvanthel::ssh_engine::testing;
using std::chrono::steady_clock;
using B = std::vector<std::uint8_t>;

B bytes(const std::string& s) { return B(s.begin(), s.end()); }

struct FilterCase {
  std::string name;
  B input;
  B terminal;
  B reply;
};

// Built once and used by both filter tests. The codes are Telnet's: 255 IAC, 254 DONT, 253 DO, 252
// WONT, 251 WILL, 250 and 240 the start and end of a sub-negotiation, 241 NOP. So 255, 251, 1
// (WILL option 1) must be answered with 255, 254, 1 (DONT option 1).
const std::vector<FilterCase>& filterCases() {
  static const std::vector<FilterCase> cases = {
      {"doubled IAC is one data byte", {255, 255}, {255}, {}},
      {"WILL is refused with DONT", {255, 251, 1}, {}, {255, 254, 1}},
      {"DO is refused with WONT", {255, 253, 24}, {}, {255, 252, 24}},
      {"WONT and DONT are not answered", {255, 252, 1, 255, 254, 3}, {}, {}},
      {"sub-negotiation is dropped", {255, 250, 24, 0, 255, 240}, {}, {}},
      {"doubled IAC inside a sub-negotiation does not end it",
       {255, 250, 1, 255, 255, 2, 255, 240},
       {},
       {}},
      {"IAC NOP is dropped", {'a', 255, 241, 'b'}, {'a', 'b'}, {}},
      {"IAC and a letter are dropped", {'a', 255, 'x', 'b'}, {'a', 'b'}, {}},
      {"CR, LF and NUL pass unchanged", {'\r', '\n', 0, 'z'}, {'\r', '\n', 0, 'z'}, {}},
      {"text between commands keeps its order",
       {'o', 'k', 255, 251, 1, ' ', 255, 253, 31, '!'},
       {'o', 'k', ' ', '!'},
       {255, 254, 1, 255, 252, 31}},
      {"empty input", {}, {}, {}},
  };
  return cases;
}

TEST(TelnetFilter, RefusesOptionsAndPassesData) {
  for (const auto& c : filterCases()) {
    TelnetFilter filter;
    auto out = filter.process(c.input);
    EXPECT_EQ(out.terminal, c.terminal) << c.name;
    EXPECT_EQ(out.reply, c.reply) << c.name;
    // Each input finishes its last command, so the filter must be back in plain data. A filter
    // left inside a command would swallow the start of the next read.
    EXPECT_EQ(filter.state(), TelnetFilter::State::data) << c.name;
  }
}

// Cuts each command at every possible place, so the filter has to carry its state from one call to
// the next. One filter therefore serves the whole case.
TEST(TelnetFilter, CommandsSplitAcrossReadsActAsOneRead) {
  for (const auto& c : filterCases()) {
    TelnetFilter filter;
    B terminal, reply;
    for (auto byte : c.input) {
      auto out = filter.process(std::span(&byte, 1));
      terminal.insert(terminal.end(), out.terminal.begin(), out.terminal.end());
      reply.insert(reply.end(), out.reply.begin(), out.reply.end());
    }
    EXPECT_EQ(terminal, c.terminal) << c.name;
    EXPECT_EQ(reply, c.reply) << c.name;
  }
}

// Collects output until `needle` shows up or the deadline passes.
std::string readUntil(EventStream<Bytes>& out, const std::string& needle,
                      std::chrono::seconds limit = std::chrono::seconds(10)) {
  // The search runs over everything gathered so far, so a needle split between two chunks is still
  // found. On a timeout the text so far is returned, and callers must check it themselves; it may
  // also go on past the needle.
  std::string seen;
  const auto deadline = steady_clock::now() + limit;
  while (seen.find(needle) == std::string::npos && steady_clock::now() < deadline) {
    if (auto chunk = out.next(std::chrono::milliseconds(100)))
      seen.append(chunk->begin(), chunk->end());
    // Checked after the append, so a chunk taken just before the end is not lost.
    if (out.ended()) break;
  }
  return seen;
}

// Output that arrives during the wait is taken and thrown away, so a test that needs the text must
// read it first.
bool endsWithin(EventStream<Bytes>& out, std::chrono::seconds limit) {
  const auto deadline = steady_clock::now() + limit;
  while (steady_clock::now() < deadline) {
    out.next(std::chrono::milliseconds(50));
    if (out.ended()) return true;
  }
  return false;
}

// Reads from `fd` until `count` bytes came or a few seconds passed.
B readExactly(int fd, std::size_t count) {
  B got;
  const auto deadline = steady_clock::now() + std::chrono::seconds(5);
  while (got.size() < count && steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Short polls let the loop look at its deadline even when the peer sends nothing.
    if (::poll(&p, 1, 100) <= 0) continue;
    std::uint8_t buffer[4096];
    // Never asks for more than is still missing, so the bytes after `count` stay in the socket for
    // the next call.
    const auto n = ::read(fd, buffer, std::min(sizeof buffer, count - got.size()));
    if (n <= 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

// MSG_NOSIGNAL makes a write to a closed connection return an error; otherwise SIGPIPE would end
// the whole test process.
void sendAll(int fd, const B& data) { ::send(fd, data.data(), data.size(), MSG_NOSIGNAL); }

TEST(TelnetSession, DeliversOutputAndSendsRefusalsInOneWrite) {
  std::atomic<int> stage{0};  // 1: the refusals came, 2: the typed bytes came
  // Filled by the server's thread before it raises `stage`, and read here only after waitFor has
  // seen that stage, so the atomic orders the accesses. They are declared before the server and so
  // outlive it.
  B refusals, typed;
  FakeServer server([&](int fd, FakeServer&) {
    // Text around three commands: WILL 1, DO 24 and a sub-negotiation. The terminal must get just
    // "hi" and the line end, and the server two refusals of three bytes each, which is why six are
    // read.
    sendAll(fd, {'h', 'i', 255, 251, 1, 255, 253, 24, 255, 250, 24, 1, 255, 240, '\r', '\n'});
    refusals = readExactly(fd, 6);
    stage = 1;
    typed = readExactly(fd, 3);
    stage = 2;
  });
  auto waitFor = [&](int wanted) {
    const auto deadline = steady_clock::now() + std::chrono::seconds(5);
    while (stage < wanted && steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return stage >= wanted;
  };
  TelnetSession session("127.0.0.1", server.port());
  ASSERT_TRUE(session.connect().ok());
  EXPECT_EQ(readUntil(*session.output(), "hi\r\n"), "hi\r\n");
  ASSERT_TRUE(waitFor(1));
  EXPECT_EQ(refusals, (B{255, 254, 1, 255, 252, 24}));
  // A byte 255 from the user goes out as it is, not doubled.
  session.send(std::vector<std::uint8_t>{'a', 255, '\r'});
  ASSERT_TRUE(waitFor(2));
  EXPECT_EQ(typed, (B{'a', 255, '\r'}));
}

TEST(TelnetSession, ClosedPortGivesTheSocketError) {
  int port;
  {
    // Borrows a port number that was really in use, then destroys the server at the end of the
    // block, so that nothing should be listening there when the session connects.
    FakeServer gone([](int, FakeServer&) {});
    port = gone.port();
  }
  TelnetSession session("127.0.0.1", port);
  auto r = session.connect();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Connection refused");
  // Without a connection, sending and closing do nothing.
  session.send(bytes("x"));
  session.close();
}

TEST(TelnetSession, EndlessNegotiationAndGarbageDoNotHangTheReader) {
  struct Case {
    std::string name;
    B unit;  // what the server sends over and over
    bool readsReplies;
  };
  const std::vector<Case> cases = {
      {"negotiation, replies read", {255, 253, 1, 255, 251, 3, 255, 250, 9, 9, 9}, true},
      {"negotiation, replies never read", {255, 253, 1, 255, 251, 3}, false},
      {"garbage", {0, 255, 7, 200, 'x', 13, 10, 255, 255, 255, 241}, true},
  };
  for (const auto& c : cases) {
    // The handler uses `c` by reference, which works because the server is created and destroyed
    // within one turn of the loop.
    FakeServer server([&](int fd, FakeServer& self) {
      B block;
      while (block.size() < 64 * 1024) block.insert(block.end(), c.unit.begin(), c.unit.end());
      // Sent ahead of the flood, so the test can tell that output gets through before it looks at
      // how the session copes.
      sendAll(fd, bytes("ready\r\n"));
      std::uint8_t sink[65536];
      while (!self.stopped()) {
        // Blocks while the client takes nothing, and fails once the connection is gone, which is
        // the other way out of this loop.
        if (::send(fd, block.data(), block.size(), MSG_NOSIGNAL) < 0) return;
        if (c.readsReplies) {
          // MSG_DONTWAIT empties what has arrived and returns at once. A blocking read would stop
          // the flood whenever no reply was waiting.
          while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
          }
        }
      }
    });
    TelnetSession session("127.0.0.1", server.port());
    ASSERT_TRUE(session.connect().ok()) << c.name;
    EXPECT_NE(readUntil(*session.output(), "ready\r\n").find("ready"), std::string::npos) << c.name;
    // The reader keeps going; a server that never takes the refusals is given up on.
    if (!c.readsReplies) {
      // With its replies never read, the session must end the stream by itself, before close is
      // called.
      EXPECT_TRUE(endsWithin(*session.output(), std::chrono::seconds(20))) << c.name;
    } else {
      // Keeps taking output for a while under the flood; the stream must still be open afterwards.
      const auto until = steady_clock::now() + std::chrono::milliseconds(300);
      while (steady_clock::now() < until) session.output()->next(std::chrono::milliseconds(10));
      EXPECT_FALSE(session.output()->ended()) << c.name;
    }
    // In the cases that are still flooding, close must work against a busy reader, and both it and
    // the end of the stream have to come within seconds.
    const auto before = steady_clock::now();
    session.close();
    EXPECT_TRUE(endsWithin(*session.output(), std::chrono::seconds(5))) << c.name;
    EXPECT_LT(steady_clock::now() - before, std::chrono::seconds(5)) << c.name;
    server.cut();
  }
}

// A server that sends faster than the terminal takes waits at its end of the connection:
// while nobody reads, what the session holds stays near the limit; reading takes it on
// where it left off; and closing does not wait for the reader.
TEST(TelnetSession, AFloodWaitsAtTheServerWhileTheOutputIsUnread) {
  FakeServer server([](int fd, FakeServer& self) {
    // 26 * 2520 is 65520 bytes, so each block ends with 'z' and the next starts again with 'a'.
    B block(26 * 2520);  // whole alphabets, so that blocks follow on
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>('a' + i % 26);
    while (!self.stopped()) {
      if (::send(fd, block.data(), block.size(), MSG_NOSIGNAL) < 0) return;
    }
  });
  TelnetSession session("127.0.0.1", server.port());
  ASSERT_TRUE(session.connect().ok());
  auto& out = *session.output();
  // What is held may pass the limit by up to 16 KiB before the session stops reading from the
  // server.
  const std::size_t mostHeld = kShellOutputLimit + 16 * 1024;
  // Nobody reads during this pause, so the output fills until the session holds the server back.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_GT(out.buffered(), kShellOutputResume);
  EXPECT_LE(out.buffered(), mostHeld);
  std::size_t taken = 0;
  char expected = 'a';
  // Taking eight times the limit cannot be met from what is already held, so the session has to
  // start reading again, and more than once.
  while (taken < 8 * kShellOutputLimit) {
    // An empty result after five seconds means that reading did not start again after the output
    // was drained.
    auto chunk = out.next(std::chrono::seconds(5));
    ASSERT_TRUE(chunk) << "the output stopped after " << taken << " bytes";
    for (auto byte : *chunk) {
      // Follows the alphabet across chunk borders, so bytes lost, repeated or swapped while the
      // session paused and went on show up at their position.
      ASSERT_EQ(static_cast<char>(byte), expected) << "at " << taken;
      expected = expected == 'z' ? 'a' : static_cast<char>(expected + 1);
      ++taken;
    }
    EXPECT_LE(out.buffered(), mostHeld);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // held again
  const auto before = steady_clock::now();
  // The output is full and unread at this point, so a close that waited for room in it would miss
  // the two seconds.
  session.close();
  EXPECT_LT(steady_clock::now() - before, std::chrono::seconds(2));
  server.cut();
}

TEST(TelnetSession, StreamEndsWhenTheServerCloses) {
  FakeServer server([](int fd, FakeServer&) {
    sendAll(fd, bytes("bye"));
    ::shutdown(fd, SHUT_RDWR);
  });
  TelnetSession session("127.0.0.1", server.port());
  ASSERT_TRUE(session.connect().ok());
  // Bytes sent just before the server closed must still arrive; only then is the end of the stream
  // awaited.
  EXPECT_EQ(readUntil(*session.output(), "bye"), "bye");
  EXPECT_TRUE(endsWithin(*session.output(), std::chrono::seconds(5)));
}

// A paste bigger than what the session keeps for its own replies, into a server that
// reads slowly: it waits for the server to take it, arrives whole and in order, and the
// session stays up.
TEST(TelnetSession, ABigPasteWaitsForASlowServerAndArrivesWhole) {
  // 4 << 20 is 4194304 bytes (4 MiB).
  constexpr std::size_t pasted = 4 << 20;
  std::atomic<std::size_t> received = 0;
  std::atomic<bool> inOrder = true;
  FakeServer server([&](int fd, FakeServer& self) {
    std::this_thread::sleep_for(std::chrono::seconds(1));  // busy at first
    std::uint8_t buffer[4096];
    // Counts over all reads, so the expected letter does not depend on how recv cuts the stream:
    // byte 26 is 'a' again wherever it lands.
    std::size_t at = 0;
    while (!self.stopped() && at < pasted) {
      const auto n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      for (ssize_t i = 0; i < n; ++i, ++at)
        if (buffer[i] != static_cast<std::uint8_t>('a' + at % 26)) inOrder = false;
      // Stored after the whole read was compared, so once the test sees the full count, `inOrder`
      // covers every byte of the paste.
      received = at;
      // With at most 4096 bytes a read, the paste takes at least 1024 reads, each followed by this
      // pause, which keeps the server slower than the sender.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  TelnetSession session("127.0.0.1", server.port());
  ASSERT_TRUE(session.connect().ok());
  B paste(pasted);
  for (std::size_t i = 0; i < paste.size(); ++i) paste[i] = static_cast<std::uint8_t>('a' + i % 26);
  session.send(paste);
  const auto deadline = steady_clock::now() + std::chrono::seconds(60);
  // Also stops when the stream ends, so a session that gave up fails at once and not after a
  // minute.
  while (received < pasted && steady_clock::now() < deadline && !session.output()->ended())
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(received.load(), pasted);
  EXPECT_TRUE(inOrder);
  EXPECT_FALSE(session.output()->ended()) << "the paste ended the session";
  session.close();
  server.cut();
}

// busybox telnetd running login for the test account, with a relay in between that
// records what the client sends.
class TelnetdLogin : public ::testing::Test {
 protected:
  // The port and the login come from the test peer's settings, so no account is written into the
  // test.
  void SetUp() override {
    testsupport::peerDir("telnetd");  // skips the test where the server cannot run
    port_ = testsupport::peerPort("telnetd");
    user_ = testsupport::peerValue("telnetd", "password_user");
    password_ = testsupport::peerValue("telnetd", "password");
  }
  int port_ = 0;
  std::string user_, password_;
};

TEST_F(TelnetdLogin, LoginPromptEchoRefusalsAndShell) {
  // Guards both logs, which the relay's thread extends while the test reads them.
  std::mutex mutex;
  B sent, received;
  FakeServer relay([&](int client, FakeServer& self) {
    const int server = connectLoopback(port_);
    self.track(server);
    std::uint8_t buffer[65536];
    // The client is entry 0 and the server entry 1, so `1 - i` is always the side to forward to.
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    bool open = true;
    while (open && ::poll(fds, 2, -1) > 0) {
      for (int i = 0; open && i < 2; ++i) {
        if (!fds[i].revents) continue;
        const auto n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n <= 0) {
          open = false;
          break;
        }
        {
          // Logged before it is forwarded: whatever the session has shown or answered is already
          // in `received` when the test looks.
          std::lock_guard lock(mutex);
          auto& log = i == 0 ? sent : received;
          log.insert(log.end(), buffer, buffer + n);
        }
        // A short or failed send ends the relay, since going on would leave a gap in the stream.
        open = ::send(fds[1 - i].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n;
      }
    }
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
  });
  TelnetSession session("127.0.0.1", relay.port());
  ASSERT_TRUE(session.connect().ok());
  auto& out = *session.output();
  const auto prompt = readUntil(out, "login: ");
  ASSERT_NE(prompt.find("login: "), std::string::npos) << prompt;
  EXPECT_EQ(prompt.find('\xff'), std::string::npos) << "Telnet commands reached the terminal";
  {
    // Every option the server offered or asked for was refused, in the order asked. The
    // refusals go out after the output of the same read, so they may still be on the way.
    std::unique_lock lock(mutex);
    // A second filter, run over the bytes the server really sent, works out the refusals the
    // session owes, so the test needs no list of this server's options.
    TelnetFilter reference;
    const auto expected = reference.process(received).reply;
    // Without any negotiation the comparison below would pass without checking anything.
    ASSERT_FALSE(expected.empty());
    const auto deadline = steady_clock::now() + std::chrono::seconds(5);
    while (sent.size() < expected.size() && steady_clock::now() < deadline) {
      // The lock is given up while sleeping; held, it would keep the relay from logging the very
      // bytes waited for.
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      lock.lock();
    }
    ASSERT_GE(sent.size(), expected.size());
    // Compares only the beginning, because the server may have asked for more after `expected` was
    // worked out, and those refusals follow in `sent`.
    EXPECT_EQ(B(sent.begin(), sent.begin() + static_cast<long>(expected.size())), expected);
    for (std::size_t i = 0; i + 2 < expected.size(); i += 3) {
      EXPECT_EQ(expected[i], 255);
      EXPECT_TRUE(expected[i + 1] == 252 || expected[i + 1] == 254);
    }
  }
  session.send(bytes(user_ + "\r\n"));
  const auto echoed = readUntil(out, "Password: ");
  EXPECT_NE(echoed.find(user_), std::string::npos) << "the user name is echoed: " << echoed;
  session.send(bytes(password_ + "\r\n"));
  const auto afterLogin = readUntil(out, "$ ");
  // Looks at everything from the sent password up to the shell prompt, where an echo would appear.
  EXPECT_EQ(afterLogin.find(password_), std::string::npos) << "the password is not echoed";
  // The terminal echoes the typed line, but that holds the sum and not its result. "telnet-42" can
  // therefore come only from a shell that ran the command.
  session.send(bytes("echo telnet-$((40+2))\r\n"));
  EXPECT_NE(readUntil(out, "telnet-42").find("telnet-42"), std::string::npos);
  session.send(bytes("exit\r\n"));
  // Leaving the shell must end the stream from the server's side, before the session is closed
  // here.
  EXPECT_TRUE(endsWithin(out, std::chrono::seconds(10)));
  session.close();
}

}  // namespace
}  // namespace corvanthel::ssh_engine
