// Upload and download of 256 MiB through the S3 client against s3rver on loopback,
// each against curl --aws-sigv4 moving the same file on the same server.

#include "s3-engine/S3Client.h"
#include "tests/support/BenchSupport.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

namespace {

using namespace s3engine;

// 256 MiB, a whole multiple of the 1 MiB chunk, so the payload is written in exactly 256 blocks.
constexpr std::size_t kSize = 256u << 20;
constexpr std::size_t kChunk = 1u << 20;
const std::string kBucket = "corvanthel-bench";

void run(const std::string& command) {
  // Throwing keeps the time of a failed command from being reported as a result.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

int main() {
  benchsupport::Peer s3rver("s3rver");
  const std::string port = s3rver.value("port");
  const std::string base = "http://127.0.0.1:" + port;
  // Both clients upload this one file, so they move identical bytes.
  const auto file = s3rver.dir() / "payload.bin";
  {
    // The enclosing block closes the stream, so the payload is fully written before anything reads
    // it.
    std::ofstream out(file, std::ios::binary);
    // The fixed seed yields the same payload on each run.
    std::mt19937_64 random(42);
    std::vector<std::uint64_t> block(kChunk / 8);
    for (std::size_t done = 0; done < kSize; done += kChunk) {
      for (auto& v : block) v = random();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(kChunk));
    }
  }
  // With -f an HTTP error makes curl exit with a non-zero status, which run() turns into an
  // exception.
  const std::string curl = "curl -sS -f --aws-sigv4 aws:amz:us-east-1:s3 --user S3RVER:S3RVER "
                           "-H 'x-amz-content-sha256: UNSIGNED-PAYLOAD' ";

  S3Client client(S3ClientConfig{base, "us-east-1", "", true, "S3RVER", "S3RVER", std::nullopt, 5368709120ULL});
  const auto upload = [&] {
    // Opened anew on each call, so every timed upload starts at the first byte.
    std::ifstream in(file, std::ios::binary);
    const auto done = client.upload("/" + kBucket + "/ours.bin", [&]() {
      Bytes chunk(kChunk);
      in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
      // gcount gives what was really read: a full chunk, or 0 at the end of the file. Later reads
      // also give 0, so the producer keeps reporting the end when upload asks again.
      chunk.resize(static_cast<std::size_t>(in.gcount()));
      return chunk.empty() ? ProducedChunk::end() : ProducedChunk::data(std::move(chunk));
    });
    if (!done) throw std::runtime_error("upload failed: " + done.error().text());
  };
  const double oursUp = benchsupport::bestSeconds(3, upload);
  // Stored under a key of its own, which the curl download below reads back.
  const double curlUp = benchsupport::bestSeconds(
      3, [&] { run(curl + "-T '" + file.string() + "' " + base + "/" + kBucket + "/ref.bin -o /dev/null"); });
  benchsupport::report("s3-upload", oursUp, curlUp);

  // Needs the object left by the timed uploads above. The bytes go to /dev/null, as curl's do, so
  // no disk writes enter the timing.
  const auto download = [&] {
    std::FILE* sink = std::fopen("/dev/null", "wb");
    std::size_t received = 0;
    const auto done = client.download("/" + kBucket + "/ours.bin", 0, [&](Bytes chunk) {
      received += chunk.size();
      std::fwrite(chunk.data(), 1, chunk.size(), sink);
      return true;
    });
    std::fclose(sink);
    // The byte count catches a download that ends early without reporting an error.
    if (!done || received != kSize) throw std::runtime_error("download failed");
  };
  const double oursDown = benchsupport::bestSeconds(3, download);
  const double curlDown = benchsupport::bestSeconds(
      3, [&] { run(curl + base + "/" + kBucket + "/ref.bin -o /dev/null"); });
  benchsupport::report("s3-download", oursDown, curlDown);
  return 0;
}
