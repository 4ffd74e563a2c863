// 256 MiB from the local disk into s3rver on loopback through the transfer engine (the
// local provider into our S3 provider) against rclone copyto of the same file to the
// same server. Runs alternate; the best of three counts.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/S3Provider.h"
#include "file-transfer/bench/BenchJobs.h"
#include "s3-engine/S3Client.h"
#include "tests/support/BenchSupport.h"

namespace {

using namespace corvanthel::file_transfer;
using transferbench::check;
using transferbench::shellQuoted;

constexpr std::uint64_t kSize = 256ull << 20;
constexpr int kRuns = 3;
const std::string kBucket = "corvanthel-bench";

}  // namespace

int main() {
  try {
    // The server keeps its objects in memory when it can, as the inputs are.
    if (std::filesystem::is_directory("/dev/shm") && access("/dev/shm", W_OK) == 0)
      setenv("TMPDIR", "/dev/shm", 1);
    benchsupport::Peer s3rver("s3rver");
    const std::string endpoint = "http://127.0.0.1:" + s3rver.value("port");
    transferbench::WorkFolder work("transfer-s3");
    const auto source = work.path() / "source.bin";
    transferbench::makeRandomFile(source, kSize);

    auto local = std::make_shared<LocalFileProvider>("/", false);
    const auto ours = [&] {
      // A client per run, as a pane connecting to the host makes one.
      auto client = std::make_shared<corvanthel::s3_engine::S3Client>(corvanthel::s3_engine::S3ClientConfig{
          endpoint, "us-east-1", "", true, "S3RVER", "S3RVER", std::nullopt, 5368709120ULL});
      auto s3 = std::make_shared<S3Provider>(client, "bench", "S3RVER@" + endpoint);
      transferbench::runJobs(
          {transferbench::fileJob(local, source.string(), s3, "/" + kBucket + "/ours.bin", kSize)});
      s3->disconnect();
    };
    // rclone refuses to start when AWS_CA_BUNDLE names a file; the server speaks plain HTTP.
    const std::string rclone =
        "env -u AWS_CA_BUNDLE RCLONE_CONFIG_BENCH_TYPE=s3 RCLONE_CONFIG_BENCH_PROVIDER=Other "
        "RCLONE_CONFIG_BENCH_ACCESS_KEY_ID=S3RVER RCLONE_CONFIG_BENCH_SECRET_ACCESS_KEY=S3RVER "
        "RCLONE_CONFIG_BENCH_REGION=us-east-1 RCLONE_CONFIG_BENCH_ENDPOINT=" +
        endpoint + " rclone --config /dev/null copyto " + shellQuoted(source.string()) +
        " bench:" + kBucket + "/theirs.bin";
    const auto theirs = [&] { transferbench::runShell(rclone); };

    // Each run writes a new object: rclone skips a copy whose target looks the same.
    corvanthel::s3_engine::S3Client store(corvanthel::s3_engine::S3ClientConfig{endpoint, "us-east-1", "", true, "S3RVER",
                                                      "S3RVER", std::nullopt, 5368709120ULL});
    const auto removeTarget = [&](const std::string& name) {
      (void)store.deleteItem("/" + kBucket + "/" + name, false);
      auto info = store.objectInfo("/" + kBucket + "/" + name);
      check(info.ok() && !info->has_value(), "cannot remove the object " + name);
    };
    const auto best = benchsupport::bestAlternating(kRuns, ours, theirs, [&](benchsupport::Side side, int) {
      removeTarget(side == benchsupport::Side::ours ? "ours.bin" : "theirs.bin");
    });
    // Both objects arrived whole.
    for (const char* name : {"ours.bin", "theirs.bin"}) {
      auto info = store.objectInfo("/" + kBucket + "/" + name);
      check(info.ok() && info->has_value() && (*info)->size == kSize,
            std::string("no whole object ") + name);
    }
    benchsupport::report("transfer-s3-upload", best.ours, best.reference);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "transfer s3 benchmark: %s\n", e.what());
    return 1;
  }
  return 0;
}
