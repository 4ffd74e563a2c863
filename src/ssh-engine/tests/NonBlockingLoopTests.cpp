#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "ssh-engine/LocalForwarder.h"
#include "ssh-engine/SessionLoop.h"
#include "ssh-engine/tests/ForwardTestSupport.h"
#include "ssh-engine/tests/FrozenRelay.h"

namespace corvanthel::ssh_engine {
namespace {

using namespace corvanthel::ssh_engine::testing;
using std::chrono::steady_clock;

void type(SSHSession& s, const std::string& text) {
  ASSERT_TRUE(
      s.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())).ok());
}

// Takes what the shell printed so far, waiting at most `limit` for more.
void collect(EventStream<Bytes>& out, std::string& seen, std::chrono::milliseconds limit) {
  const auto deadline = steady_clock::now() + limit;
  do {
    auto chunk = out.next(std::chrono::milliseconds(20));
    if (chunk) seen.append(chunk->begin(), chunk->end());
  } while (steady_clock::now() < deadline);
}

bool collectUntil(EventStream<Bytes>& out, std::string& seen, const std::string& needle,
                  std::chrono::seconds limit) {
  const auto deadline = steady_clock::now() + limit;
  while (seen.find(needle) == std::string::npos && steady_clock::now() < deadline) {
    if (auto chunk = out.next(std::chrono::milliseconds(100)))
      seen.append(chunk->begin(), chunk->end());
  }
  return seen.find(needle) != std::string::npos;
}

// One round trip through an echoing connection, given two seconds.
bool echoes(int fd, const std::string& text) {
  sendAll(fd, text);
  std::string got;
  const auto deadline = steady_clock::now() + std::chrono::seconds(2);
  char buffer[256];
  while (got.size() < text.size() && steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const auto n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got == text;
}

std::string sha256Hex(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : digest) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

// Printable bytes only: the terminal passes them through unchanged in raw mode.
std::string printablePattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('!' + (i * 7 + i / 4099) % 94);
  return s;
}

// The program sleeps before it reads: the paste fills the server's window and waits in
// the session, which meanwhile keeps carrying its other channel.
TEST(NonBlockingLoop, APasteTheProgramDoesNotReadYetArrivesWholeWhileAnotherChannelEchoes) {
  constexpr std::size_t kPaste = 8 * 1024 * 1024;
  auto session = SSHSession::create(shellSpec(), trustingVerifier());
  ASSERT_TRUE(session->connect().ok());
  FakeServer target(echo);
  LocalForwarder forwarder(session, "127.0.0.1", 0, "127.0.0.1", target.port());
  ASSERT_TRUE(forwarder.start().ok());
  base::UniqueFd second(connectLoopback(*forwarder.boundPort()));
  ASSERT_TRUE(echoes(second.get(), "before"));

  auto out = session->output();
  std::string seen;
  type(*session, "stty raw -echo; echo ready-$((1+1)); sleep 5; head -c " + std::to_string(kPaste) +
                     " | sha256sum; stty sane\n");
  ASSERT_TRUE(collectUntil(*out, seen, "ready-2", std::chrono::seconds(10))) << seen;
  const auto paste = printablePattern(kPaste);
  const auto expected = sha256Hex(paste);
  type(*session, paste);
  // The write came back while the program still sleeps, and the other channel answers.
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(echoes(second.get(), "ping-" + std::to_string(i))) << i;
    collect(*out, seen, std::chrono::milliseconds(100));
  }
  EXPECT_EQ(seen.find(expected), std::string::npos)
      << "the program read the paste before the echoes ended";
  ASSERT_TRUE(collectUntil(*out, seen, expected, std::chrono::seconds(60))) << seen.substr(0, 400);
  EXPECT_TRUE(echoes(second.get(), "after"));
  session->disconnect();
}

// An upload through a forwarding hands the server one bounded batch at a time, with the
// terminal's keystrokes before it: each echo comes back at once while the upload runs,
// and the upload arrives whole.
TEST(NonBlockingLoop, TheTerminalIsServedAtOnceWhileAForwardingUploadsFlatOut) {
  constexpr std::size_t kUpload = 256 * 1024 * 1024;
  std::atomic<std::size_t> arrived{0};
  FakeServer sink([&](int fd, FakeServer&) {
    std::vector<char> buffer(256 * 1024);
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) arrived += static_cast<std::size_t>(n);
  });
  auto session = SSHSession::create(shellSpec(), trustingVerifier());
  ASSERT_TRUE(session->connect().ok());
  auto out = session->output();
  std::string seen;
  type(*session, "stty raw -echo; echo ready-$((1+1)); exec cat\n");
  ASSERT_TRUE(collectUntil(*out, seen, "ready-2", std::chrono::seconds(10))) << seen;
  collect(*out, seen, std::chrono::milliseconds(200));

  LocalForwarder forwarder(session, "127.0.0.1", 0, "127.0.0.1", sink.port());
  ASSERT_TRUE(forwarder.start().ok());
  base::UniqueFd upload(connectLoopback(*forwarder.boundPort()));
  std::thread uploader([&] {
    const std::string block(1024 * 1024, 'u');
    for (std::size_t sent = 0; sent < kUpload; sent += block.size()) sendAll(upload.get(), block);
    ::shutdown(upload.get(), SHUT_WR);
  });
  ASSERT_TRUE(eventually([&] { return arrived > 8 * 1024 * 1024; }));
  int answered = 0;
  for (int i = 0; i < 20 && arrived < kUpload; ++i) {
    const auto start = steady_clock::now();
    type(*session, "k");
    std::string echo;
    collectUntil(*out, echo, "k", std::chrono::seconds(3));
    ASSERT_EQ(echo, "k") << "keystroke " << i << " after "
                         << std::chrono::duration<double>(steady_clock::now() - start).count() << " s";
    ++answered;
  }
  EXPECT_GT(answered, 0) << "the upload ended before the first keystroke";
  uploader.join();
  EXPECT_TRUE(eventually([&] { return arrived == kUpload; }, std::chrono::seconds(60)))
      << arrived << " of " << kUpload << " bytes arrived";
  session->disconnect();
}

// Past what a channel keeps for the server, input is refused with an error and a log
// line, never dropped without a word.
TEST(NonBlockingLoop, InputPastWhatTheSessionKeepsIsRefusedAndSaidSo) {
  LogLines log;
  auto session = SSHSession::create(shellSpec(), trustingVerifier(), nullptr, log.callback());
  ASSERT_TRUE(session->connect().ok());
  auto out = session->output();
  std::string seen;
  type(*session, "stty raw -echo; echo ready-$((1+1)); sleep 30\n");
  ASSERT_TRUE(collectUntil(*out, seen, "ready-2", std::chrono::seconds(10))) << seen;
  const std::string block(1024 * 1024, 'x');
  std::size_t taken = 0;
  std::optional<SSHEngineError> refused;
  for (int i = 0; i < 64 && !refused; ++i) {
    auto written = session->write(
        std::span(reinterpret_cast<const std::uint8_t*>(block.data()), block.size()));
    if (written) {
      taken += block.size();
    } else {
      refused = written.error();
    }
  }
  ASSERT_TRUE(refused) << "64 MiB were all taken";
  EXPECT_GE(taken, detail::kToServerLimit);
  EXPECT_EQ(refused->kind, SSHEngineErrorKind::protocolError);
  const auto lines = log.copy();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "\u2022 Input not sent: " + refused->message());
  session->disconnect();
}

// Looks names up only when let go, or after five seconds.
class SlowResolver : public NameResolver {
 public:
  ~SlowResolver() override {
    release();
    for (auto& t : threads_) t.join();
  }
  void resolve(const std::string&, int port, Done done) override {
    asked = true;
    threads_.emplace_back([this, port, done] {
      released_.wait_for(std::chrono::seconds(5));
      answered = true;
      done(base::resolveAddresses("127.0.0.1", port));
    });
  }
  void release() {
    std::call_once(once_, [&] { go_.set_value(); });
  }
  std::atomic<bool> asked{false};
  std::atomic<bool> answered{false};

 private:
  std::promise<void> go_;
  std::shared_future<void> released_{go_.get_future().share()};
  std::once_flag once_;
  std::vector<std::thread> threads_;
};

TEST(NonBlockingLoop, ARemoteForwardTargetSlowToResolveDoesNotHoldUpTheTerminal) {
  auto resolver = std::make_shared<SlowResolver>();
  auto session = SSHSession::create(shellSpec(), trustingVerifier(), nullptr, nullptr, resolver);
  ASSERT_TRUE(session->connect().ok());
  FakeServer target(echo);
  auto port = session->addRemoteForward("127.0.0.1", 0, "slow-name.invalid", target.port());
  ASSERT_TRUE(port.ok()) << port.error().message();
  base::UniqueFd client(connectLoopback(*port));
  sendAll(client.get(), "hello");
  ASSERT_TRUE(eventually([&] { return resolver->asked.load(); }));

  auto out = session->output();
  std::string seen;
  type(*session, "echo echoed-$((2+2))\n");
  EXPECT_TRUE(collectUntil(*out, seen, "echoed-4", std::chrono::seconds(2))) << seen;
  EXPECT_FALSE(resolver->answered) << "the terminal waited for the look-up";

  resolver->release();
  EXPECT_EQ(readUpTo(client.get(), 5), "hello");
  session->disconnect();
}

// A loopback port whose queue of connections is full: a connect to it waits in the kernel
// (its SYN is dropped and sent again) until letIn() takes the queue's one connection, after
// which the waiting one gets in and is relayed to `relayPort`.
class HeldPort {
 public:
  explicit HeldPort(int relayPort) : relayPort_(relayPort) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_.get(), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    filler_.reset(connectLoopback(port_));
  }
  ~HeldPort() {
    stopping_ = true;
    if (relay_.joinable()) relay_.join();
  }
  int port() const { return port_; }

  // Whether some socket of this machine is connecting to the port and not let in yet.
  bool waiting() const {
    char remote[32];
    std::snprintf(remote, sizeof remote, "0100007F:%04X", port_);
    std::ifstream table("/proc/net/tcp");
    for (std::string line; std::getline(table, line);) {
      std::istringstream fields(line);
      std::string slot, local, peer, state;
      fields >> slot >> local >> peer >> state;
      if (peer == remote && state == "02") return true;  // SYN_SENT
    }
    return false;
  }

  void letIn() {
    relay_ = std::thread([this] {
      base::UniqueFd filler(::accept(listener_.get(), nullptr, nullptr));
      if (!readable(listener_.get(), std::chrono::seconds(30))) return;
      base::UniqueFd client(::accept(listener_.get(), nullptr, nullptr));
      if (!client.valid()) return;
      base::UniqueFd server(connectLoopback(relayPort_));
      const int fds[2] = {client.get(), server.get()};
      char buffer[65536];
      for (;;) {
        pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        if (::poll(p, 2, 100) < 0 || stopping_) return;
        for (int i = 0; i < 2; ++i) {
          if (!p[i].revents) continue;
          const auto n = ::read(fds[i], buffer, sizeof buffer);
          if (n <= 0 || ::send(fds[1 - i], buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) return;
        }
      }
    });
  }

 private:
  int relayPort_;
  base::UniqueFd listener_{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  base::UniqueFd filler_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread relay_;

  // Waits for `fd` to be readable, at most `limit`, and less once the port is let go.
  bool readable(int fd, std::chrono::milliseconds limit) const {
    const auto deadline = steady_clock::now() + limit;
    do {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) return true;
    } while (!stopping_ && steady_clock::now() < deadline);
    return false;
  }
};

// The jump host's server takes its time to open the hop's channel (its connect to the next
// host waits); the jump host's own terminal is served meanwhile, and the hop opens once the
// next host lets it in.
TEST(NonBlockingLoop, AChannelTheServerIsSlowToOpenDoesNotHoldUpTheSessionsTerminal) {
  HeldPort held(testsupport::peerPort("sshd"));
  auto jump = SSHSession::create(shellSpec(), trustingVerifier());
  auto targetSpec = keySpec();
  targetSpec.port = held.port();
  auto target = SSHSession::create(targetSpec, trustingVerifier(), jump);
  auto connected = std::async(std::launch::async, [&] { return target->connect(); });
  ASSERT_TRUE(eventually([&] { return held.waiting(); }, std::chrono::seconds(20)))
      << "the jump host never asked for the hop";

  auto out = jump->output();
  std::string seen;
  type(*jump, "echo echoed-$((2+2))\n");
  EXPECT_TRUE(collectUntil(*out, seen, "echoed-4", std::chrono::seconds(10))) << seen;
  EXPECT_EQ(connected.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the hop was open before the next host let it in";

  held.letIn();
  auto result = connected.get();
  ASSERT_TRUE(result.ok()) << result.error().message();
  auto e = target->exec("echo through", 30);
  ASSERT_TRUE(e.ok()) << e.error().message();
  EXPECT_EQ(std::string(e->stdoutBytes.begin(), e->stdoutBytes.end()), "through\n");
  target->disconnect();
}

// The server stops answering but not for long enough to count as gone: the open is given
// up by its caller's limit with a timeout, and once the server answers again the session
// closes the channel it opened late and goes on.
TEST(NonBlockingLoop, AChannelTheServerNeverOpensFailsByItsDeadlineAndTheSessionGoesOn) {
  SocatRelay relay(testsupport::peerPort("sshd"));
  auto spec = keySpec();
  spec.port = relay.port();
  spec.liveness = Liveness{std::chrono::seconds(60), 3};
  auto session = SSHSession::create(spec, trustingVerifier());
  ASSERT_TRUE(session->connect().ok());
  ASSERT_TRUE(session->exec("true", 30).ok());

  relay.freeze();
  const auto limit = std::chrono::seconds(2);
  const auto start = steady_clock::now();
  auto late = session->exec("echo late", 2);
  const auto took = steady_clock::now() - start;
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), SSHEngineError::of(SSHEngineErrorKind::timeout));
  EXPECT_GE(took, limit);
  EXPECT_LT(took, std::chrono::seconds(20)) << "the open waited past its deadline";

  relay.thaw();
  auto e = session->exec("echo after", 30);
  ASSERT_TRUE(e.ok()) << e.error().message();
  EXPECT_EQ(std::string(e->stdoutBytes.begin(), e->stdoutBytes.end()), "after\n");
  session->disconnect();
}

TEST(NonBlockingLoop, ACallToAStalledLoopFailsAfterItsLimitAndItsWorkNeverRuns) {
  detail::LoopQueue queue;
  std::promise<void> unstall;
  auto stalled = unstall.get_future().share();
  queue.post([stalled](detail::SessionLoop*) { stalled.wait(); });
  std::thread loop([&] { queue.runAll(nullptr); });

  std::atomic<bool> ran{false};
  const auto limit = std::chrono::milliseconds(300);
  const auto start = steady_clock::now();
  auto answer = queue.call<int>(
      [&ran](detail::SessionLoop*) {
        ran = true;
        return 1;
      },
      limit);
  EXPECT_FALSE(answer);
  EXPECT_GE(steady_clock::now() - start, limit);

  unstall.set_value();
  loop.join();
  queue.runAll(nullptr);
  EXPECT_FALSE(ran) << "work its caller gave up on still ran";
  // A loop that answers within the limit gets its answer through.
  std::thread runner([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    queue.runAll(nullptr);
  });
  EXPECT_EQ(queue.call<int>([](detail::SessionLoop*) { return 2; }, std::chrono::seconds(10)), 2);
  runner.join();
}

}  // namespace
}  // namespace corvanthel::ssh_engine
