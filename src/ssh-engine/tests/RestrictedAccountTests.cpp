#include <gtest/gtest.h>

#include <thread>

#include "ssh-engine/LocalForwarder.h"
#include "ssh-engine/tests/ForwardTestSupport.h"

namespace corvanthel::ssh_engine {
namespace {

using namespace corvanthel::ssh_engine::testing;
using std::chrono::steady_clock;

constexpr const char* kPeer = "sshd-restricted";

ConnectionSpec accountSpec(const std::string& userFile) {
  auto spec = keySpec(kPeer);
  spec.username = testsupport::peerValue(kPeer, userFile);
  return spec;
}

void type(SSHSession& s, const std::string& text) {
  ASSERT_TRUE(
      s.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())).ok());
}

std::string readUntil(EventStream<Bytes>& out, const std::string& needle) {
  std::string seen;
  const auto deadline = steady_clock::now() + std::chrono::seconds(10);
  while (seen.find(needle) == std::string::npos && steady_clock::now() < deadline) {
    if (auto chunk = out.next(std::chrono::milliseconds(200)))
      seen.append(chunk->begin(), chunk->end());
  }
  return seen;
}

// The names of the processes that run as `user`; sshd's own process for a connection
// runs as its account too.
std::vector<std::string> processesOf(const std::string& user) {
  const auto listed = testsupport::runCommand("ps -o comm= -u '" + user + "' || true");
  std::vector<std::string> names;
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

std::vector<std::string> otherThanSSHD(const std::string& user) {
  auto names = processesOf(user);
  names.erase(std::remove(names.begin(), names.end(), "sshd"), names.end());
  return names;
}

// Sends `size` bytes of a pattern through fd while reading the echo; true when every byte
// came back in order.
bool echoesWhole(int fd, std::size_t size) {
  const auto bytes = patternFor(7, size);
  std::thread writer([&] { sendAll(fd, bytes); });
  std::size_t matched = 0;
  bool equal = true;
  char buffer[65536];
  const auto deadline = steady_clock::now() + std::chrono::seconds(120);
  while (matched < size && equal && steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    const auto n = ::read(fd, buffer, std::min(sizeof buffer, size - matched));
    if (n <= 0) break;
    equal = std::equal(buffer, buffer + n, bytes.begin() + static_cast<std::ptrdiff_t>(matched));
    matched += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_RDWR);
  writer.join();
  return equal && matched == size;
}

TEST(RestrictedAccounts, ATerminalRefusedItsPtyGoesOnWithAShellAndSaysSo) {
  auto spec = shellSpec(kPeer);  // this account may not have a terminal
  auto session = SSHSession::create(spec, trustingVerifier());
  auto r = session->connect();
  ASSERT_TRUE(r.ok()) << r.error().message();
  auto out = session->output();
  type(*session, "tty; echo mark-$((6*7))\n");
  const auto seen = readUntil(*out, "mark-42");
  EXPECT_EQ(seen.rfind("PTY allocation request failed\r\n", 0), 0u) << seen;
  EXPECT_NE(seen.find("not a tty"), std::string::npos) << seen;
  EXPECT_NE(seen.find("mark-42"), std::string::npos) << seen;
  // Nothing to resize without a terminal; the shell is not disturbed by the attempt.
  session->resize(100, 30);
  type(*session, "echo after-$((2+3))\n");
  EXPECT_NE(readUntil(*out, "after-5").find("after-5"), std::string::npos);
  session->disconnect();
}

// A bastion account without a terminal whose sessions run /bin/false, and a tunnel
// account whose shell is nologin: the first carries a terminal to the far host, both
// carry a 64 MiB tunnel, and neither ever starts a process on the server.
TEST(RestrictedAccounts, JumpAndTunnelAccountsCarryATerminalAndATunnelAndStartNothing) {
  const auto jumpUser = testsupport::peerValue(kPeer, "jump_user");
  const auto tunnelUser = testsupport::peerValue(kPeer, "tunnel_user");

  auto terminalJump = SSHSession::create(accountSpec("jump_user"), trustingVerifier());
  auto terminal = SSHSession::create(shellSpec("sshd-target"), trustingVerifier(), terminalJump);
  auto r = terminal->connect();
  ASSERT_TRUE(r.ok()) << r.error().message();

  auto tunnelJump = SSHSession::create(accountSpec("jump_user"), trustingVerifier());
  auto tunnel = SSHSession::create(accountSpec("tunnel_user"), trustingVerifier(), tunnelJump);
  r = tunnel->connect();
  ASSERT_TRUE(r.ok()) << r.error().message();

  auto out = terminal->output();
  type(*terminal, "echo $CORVANTHEL_TEST_SERVER-$((6*7))\n");
  EXPECT_NE(readUntil(*out, "sshd-target-42").find("sshd-target-42"), std::string::npos);

  FakeServer target(echo);
  constexpr std::size_t kTunnelSize = 64 * 1024 * 1024;
  for (auto& session : {tunnelJump, tunnel}) {
    LocalForwarder forwarder(session, "127.0.0.1", 0, "127.0.0.1", target.port());
    ASSERT_TRUE(forwarder.start().ok());
    base::UniqueFd client(connectLoopback(*forwarder.boundPort()));
    EXPECT_TRUE(echoesWhole(client.get(), kTunnelSize))
        << (session == tunnel ? "tunnel account" : "jump account");
    forwarder.stop();
  }

  // Every connection is still up: each account has its sshd processes and nothing else,
  // while the far host's account runs the terminal's shell.
  EXPECT_FALSE(processesOf(jumpUser).empty());
  EXPECT_FALSE(processesOf(tunnelUser).empty());
  EXPECT_EQ(otherThanSSHD(jumpUser), std::vector<std::string>{});
  EXPECT_EQ(otherThanSSHD(tunnelUser), std::vector<std::string>{});
  EXPECT_FALSE(otherThanSSHD(testsupport::peerValue("sshd-target", "user")).empty());
  terminal->disconnect();
  tunnel->disconnect();
}

}  // namespace
}  // namespace corvanthel::ssh_engine
