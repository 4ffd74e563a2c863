// Port forwarding against OpenSSH's own client on the same server and cipher:
// tunnel-throughput carries 1 GiB from a local source through our local forward and
// through `ssh -L`; socks-connect-rate makes 2,000 SOCKS5 connections one after another
// (connect, 1 KiB each way, close) through our dynamic forward and through `ssh -D`.
// Both sides are read by the same client code of this program, and only the transfer is
// timed: each forwarding is set up and listening before its clock starts.
// echo-under-load types one byte at a time into a remote `cat` on the shell of one of our
// sessions and times each echo, first with the session idle, then while a forwarding of
// the same session carries 1 GiB: the 99th percentile under load against the idle one
// (and the medians on a line of their own).
// tunnel-throughput-rttNNms carries 256 MiB the same way over a link with a round trip of
// 20 and 50 ms (a delay relay in front of the server, crossed by both sides), and
// echo-under-load-rtt50ms-capped times the echoes over a 50 ms link capped at 100 Mbit/s,
// idle and while the forwarding carries 96 MiB.

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ssh-engine/DynamicForwarder.h"
#include "ssh-engine/LocalForwarder.h"
#include "ssh-engine/SSHSession.h"
#include "base/UniqueFd.h"
#include "tests/support/BenchSupport.h"
#include "tests/support/DelayRelay.h"

namespace {

using namespace corvanthel::ssh_engine;

constexpr std::uint64_t kTunnelBytes = 1024ull * 1024 * 1024;
constexpr std::uint64_t kLinkTunnelBytes = 256ull * 1024 * 1024;
constexpr std::uint64_t kCappedEchoBytes = 96ull * 1024 * 1024;  // some 8 s at 100 Mbit/s
constexpr int kCappedIdleEchoes = 100;
constexpr int kSocksConnections = 2000;
constexpr std::size_t kSocksPayload = 1024;
constexpr const char* kCipher = "aes128-gcm@openssh.com";
constexpr int kIdleEchoes = 2000;
constexpr int kWarmUpEchoes = 50;

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

using benchsupport::NoStore;
using benchsupport::TrustAll;

std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

corvanthel::base::UniqueFd loopbackListener() {
  corvanthel::base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  check(::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(fd.get(), 64) == 0,
        "listener");
  return fd;
}

int portOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const auto n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool readExactly(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const auto n = ::read(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A loopback server whose every connection is served by `serve` on one thread, one
// connection after another.
class Server {
 public:
  explicit Server(std::function<void(int)> serve)
      : serve_(std::move(serve)), listener_(loopbackListener()) {
    port_ = portOf(listener_.get());
    thread_ = std::thread([this] {
      for (;;) {
        corvanthel::base::UniqueFd fd(::accept(listener_.get(), nullptr, nullptr));
        if (!fd.valid()) return;
        serve_(fd.get());
      }
    });
  }
  ~Server() {
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  std::function<void(int)> serve_;
  corvanthel::base::UniqueFd listener_;
  int port_ = 0;
  std::thread thread_;
};

// OpenSSH's client with one forwarding, for as long as the object lives.
class OpenSSHForward {
 public:
  OpenSSHForward(benchsupport::Peer& peer, const std::vector<std::string>& forwarding, int sshPort) {
    std::vector<std::string> args = {"ssh", "-N",
                                     "-F",  "/dev/null",
                                     "-o",  "BatchMode=yes",
                                     "-o",  "StrictHostKeyChecking=no",
                                     "-o",  "UserKnownHostsFile=/dev/null",
                                     "-o",  "LogLevel=ERROR",
                                     "-o",  std::string("Ciphers=") + kCipher,
                                     "-o",  "ExitOnForwardFailure=yes",
                                     "-i",  (peer.dir() / "client_key").string(),
                                     "-p",  std::to_string(sshPort)};
    args.insert(args.end(), forwarding.begin(), forwarding.end());
    args.push_back(peer.value("user") + "@127.0.0.1");
    pid_ = ::fork();
    check(pid_ >= 0, "fork");
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execvp("ssh", argv.data());
      ::_exit(127);
    }
  }
  ~OpenSSHForward() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
};

// Waits until something accepts on the port (the reference's listener comes up on its own).
void waitForListener(int port) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = connectTo(port);
    if (fd >= 0) {
      ::close(fd);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("the forwarding did not listen on port " + std::to_string(port));
}

int freePort() {
  auto fd = loopbackListener();
  return portOf(fd.get());
}

// The one reader of both sides: everything the forwarding delivers, until it closes.
double readThrough(int port, std::uint64_t expected) {
  return benchsupport::bestSeconds(1, [&] {
    corvanthel::base::UniqueFd fd(connectTo(port));
    check(fd.valid(), "connect to the forwarding");
    std::vector<char> buffer(256 * 1024);
    std::uint64_t total = 0;
    for (;;) {
      const auto n = ::read(fd.get(), buffer.data(), buffer.size());
      if (n <= 0) break;
      total += static_cast<std::uint64_t>(n);
    }
    check(total == expected,
          "received " + std::to_string(total) + " bytes of " + std::to_string(expected));
  });
}

// The one SOCKS5 client of both sides.
double socksRounds(int proxyPort, int echoPort) {
  std::string request = {5,
                         1,
                         0,
                         5,
                         1,
                         0,
                         1,
                         127,
                         0,
                         0,
                         1,
                         static_cast<char>(echoPort >> 8),
                         static_cast<char>(echoPort & 0xFF)};
  const std::string payload(kSocksPayload, 'p');
  return benchsupport::bestSeconds(1, [&] {
    for (int i = 0; i < kSocksConnections; ++i) {
      corvanthel::base::UniqueFd fd(connectTo(proxyPort));
      check(fd.valid(), "connect to the proxy");
      check(sendAll(fd.get(), request.data(), request.size()), "request");
      char reply[12];
      check(readExactly(fd.get(), reply, sizeof reply) && reply[1] == 0 && reply[3] == 0,
            "proxy reply");
      check(sendAll(fd.get(), payload.data(), payload.size()), "payload");
      std::string back(kSocksPayload, '\0');
      check(readExactly(fd.get(), back.data(), back.size()) && back == payload, "echo");
    }
  });
}

// The echo times of one phase, in milliseconds.
struct EchoTimes {
  std::vector<double> ms;

  double percentile(double p) const {
    check(!ms.empty(), "no echo was timed");
    auto sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
  }
};

// The session's shell turned into a byte echo: the terminal raw, and `cat` writing back
// each byte as it reads it.
class ShellEcho {
 public:
  explicit ShellEcho(SSHSession& session) : session_(session), output_(session.output()) {
    // The marker is typed with quotes that the shell removes, so the line's own echo does
    // not count as the answer.
    send("stty raw -echo; echo RE''ADY; exec cat\n");
    std::string seen;
    while (seen.find("READY") == std::string::npos) seen += receive();
    // What the shell writes after the marker is its line end.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    while (auto chunk = output_->next(std::chrono::milliseconds(0))) {
    }
  }

  // The round trip of one byte, in milliseconds.
  double once() {
    const auto start = std::chrono::steady_clock::now();
    send("x");
    std::string back;
    while (back.empty()) back = receive();
    check(back == "x", "the echo brought back \"" + back + "\"");
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  }

 private:
  void send(const std::string& text) {
    session_.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  std::string receive() {
    auto chunk = output_->next(std::chrono::seconds(20));
    check(chunk.has_value(), "the shell did not answer within 20 s");
    return std::string(chunk->begin(), chunk->end());
  }

  SSHSession& session_;
  std::shared_ptr<EventStream<Bytes>> output_;
};

struct Bench {
  benchsupport::Peer& peer;
  int sshPort = std::stoi(peer.value("port"));  // the server's, or a delay relay's in front of it
  std::uint64_t tunnelBytes = kTunnelBytes;

  // A forwarding's connection opens no shell; the echo's session asks for one.
  std::shared_ptr<SSHSession> connect(RemoteShell shell = RemoteShell::none) {
    auto key = SSHPrivateKey::fromOpenSSHText(readAll(peer.dir() / "client_key"));
    check(key.has_value(), "cannot read the client key");
    auto session = SSHSession::create(
        {"127.0.0.1", sshPort, peer.value("user"), PrivateKeyAuth{*key}, 80,
         24, shell},
        HostKeyVerifier::make(std::make_shared<NoStore>(), std::make_shared<TrustAll>()));
    auto r = session->connect();
    check(r.ok(), r.ok() ? "" : r.error().message());
    return session;
  }

  double oursThroughput(int sourcePort) {
    auto session = connect();
    LocalForwarder forwarder(session, "127.0.0.1", 0, "127.0.0.1", sourcePort);
    auto started = forwarder.start();
    check(started.ok(), started.ok() ? "" : started.error());
    const double seconds = readThrough(*forwarder.boundPort(), tunnelBytes);
    forwarder.stop();
    session->disconnect();
    return seconds;
  }

  double theirsThroughput(int sourcePort) {
    const int port = freePort();
    OpenSSHForward ssh(peer,
                       {"-L", std::to_string(port) + ":127.0.0.1:" + std::to_string(sourcePort)}, sshPort);
    waitForListener(port);
    return readThrough(port, tunnelBytes);
  }

  double oursSocks(int echoPort) {
    auto session = connect();
    DynamicForwarder forwarder(session, "127.0.0.1", 0);
    auto started = forwarder.start();
    check(started.ok(), started.ok() ? "" : started.error());
    const double seconds = socksRounds(*forwarder.boundPort(), echoPort);
    forwarder.stop();
    session->disconnect();
    return seconds;
  }

  // The echo times of one session, idle and then while its forwarding carries `bytes`.
  std::pair<EchoTimes, EchoTimes> echoes(int sourcePort, int idleEchoes = kIdleEchoes,
                                         std::uint64_t bytes = kTunnelBytes) {
    auto session = connect(RemoteShell::interactive);
    ShellEcho echo(*session);
    for (int i = 0; i < std::min(kWarmUpEchoes, idleEchoes); ++i) echo.once();
    EchoTimes idle;
    for (int i = 0; i < idleEchoes; ++i) idle.ms.push_back(echo.once());

    LocalForwarder forwarder(session, "127.0.0.1", 0, "127.0.0.1", sourcePort);
    auto started = forwarder.start();
    check(started.ok(), started.ok() ? "" : started.error());
    std::atomic<bool> downloading = true;
    std::string downloadError;
    std::thread download([&] {
      try {
        readThrough(*forwarder.boundPort(), bytes);
      } catch (const std::exception& e) {
        downloadError = e.what();
      }
      downloading = false;
    });
    // The download is under way before the first loaded echo.
    const std::uint64_t underWay = std::min<std::uint64_t>(bytes / 8, 16 << 20);
    while (downloading && static_cast<std::uint64_t>(forwarder.stats()->read().bytesDown) < underWay) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EchoTimes loaded;
    while (downloading) loaded.ms.push_back(echo.once());
    download.join();
    check(downloadError.empty(), downloadError);
    forwarder.stop();
    session->disconnect();
    return {idle, loaded};
  }

  double theirsSocks(int echoPort) {
    const int port = freePort();
    OpenSSHForward ssh(peer, {"-D", "127.0.0.1:" + std::to_string(port)}, sshPort);
    waitForListener(port);
    return socksRounds(port, echoPort);
  }
};

}  // namespace

// With names as arguments only those benchmarks run (while working on one of them).
int main(int argc, char** argv) {
  const std::vector<std::string> only(argv + 1, argv + argc);
  const auto wanted = [&](const std::string& name) {
    return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
  };
  try {
    benchsupport::Peer peer("sshd-bench");
    Bench bench{peer};
    // The probes that find a reference listener up connect and leave at once; the source
    // and the echo server ignore such connections.
    const std::vector<char> block(1024 * 1024, 'x');
    std::atomic<std::uint64_t> sourceBytes{kTunnelBytes};
    Server source([&](int fd) {
      char probe;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0 && ::recv(fd, &probe, 1, MSG_PEEK) == 0) return;
      for (std::uint64_t sent = 0; sent < sourceBytes.load(); sent += block.size()) {
        if (!sendAll(fd, block.data(), block.size())) return;
      }
    });
    Server echo([](int fd) {
      char buffer[kSocksPayload];
      if (!readExactly(fd, buffer, sizeof buffer)) return;
      sendAll(fd, buffer, sizeof buffer);
      while (::read(fd, buffer, sizeof buffer) > 0) {
      }
    });

    if (wanted("tunnel-throughput")) {
      benchsupport::reportBestAlternating(
          "tunnel-throughput", 3, [&] { return bench.oursThroughput(source.port()); },
          [&] { return bench.theirsThroughput(source.port()); });
    }
    for (const int rtt : {20, 50}) {
      const std::string name = "tunnel-throughput-rtt" + std::to_string(rtt) + "ms";
      if (!wanted(name)) continue;
      benchsupport::DelayRelay relay("127.0.0.1", bench.sshPort,
                                     {std::chrono::microseconds(rtt * 500), {}, 0});
      Bench linked{peer};
      linked.sshPort = relay.port();
      linked.tunnelBytes = kLinkTunnelBytes;
      sourceBytes = kLinkTunnelBytes;
      benchsupport::reportBestAlternating(
          name, 3, [&] { return linked.oursThroughput(source.port()); },
          [&] { return linked.theirsThroughput(source.port()); });
      sourceBytes = kTunnelBytes;
    }
    // A link of 50 ms capped at 100 Mbit/s, where a window larger than the path would only
    // queue bulk data in front of each keystroke.
    if (wanted("echo-under-load-rtt50ms-capped")) {
      benchsupport::DelayRelay relay("127.0.0.1", bench.sshPort,
                                     {std::chrono::milliseconds(25), {}, 12'500'000});
      Bench linked{peer};
      linked.sshPort = relay.port();
      sourceBytes = kCappedEchoBytes;
      const auto [idle, loaded] = linked.echoes(source.port(), kCappedIdleEchoes, kCappedEchoBytes);
      sourceBytes = kTunnelBytes;
      benchsupport::report("echo-under-load-rtt50ms-capped", loaded.percentile(0.99), idle.percentile(0.99), "ms");
      benchsupport::report("echo-under-load-rtt50ms-capped-median", loaded.percentile(0.5),
                           idle.percentile(0.5), "ms");
    }
    if (wanted("echo-under-load")) {
      const auto [idle, loaded] = bench.echoes(source.port());
      benchsupport::report("echo-under-load", loaded.percentile(0.99), idle.percentile(0.99), "ms");
      benchsupport::report("echo-under-load-median", loaded.percentile(0.5), idle.percentile(0.5),
                           "ms");
    }
    if (wanted("socks-connect-rate")) {
      benchsupport::reportBestAlternating(
          "socks-connect-rate", 3, [&] { return bench.oursSocks(echo.port()); },
          [&] { return bench.theirsSocks(echo.port()); });
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "forwarding benchmark: %s\n", e.what());
    return 1;
  }
  return 0;
}
