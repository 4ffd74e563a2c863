// 1 GiB downloaded from and uploaded to vsftpd on loopback, by the FTP client and by
// curl against the same server. Each timed run of either side is a new process that
// connects, logs in, transfers and ends: ours is this program started again in a
// transfer mode, so that both pay the same start, connection and login.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ftp-engine/FTPConnector.h"
#include "tests/support/BenchSupport.h"

namespace {

// 1,073,741,824 bytes, a whole multiple of writeSource's 1 MiB block: 1024 writes end exactly on
// this size, which download() then demands to the byte.
constexpr uint64_t fileSize = uint64_t(1) << 30;
constexpr int runs = 3;

void writeSource(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  // 131 is odd, so the products run through all 256 byte values before repeating: 0, 131, 6 (262 -
  // 256), 137 and so on.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) & 0xFF);
  for (uint64_t written = 0; written < fileSize; written += block.size()) out.write(block.data(), long(block.size()));
  // A failed write leaves the stream in its failed state and later writes do nothing, so one check
  // after the loop covers every block.
  if (!out) throw std::runtime_error("could not write " + path);
}

void run(const std::string& command) {
  // Zero means that the shell ran and the command ended with status 0. Throwing on the rest keeps
  // a failed transfer from being counted as a fast one.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// The line comes without its line break. A file that can't be opened gives an empty string, which
// for the port makes std::stoll throw.
std::string firstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// Connects and logs in to the test server whose folder is peerDir.
std::unique_ptr<corvanthel::ftp_engine::FTPClient> connect(const std::filesystem::path& peerDir) {
  // The values follow the field order of FTPClientConfig. The trust callback may stay empty
  // because FTPSecurity::none runs no TLS handshake.
  corvanthel::ftp_engine::FTPClientConfig config{"127.0.0.1",
                              std::stoll(firstLine(peerDir / "port")),
                              firstLine(peerDir / "user"),
                              firstLine(peerDir / "password"),
                              corvanthel::ftp_engine::FTPSecurity::none,
                              {}};
  auto client = corvanthel::ftp_engine::FTPConnector::connect(config);
  if (!client) throw std::runtime_error("connect failed: " + client.error().message());
  return std::move(*client);
}

void download(const std::filesystem::path& peerDir) {
  auto client = connect(peerDir);
  uint64_t received = 0;
  auto done = client->download("source.bin", 0, [&](std::span<const uint8_t> chunk) {
    received += chunk.size();
    return true;
  });
  // The byte count is checked too, so a transfer that ends without an error but short of the full
  // size still fails the run.
  if (!done || received != fileSize) throw std::runtime_error("download failed");
}

void upload(const std::filesystem::path& peerDir, const std::string& source) {
  auto client = connect(peerDir);
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot read " + source);
  auto done = client->upload("ours.bin", 0, [&]() -> std::optional<std::vector<uint8_t>> {
    std::vector<uint8_t> block(256 * 1024);
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got <= 0) return std::nullopt;
    // A read may return less than the 256 KiB asked for. Without the cut, the unused zero bytes at
    // the end of the block would be uploaded as well.
    block.resize(static_cast<size_t>(got));
    return block;
  });
  ::close(fd);
  if (!done) throw std::runtime_error("upload failed: " + done.error().message());
}

// A transfer run as its own process: "--download PEER_DIR" or "--upload PEER_DIR SOURCE".
int transferMode(int argc, char** argv) {
  // Exceptions end here as exit status 1, which is how the parent's run() learns that this
  // transfer failed.
  try {
    const std::string mode = argv[1];
    if (mode == "--download" && argc == 3) {
      download(argv[2]);
    } else if (mode == "--upload" && argc == 4) {
      upload(argv[2], argv[3]);
    } else {
      throw std::runtime_error("unknown transfer mode " + mode);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ftp transfer: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // With any argument this is one of the timed child processes, which must use the server the
  // parent started and not start its own.
  if (argc > 1) return transferMode(argc, argv);
  try {
    benchsupport::Peer peer("vsftpd");
    const std::string home = peer.value("home");
    // The source lies in the server's home folder, so the same file is what both sides download as
    // source.bin and what both read for their uploads.
    const std::string source = home + "/source.bin";
    writeSource(source);
    const std::string url = "ftp://" + peer.value("user") + ":" + peer.value("password") + "@127.0.0.1:" +
                            peer.value("port") + "/";
    // The link is resolved here because inside the shell command /proc/self/exe would name the
    // shell. The single quotes keep a path with spaces one argument.
    const std::string self = "'" + std::filesystem::read_symlink("/proc/self/exe").string() + "'";
    const std::string peerDir = "'" + peer.dir().string() + "'";

    // Neither side stores what it downloads: ours only counts the bytes and curl writes to
    // /dev/null, so no disk write is timed on the receiving end.
    const auto down = benchsupport::bestAlternating(
        runs, [&] { run(self + " --download " + peerDir); },
        [&] { run("curl -sS -f -o /dev/null '" + url + "source.bin'"); });
    benchsupport::report("ftp-download", down.ours, down.reference);

    // Each side uploads under its own name, ours.bin or curl.bin, so neither replaces the other's
    // file between the alternating runs.
    const auto up = benchsupport::bestAlternating(
        runs, [&] { run(self + " --upload " + peerDir + " '" + source + "'"); },
        [&] { run("curl -sS -f -T '" + source + "' '" + url + "curl.bin'"); });
    benchsupport::report("ftp-upload", up.ours, up.reference);
    std::remove(source.c_str());
    std::remove((home + "/ours.bin").c_str());
    std::remove((home + "/curl.bin").c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ftp benchmarks: %s\n", e.what());
    return 1;
  }
  return 0;
}
