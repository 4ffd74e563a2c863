// 1 GiB from one local file to another through the transfer engine (the local provider
// on both sides) against cp, in the same folder. Runs alternate; the best of three counts.

#include <cstdio>
#include <fstream>
#include <vector>

#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/bench/BenchJobs.h"
#include "tests/support/BenchSupport.h"

namespace {

using namespace corvanthel::file_transfer;
using transferbench::check;
using transferbench::shellQuoted;

constexpr std::uint64_t kSize = 1024ull << 20;
constexpr int kRuns = 3;

// The first read of pages just written moves them to the kernel's active list, which
// costs the first copy that reads them a tenth more; read once untimed, the source is
// met alike by both sides, whichever goes first.
void readThrough(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> block(1u << 20);
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
  }
  check(in.eof(), "cannot read " + file.string());
}

}  // namespace

int main() {
  try {
    transferbench::WorkFolder work("transfer-local");
    const auto source = work.path() / "source.bin";
    const auto ourCopy = work.path() / "ours.bin";
    const auto theirCopy = work.path() / "theirs.bin";
    transferbench::makeRandomFile(source, kSize);
    readThrough(source);
    auto local = std::make_shared<LocalFileProvider>("/", false);

    const auto best = benchsupport::bestAlternating(
        kRuns,
        [&] {
          transferbench::runJobs(
              {transferbench::fileJob(local, source.string(), local, ourCopy.string(), kSize)});
        },
        [&] {
          transferbench::runShell("cp " + shellQuoted(source.string()) + " " +
                                  shellQuoted(theirCopy.string()));
        },
        [&](benchsupport::Side side, int) {
          std::filesystem::remove(side == benchsupport::Side::ours ? ourCopy : theirCopy);
        });
    check(transferbench::sameContents(source, ourCopy), "our copy differs");
    check(transferbench::sameContents(source, theirCopy), "the reference copy differs");
    benchsupport::report("transfer-local", best.ours, best.reference);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "transfer local benchmark: %s\n", e.what());
    return 1;
  }
  return 0;
}
