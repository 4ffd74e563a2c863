// Upload and download of 256 MiB through the S3 client against s3rver on loopback,
// each against curl --aws-sigv4 sending the same requests to the same server: for the
// upload the same multipart upload in 16 MiB parts (create, the parts, complete), for
// the download one GET of the same object. Runs alternate; the best of each counts.

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <random>
#include <regex>
#include <stdexcept>

#include "s3-engine/S3Client.h"
#include "tests/support/BenchSupport.h"

namespace {

using namespace corvanthel::s3_engine;

// Prepares one payload on disk, both whole and cut into part files, then times four closures that
// read it or fetch it back. The client streams the whole file, while curl sends the part files one
// by one and builds the completion request from the replies. Both downloads fetch ref.bin, which
// the curl upload creates, so the upload loop has to come first. A step that fails throws, and
// main turns that into a message and exit code 1, so no times are reported for a failed run.
constexpr std::size_t kSize = 256u << 20;
constexpr std::size_t kChunk = 1u << 20;
constexpr int kRuns = 4;
const std::string kBucket = "corvanthel-bench";

// Runs a shell command and returns its standard output. The pipe is read to its end before pclose
// waits for the exit status, so a long reply cannot block the command on a full pipe.
std::string capture(const std::string& command) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run: " + command);
  std::string out;
  char buf[4096];
  while (const auto n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
  return out;
}

// Returns the first capture group of the first match, so a pattern needs one pair of parentheses.
std::string match(const std::string& text, const std::string& pattern) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(pattern))) throw std::runtime_error("unexpected reply: " + text);
  return m[1].str();
}

// Times a single run; main does the repeating itself so that it can alternate the two sides.
double seconds(const std::function<void()>& work) { return benchsupport::bestSeconds(1, work); }

}  // namespace

int main() {
  try {
    // The server's files go to memory when it can, so that disk write-back from one run
    // does not land on the next; both sides see the same server either way.
    if (std::filesystem::is_directory("/dev/shm") && access("/dev/shm", W_OK) == 0)
      setenv("TMPDIR", "/dev/shm", 1);
    benchsupport::Peer s3rver("s3rver");
    const std::string url = "http://127.0.0.1:" + s3rver.value("port") + "/" + kBucket;
    const auto dir = s3rver.dir();
    const auto file = dir / "payload.bin";
    {
      // The inner scope closes this stream, so the payload is completely written before an upload
      // opens it.
      std::ofstream whole(file, std::ios::binary);
      // A fixed seed gives the same bytes on each start of the benchmark.
      std::mt19937_64 random(42);
      std::vector<std::uint64_t> block(kChunk / 8);
      for (std::size_t done = 0; done < kSize; done += kChunk) {
        for (auto& v : block) v = random();
        const auto* bytes = reinterpret_cast<const char*>(block.data());
        whole.write(bytes, static_cast<std::streamsize>(kChunk));
        // Integer division picks the part file: with 16 MiB parts, offsets 0 to 15 MiB go to part1
        // and 16 MiB starts part2. Append mode gathers the 16 chunks of a part in one file.
        std::ofstream(dir / ("part" + std::to_string(done / kUploadPartSize + 1)),
                      std::ios::binary | std::ios::app)
            .write(bytes, static_cast<std::streamsize>(kChunk));
      }
    }
    // With -f an HTTP error status becomes a non-zero exit, which capture turns into an exception.
    // The trailing space matters, since callers append their arguments directly.
    const std::string curl =
        "curl -sS -f --aws-sigv4 aws:amz:us-east-1:s3 --user S3RVER:S3RVER "
        "-H 'x-amz-content-sha256: UNSIGNED-PAYLOAD' ";
    S3Client client(S3ClientConfig{"http://127.0.0.1:" + s3rver.value("port"), "us-east-1", "",
                                   true, "S3RVER", "S3RVER", std::nullopt, 5368709120ULL});

    const auto oursUpload = [&] {
      std::ifstream in(file, std::ios::binary);
      const auto done = client.upload("/" + kBucket + "/ours.bin", [&]() {
        Bytes chunk(kChunk);
        in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        // A read at the end of the file gets 0 bytes, so the chunk shrinks to nothing and signals
        // the end. 256 MiB is a whole number of chunks, so that is the 257th call.
        chunk.resize(static_cast<std::size_t>(in.gcount()));
        return chunk.empty() ? ProducedChunk::end() : ProducedChunk::data(std::move(chunk));
      });
      if (!done) throw std::runtime_error("upload failed: " + done.error().text());
    };
    const auto curlUpload = [&] {
      const std::string id = match(capture(curl + "-X POST '" + url + "/ref.bin?uploads='"),
                                   "<UploadId>([^<]+)</UploadId>");
      std::string complete = "<CompleteMultipartUpload>";
      for (std::size_t part = 1; part <= kSize / kUploadPartSize; ++part) {
        const std::string n = std::to_string(part);
        // The headers go to standard output and the body is dropped, so capture returns just the
        // headers, where the ETag is.
        const std::string headers =
            capture(curl + "-D - -o /dev/null -T '" + (dir / ("part" + n)).string() + "' '" + url +
                    "/ref.bin?partNumber=" + n + "&uploadId=" + id + "'");
        // The pattern keeps the quotes as part of the ETag.
        complete += "<Part><ETag>" + match(headers, "[Ee][Tt]ag: *(\"[^\"]+\")") +
                    "</ETag><PartNumber>" + n + "</PartNumber></Part>";
      }
      // The temporary stream is closed at the end of this statement, before curl reads the file.
      std::ofstream(dir / "complete.xml") << complete << "</CompleteMultipartUpload>";
      capture(curl + "-o /dev/null -X POST --data-binary @'" + (dir / "complete.xml").string() +
              "' '" + url + "/ref.bin?uploadId=" + id + "'");
    };
    const auto oursDownload = [&] {
      std::FILE* sink = std::fopen("/dev/null", "wb");
      std::size_t received = 0;
      const auto done = client.download("/" + kBucket + "/ref.bin", 0, [&](Bytes chunk) {
        received += chunk.size();
        std::fwrite(chunk.data(), 1, chunk.size(), sink);
        return true;
      });
      std::fclose(sink);
      // Counting the bytes keeps a download that stopped short from passing as a fast one.
      if (!done || received != kSize) throw std::runtime_error("download failed");
    };
    const auto curlDownload = [&] { capture(curl + "-o /dev/null '" + url + "/ref.bin'"); };

    // Index 0 is the client and index 1 is curl; the huge start value gives way to the first
    // measured time.
    double up[2] = {1e300, 1e300};
    double down[2] = {1e300, 1e300};
    for (int run = 0; run < kRuns; ++run) {
      up[0] = std::min(up[0], seconds(oursUpload));
      up[1] = std::min(up[1], seconds(curlUpload));
    }
    for (int run = 0; run < kRuns; ++run) {
      down[0] = std::min(down[0], seconds(oursDownload));
      down[1] = std::min(down[1], seconds(curlDownload));
    }
    benchsupport::report("s3-upload", up[0], up[1]);
    benchsupport::report("s3-download", down[0], down[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "s3 benchmarks: %s\n", e.what());
    return 1;
  }
  return 0;
}
