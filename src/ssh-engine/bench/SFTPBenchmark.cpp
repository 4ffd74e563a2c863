// 1 GiB down and up through our SFTP client (8 reads of 256 KiB or 64 writes of 32 KiB in
// flight), against OpenSSH's sftp client on the same server and cipher.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ssh-engine/SSHSession.h"
#include "tests/support/BenchSupport.h"

namespace {

using namespace corvanthel::ssh_engine;

// Times a large file moved each way by this engine and by the command line client, and reports the
// best time of each side. A throwaway session first asks the server for the absolute home
// directory, since every later step names the remote files by full path. Bench then gives each
// transfer a login of its own, and both of our transfers keep a queue of outstanding requests,
// waiting on the oldest while newer ones travel. Any failed step throws through check, and main
// turns that into a message and exit status 1.
constexpr std::uint64_t kSize = 1024ull * 1024 * 1024;
// kSize is a whole multiple of both request sizes: 4096 reads of 256 KiB or 32768 writes of 32
// KiB. The loops below rely on this, as they never shorten a last request. Either way 2 MiB is in
// flight at most: 8 x 256 KiB or 64 x 32 KiB.
constexpr std::uint32_t kReadSize = 256 * 1024;
constexpr std::size_t kReadsInFlight = 8;
constexpr std::size_t kWriteSize = 32 * 1024;
constexpr std::size_t kWritesInFlight = 64;

using benchsupport::NoStore;
using benchsupport::TrustAll;

// A file that cannot be opened gives an empty string rather than an error, so callers must check
// what they make of the text.
std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// Holds a reference to the peer, which must outlive it. The other fields are initialised from peer
// in declaration order, so peer has to stay first.
struct Bench {
  benchsupport::Peer& peer;
  std::string user = peer.value("user");
  int port = std::stoi(peer.value("port"));
  std::filesystem::path key = peer.dir() / "client_key";

  // Returns a session already connected, or throws. Each transfer calls this anew, so it carries
  // the cost of a login just as each run of the sftp program does.
  std::shared_ptr<SSHSession> connect() {
    auto privateKey = SSHPrivateKey::fromOpenSSHText(readAll(key));
    check(privateKey.has_value(), "cannot read the client key");
    auto session = SSHSession::create({"127.0.0.1", port, user, PrivateKeyAuth{*privateKey}, 80, 24},
                                      HostKeyVerifier::make(std::make_shared<NoStore>(), std::make_shared<TrustAll>()));
    auto r = session->connect();
    // The message is built before check looks at the flag, so error() may only be asked for when
    // the connect failed.
    check(r.ok(), r.ok() ? "" : r.error().message());
    return session;
  }

  // Downloads with a queue of reads in file order, except that the remainder of a short read goes
  // to the back. Every reply is written at its own offset, so the order of arrival in the queue
  // does not matter to the file.
  void ourDownload(const std::string& remote, const std::string& local) {
    auto session = connect();
    auto client = session->openSFTP();
    check(client.ok(), "openSFTP");
    auto& c = **client;
    auto h = c.openForRead(remote);
    check(h.ok(), "open for read");
    const int out = ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    check(out >= 0, "local file");
    struct Chunk {
      std::uint64_t offset;
      std::uint32_t length;
      SFTPPending<std::optional<Bytes>> reply;
    };
    std::deque<Chunk> inflight;
    std::uint64_t next = 0;
    auto start = [&](std::uint64_t off, std::uint32_t len, bool) {
      inflight.push_back(Chunk{off, len, c.startRead(*h, off, len)});
    };
    // Fills the queue before the first wait: eight reads, leaving next at 2 MiB. From then on each
    // chunk that completes starts one more.
    while (next < kSize && inflight.size() < kReadsInFlight) {
      start(next, kReadSize, false);
      next += kReadSize;
    }
    while (!inflight.empty()) {
      Chunk chunk = std::move(inflight.front());
      inflight.pop_front();
      auto data = chunk.reply.wait();
      check(data.ok() && data->has_value(), "read");
      const auto& bytes = **data;
      check(::pwrite(out, bytes.data(), bytes.size(), static_cast<off_t>(chunk.offset)) ==
                static_cast<ssize_t>(bytes.size()),
            "local write");
      // If 100000 of 262144 bytes arrive at offset 0, the remaining 162144 are asked for at offset
      // 100000. That request takes the place of the finished one, and the continue skips the
      // refill below, which would otherwise raise the count in flight to nine.
      if (bytes.size() < chunk.length) {
        // A short read: the rest of the chunk joins the queue; the file is written by offset.
        start(chunk.offset + bytes.size(), static_cast<std::uint32_t>(chunk.length - bytes.size()), false);
        continue;
      }
      if (next < kSize) {
        start(next, kReadSize, false);
        next += kReadSize;
      }
    }
    ::close(out);
    check(c.close(*h).ok(), "close");
    session->disconnect();
  }

  // Uploads by reading the local file in order and starting a write for each block, blocking only
  // when the queue is full.
  void ourUpload(const std::string& local, const std::string& remote) {
    auto session = connect();
    auto client = session->openSFTP();
    check(client.ok(), "openSFTP");
    auto& c = **client;
    auto h = c.openForWrite(remote, true);
    check(h.ok(), "open for write");
    const int in = ::open(local.c_str(), O_RDONLY);
    check(in >= 0, "local file");
    std::deque<SFTPPending<corvanthel::base::Done>> inflight;
    std::vector<std::uint8_t> buffer(kWriteSize);
    for (std::uint64_t off = 0; off < kSize; off += kWriteSize) {
      // Must return a full block even at the end, which holds because the source is exactly kSize
      // bytes long.
      check(::pread(in, buffer.data(), kWriteSize, static_cast<off_t>(off)) == static_cast<ssize_t>(kWriteSize),
            "local read");
      inflight.push_back(c.startWrite(*h, off, buffer));
      // At 64 outstanding writes the oldest is waited for, so the next block always starts with at
      // most 63 before it.
      if (inflight.size() >= kWritesInFlight) {
        check(inflight.front().wait().ok(), "write");
        inflight.pop_front();
      }
    }
    // The loop above leaves up to 63 writes unanswered. They must be confirmed before the handle
    // is closed, or a failed one would go unnoticed.
    for (auto& w : inflight) check(w.wait().ok(), "write");
    ::close(in);
    check(c.close(*h).ok(), "close");
    session->disconnect();
  }

  // Pipes one batch command into sftp. The shell reports the status of the last program in the
  // pipe, which is sftp, and in batch mode a failed transfer makes that nonzero. The command sits
  // in single quotes, so it must not contain one. The empty configuration file keeps the user's
  // own settings out of the measurement.
  void openSSH(const std::string& command) {
    const std::string cmd = "printf '%s\\n' '" + command + "' | sftp -q -b - -F /dev/null -o BatchMode=yes " +
                            "-o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR " +
                            "-o Ciphers=aes128-gcm@openssh.com -i '" + key.string() + "' -P " + std::to_string(port) +
                            " " + user + "@127.0.0.1 >/dev/null";
    check(std::system(cmd.c_str()) == 0, "sftp: " + command);
  }
};

}  // namespace

int main() {
  try {
    benchsupport::Peer peer("sshd-bench");
    Bench bench{peer};
    auto session = bench.connect();
    auto client = session->openSFTP();
    check(client.ok(), "openSFTP");
    const auto home = (*client)->realpath(".");
    check(home.ok(), "realpath");
    session->disconnect();
    const std::string remoteSource = *home + "/bench-source";
    const std::string remoteTarget = *home + "/bench-target";
    const auto local = std::filesystem::temp_directory_path() / ("corvanthel-bench-sftp-" + std::to_string(getpid()));
    std::filesystem::create_directories(local);
    const std::string source = (local / "source").string();
    const std::string target = (local / "target").string();
    // The server shares this machine: the file to download is written in place.
    check(std::system(("head -c " + std::to_string(kSize) + " /dev/urandom > '" + remoteSource + "' && chmod 644 '" +
                       remoteSource + "' && cp '" + remoteSource + "' '" + source + "'")
                          .c_str()) == 0,
          "making the test file");

    // The runs alternate, so that a change in the machine's load meets both sides alike.
    // Each starts without the file it writes: both clients truncate an existing one, and
    // freeing a gigabyte's blocks is the file system's work, not the transfer's. The file
    // of the run before is checked first.
    const auto checkedAndRemoved = [](const std::string& file, const char* what) {
      // The file name is captured by reference, so the string passed in must live as long as the
      // returned function; target and remoteTarget last until the end of the try block.
      return [&file, what](benchsupport::Side side, int round) {
        // Only our run in round 0 has no earlier output to check. Removing a file that does not
        // exist is not an error, so that run passes through here too.
        if (side == benchsupport::Side::reference || round > 0)
          check(std::filesystem::file_size(file) == kSize, what);
        std::filesystem::remove(file);
      };
    };
    const auto down = benchsupport::bestAlternating(
        3, [&] { bench.ourDownload(remoteSource, target); },
        [&] { bench.openSSH("get " + remoteSource + " " + target); },
        checkedAndRemoved(target, "downloaded size"));
    // No run follows the last one to check its file, so its size is checked here. The same goes
    // for the upload below.
    check(std::filesystem::file_size(target) == kSize, "downloaded size");
    benchsupport::report("sftp-download", down.ours, down.reference);

    const auto up = benchsupport::bestAlternating(
        3, [&] { bench.ourUpload(source, remoteTarget); },
        [&] { bench.openSSH("put " + source + " " + remoteTarget); },
        checkedAndRemoved(remoteTarget, "uploaded size"));
    check(std::filesystem::file_size(remoteTarget) == kSize, "uploaded size");
    benchsupport::report("sftp-upload", up.ours, up.reference);

    std::filesystem::remove_all(local);
    std::filesystem::remove(remoteSource);
    std::filesystem::remove(remoteTarget);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sftp benchmark: %s\n", e.what());
    return 1;
  }
  return 0;
}
