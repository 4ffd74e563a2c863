// A folder of 500 files of 16 KiB in 10 subfolders uploaded into s3rver on loopback and
// downloaded from it again through the transfer engine (the folder planned from listings,
// then a queued job per file, the local provider on one side and our S3 provider on the
// other) against rclone copy of the same folder with one transfer and one checker, so that
// it too moves one file after the other. Every run copies into a new place; runs alternate
// and the best of three counts; every copy is compared with the originals.
//
// Our upload also writes a marker object per subfolder, as the file manager makes the
// folders of a copy before its files; rclone writes the files only.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "file-transfer/FolderPlan.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/S3Provider.h"
#include "file-transfer/bench/BenchJobs.h"
#include "s3-engine/S3Client.h"
#include "tests/support/BenchSupport.h"

namespace {

using namespace corvanthel::file_transfer;
using transferbench::check;
using transferbench::shellQuoted;

constexpr int kFolders = 10;
constexpr int kFilesPerFolder = 50;
constexpr std::uint64_t kFileSize = 16 * 1024;
constexpr int kRuns = 3;
const std::string kBucket = "corvanthel-bench";

std::string relativeName(int f, int i) {
  return "folder-" + std::to_string(f) + "/file-" + std::to_string(i) + ".bin";
}

void makeTree(const std::filesystem::path& top) {
  for (int f = 0; f < kFolders; ++f) {
    std::filesystem::create_directories(top / ("folder-" + std::to_string(f)));
    for (int i = 0; i < kFilesPerFolder; ++i)
      transferbench::makeRandomFile(top / relativeName(f, i), kFileSize);
  }
}

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

corvanthel::s3_engine::S3ClientConfig clientConfig(const std::string& endpoint) {
  return {endpoint, "us-east-1", "", true, "S3RVER", "S3RVER", std::nullopt, 5368709120ULL};
}

struct Bench {
  std::string endpoint;
  std::shared_ptr<LocalFileProvider> local = std::make_shared<LocalFileProvider>("/", false);
  corvanthel::s3_engine::S3Client store{clientConfig(endpoint)};

  // A client per run, as a pane connecting to the host makes one.
  std::shared_ptr<S3Provider> connect() const {
    auto client = std::make_shared<corvanthel::s3_engine::S3Client>(clientConfig(endpoint));
    return std::make_shared<S3Provider>(client, "bench", "S3RVER@" + endpoint);
  }

  // The folder as the file manager copies one: planned from listings, its folders made,
  // then a job per file in one queue.
  static void copyFolder(const std::shared_ptr<FileProvider>& from, const std::string& folder,
                         const std::shared_ptr<FileProvider>& to, const std::string& parent) {
    auto plan = buildFolderPlan(*from, folder, *to, parent);
    check(plan.ok(), "cannot plan the folder " + folder);
    for (const auto& made : plan->directories)
      check(to->createDirectory(made).ok(), "cannot make " + made);
    std::vector<TransferJob> jobs;
    for (const auto& file : plan->files)
      jobs.push_back(transferbench::fileJob(from, file.sourcePath, to, file.destPath, file.size));
    transferbench::runJobs(std::move(jobs));
  }

  void ourUpload(const std::filesystem::path& tree, const std::string& prefix) const {
    auto s3 = connect();
    check(s3->createDirectory("/" + kBucket + "/" + prefix).ok(), "cannot make " + prefix);
    copyFolder(local, tree.string(), s3, "/" + kBucket + "/" + prefix);
    s3->disconnect();
  }
  void ourDownload(const std::string& remoteFolder, const std::filesystem::path& target) const {
    auto s3 = connect();
    std::filesystem::create_directories(target);
    copyFolder(s3, "/" + kBucket + "/" + remoteFolder, local, target.string());
    s3->disconnect();
  }

  // rclone refuses to start when AWS_CA_BUNDLE names a file; the server speaks plain HTTP.
  std::string rclone(const std::string& from, const std::string& to) const {
    return "env -u AWS_CA_BUNDLE RCLONE_CONFIG_BENCH_TYPE=s3 RCLONE_CONFIG_BENCH_PROVIDER=Other "
           "RCLONE_CONFIG_BENCH_ACCESS_KEY_ID=S3RVER RCLONE_CONFIG_BENCH_SECRET_ACCESS_KEY=S3RVER "
           "RCLONE_CONFIG_BENCH_REGION=us-east-1 RCLONE_CONFIG_BENCH_ENDPOINT=" +
           endpoint + " rclone --config /dev/null --transfers 1 --checkers 1 copy " +
           shellQuoted(from) + " " + shellQuoted(to);
  }

  // Every file of the tree is in the store below `prefix` with the same bytes.
  void checkUploaded(const std::filesystem::path& tree, const std::string& prefix) const {
    for (int f = 0; f < kFolders; ++f) {
      for (int i = 0; i < kFilesPerFolder; ++i) {
        std::string stored;
        auto read = store.download("/" + kBucket + "/" + prefix + "/" + relativeName(f, i), 0,
                                   [&](corvanthel::s3_engine::Bytes chunk) {
                                     stored.append(chunk.begin(), chunk.end());
                                     return true;
                                   });
        check(read.ok() && stored == contents(tree / relativeName(f, i)),
              prefix + ": " + relativeName(f, i) + " differs");
      }
    }
  }
};

// Every file of the tree arrived whole in `copy`, and nothing else.
void checkDownloaded(const std::filesystem::path& tree, const std::filesystem::path& copy,
                     const std::string& side) {
  std::size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(copy))
    if (e.is_regular_file()) ++files;
  check(files == std::size_t{kFolders} * kFilesPerFolder, side + ": the copied folder misses files");
  for (int f = 0; f < kFolders; ++f)
    for (int i = 0; i < kFilesPerFolder; ++i)
      check(contents(tree / relativeName(f, i)) == contents(copy / relativeName(f, i)),
            side + ": " + relativeName(f, i) + " differs");
}

// Names given on the command line pick the figures to measure (all when none is given).
bool wanted(int argc, char** argv, const std::string& name) {
  if (argc < 2) return true;
  for (int i = 1; i < argc; ++i)
    if (name == argv[i]) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // The server keeps its objects in memory when it can, as the inputs are.
    if (std::filesystem::is_directory("/dev/shm") && access("/dev/shm", W_OK) == 0)
      setenv("TMPDIR", "/dev/shm", 1);
    benchsupport::Peer s3rver("s3rver");
    Bench bench{"http://127.0.0.1:" + s3rver.value("port")};
    transferbench::WorkFolder work("transfer-s3-tree");
    const auto tree = work.path() / "tree";
    makeTree(tree);

    // Uploads: each run into a prefix of its own, so that no side finds its files there.
    std::string n;
    const auto roundName = [&](benchsupport::Side, int round) { n = std::to_string(round); };
    const auto up = benchsupport::bestAlternating(
        kRuns, [&] { bench.ourUpload(tree, "ours-" + n); },
        [&] {
          transferbench::runShell(
              bench.rclone(tree.string(), "bench:" + kBucket + "/theirs-" + n + "/tree"));
        },
        roundName);
    bench.checkUploaded(tree, "ours-0/tree");
    bench.checkUploaded(tree, "theirs-0/tree");

    // Downloads of the folder uploaded first, each run into a new local folder.
    benchsupport::BestOfEach down{};
    if (wanted(argc, argv, "transfer-s3-tree-download")) {
      const auto into = [&](const char* side) { return work.path() / (side + n); };
      down = benchsupport::bestAlternating(
          kRuns, [&] { bench.ourDownload("ours-0/tree", into("ours-")); },
          [&] {
            transferbench::runShell(bench.rclone("bench:" + kBucket + "/ours-0/tree",
                                                 (into("theirs-") / "tree").string()));
          },
          roundName);
      for (int round = 0; round < kRuns; ++round) {
        n = std::to_string(round);
        checkDownloaded(tree, into("ours-") / "tree", "ours");
        checkDownloaded(tree, into("theirs-") / "tree", "rclone");
      }
    }
    if (wanted(argc, argv, "transfer-s3-tree-upload")) benchsupport::report("transfer-s3-tree-upload", up.ours, up.reference);
    if (wanted(argc, argv, "transfer-s3-tree-download"))
      benchsupport::report("transfer-s3-tree-download", down.ours, down.reference);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "transfer s3 tree benchmark: %s\n", e.what());
    return 1;
  }
  return 0;
}
