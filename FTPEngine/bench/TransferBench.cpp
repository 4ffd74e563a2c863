// 1 GiB downloaded from and uploaded to vsftpd on loopback, by the FTP client and by
// curl against the same server.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "FTPEngine/FTPConnector.h"
#include "tests/support/BenchSupport.h"

namespace {

constexpr uint64_t fileSize = uint64_t(1) << 30;
constexpr int runs = 3;

// Fills the file with 1024 blocks of 1 MiB, which makes exactly fileSize bytes because the block
// size divides it evenly.
void writeSource(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  // The pattern repeats every 256 bytes: index 0 gives 0, index 1 gives 131, and index 2 gives 262
  // & 0xFF = 6.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) & 0xFF);
  for (uint64_t written = 0; written < fileSize; written += block.size()) out.write(block.data(), long(block.size()));
  if (!out) throw std::runtime_error("could not write " + path);
}

// A non-zero status throws, so a command that fails early is not timed as a quick transfer.
void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::unique_ptr<ftp::FTPClient> connect(const benchsupport::Peer& peer) {
  ftp::FTPClientConfig config{"127.0.0.1", std::stoll(peer.value("port")), peer.value("user"),
                              peer.value("password"), ftp::FTPSecurity::none, {}};
  auto client = ftp::FTPConnector::connect(config);
  if (!client) throw std::runtime_error("connect failed: " + client.error().message());
  return std::move(*client);
}

}  // namespace

int main() {
  try {
    benchsupport::Peer peer("vsftpd");
    const std::string home = peer.value("home");
    const std::string source = home + "/source.bin";
    // Written to the server's home directory, where both clients then ask for it by its bare name.
    writeSource(source);
    const std::string url = "ftp://" + peer.value("user") + ":" + peer.value("password") + "@127.0.0.1:" +
                            peer.value("port") + "/";
    // One login serves the client's downloads and uploads and lies outside the timed lambdas,
    // while each curl command starts a process and logs in within its measured time.
    auto client = connect(peer);

    const double oursDown = benchsupport::bestSeconds(runs, [&] {
      // Declared inside the lambda so that every run counts from zero.
      uint64_t received = 0;
      auto done = client->download("source.bin", 0, [&](std::span<const uint8_t> chunk) {
        received += chunk.size();
        return true;
      });
      // The byte count also catches a transfer that reports success but delivered fewer or more
      // bytes than the source holds.
      if (!done || received != fileSize) throw std::runtime_error("download failed");
    });
    const double curlDown = benchsupport::bestSeconds(runs, [&] { run("curl -s -o /dev/null '" + url + "source.bin'"); });
    benchsupport::report("ftp-download", oursDown, curlDown);

    const double oursUp = benchsupport::bestSeconds(runs, [&] {
      // Opened anew for each run, because the previous run left its descriptor at the end of the
      // file.
      const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) throw std::runtime_error("cannot read " + source);
      auto done = client->upload("ours.bin", 0, [&]() -> std::optional<std::vector<uint8_t>> {
        std::vector<uint8_t> block(256 * 1024);
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got <= 0) return std::nullopt;
        // Trims the block to what was read, so a short read does not send the zero bytes behind
        // it. With full reads, 1 GiB takes 4096 blocks.
        block.resize(static_cast<size_t>(got));
        return block;
      });
      ::close(fd);
      if (!done) throw std::runtime_error("upload failed: " + done.error().message());
    });
    const double curlUp = benchsupport::bestSeconds(runs, [&] { run("curl -s -T '" + source + "' '" + url + "curl.bin'"); });
    benchsupport::report("ftp-upload", oursUp, curlUp);
    std::remove(source.c_str());
    std::remove((home + "/ours.bin").c_str());
    std::remove((home + "/curl.bin").c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ftp benchmarks: %s\n", e.what());
    return 1;
  }
  return 0;
}
