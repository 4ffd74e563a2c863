// A folder of 2,000 files of 16 KiB in 20 subfolders downloaded from vsftpd over plain FTP
// through the transfer engine (the folder planned from listings, then a queued job per
// file, our FTP provider on one side and the local provider on the other) against curl
// fetching the same files one after the other over one reused control connection, both
// in passive mode. Each side connects and logs in anew for every run; runs alternate and
// the best of three counts; both copies are compared with the originals.
//
// curl 7.88 now and then waits a whole second before it connects a data connection: when
// the EPSV reply is in at once, it polls only its own wake-up pipe, for its default second.
// How many of the 2,000 files meet that depends on the machine's timing, so the
// reference's figure varies far more from run to run than ours.

#include <cstdio>
#include <fstream>
#include <iterator>

#include "ftp-engine/FTPConnector.h"
#include "file-transfer/FTPProvider.h"
#include "file-transfer/FolderPlan.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/bench/BenchJobs.h"
#include "tests/support/BenchSupport.h"

namespace {

using namespace corvanthel::file_transfer;
using transferbench::check;
using transferbench::shellQuoted;

constexpr int kTreeFolders = 20;
constexpr int kTreeFilesPerFolder = 100;
constexpr std::uint64_t kTreeFileSize = 16 * 1024;
constexpr int kRuns = 3;

std::string folderName(int f) { return "folder " + std::to_string(f); }
std::string fileName(int i) { return "file-" + std::to_string(i) + ".bin"; }

struct Bench {
  benchsupport::Peer& peer;
  std::string user = peer.value("user");
  std::string password = peer.value("password");
  int port = std::stoi(peer.value("port"));
  std::shared_ptr<LocalFileProvider> local = std::make_shared<LocalFileProvider>("/", false);

  std::shared_ptr<FTPProvider> connect() {
    corvanthel::ftp_engine::FTPClientConfig config{"127.0.0.1", port, user, password, corvanthel::ftp_engine::FTPSecurity::none, {}};
    auto client = corvanthel::ftp_engine::FTPConnector::connect(config);
    check(client.ok(), client.ok() ? "" : "cannot connect: " + client.error().message());
    std::shared_ptr<corvanthel::ftp_engine::FTPClientProtocol> shared = std::move(*client);
    return std::make_shared<FTPProvider>(shared, "bench", user + "@127.0.0.1:" + std::to_string(port));
  }

  // The folder as the file manager copies one: planned from listings, its folders made,
  // then a job per file in one queue.
  void ourTreeDownload(const std::string& remoteFolder, const std::string& localParent) {
    auto provider = connect();
    auto plan = buildFolderPlan(*provider, remoteFolder, *local, localParent);
    check(plan.ok(), "cannot plan the folder");
    for (const auto& folder : plan->directories)
      check(local->createDirectory(folder).ok(), "cannot make " + folder);
    std::vector<TransferJob> jobs;
    for (const auto& file : plan->files)
      jobs.push_back(transferbench::fileJob(provider, file.sourcePath, local, file.destPath, file.size));
    transferbench::runJobs(std::move(jobs));
    provider->disconnect();
  }

  // curl with every file in one command line (a config file of url and output pairs),
  // so that it logs in once and fetches the files one after the other.
  void curlTreeDownload(const std::filesystem::path& config) {
    transferbench::runShell("curl -sS -f --ftp-pasv --create-dirs -K " + shellQuoted(config.string()));
  }

  // The config file for curl: the tree below the FTP home folder `remote` into `target`.
  void writeCurlConfig(const std::filesystem::path& config, const std::string& remote,
                       const std::filesystem::path& target) const {
    std::ofstream out(config, std::ios::trunc);
    out << "user = \"" << user << ":" << password << "\"\n";
    const std::string base = "ftp://127.0.0.1:" + std::to_string(port) + "/" + remote + "/";
    for (int f = 0; f < kTreeFolders; ++f) {
      for (int i = 0; i < kTreeFilesPerFolder; ++i) {
        out << "url = \"" << base << "folder%20" << f << "/" << fileName(i) << "\"\n";
        out << "output = \"" << (target / folderName(f) / fileName(i)).string() << "\"\n";
      }
    }
    check(out.good(), "cannot write " + config.string());
  }
};

void makeTree(const std::filesystem::path& top) {
  for (int f = 0; f < kTreeFolders; ++f) {
    const auto folder = top / folderName(f);
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    for (int i = 0; i < kTreeFilesPerFolder; ++i)
      transferbench::makeRandomFile(folder / fileName(i), kTreeFileSize);
  }
  std::filesystem::permissions(top, std::filesystem::perms(0755));
}

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of the tree arrived whole in `copy`, and nothing else.
void checkCopy(const std::filesystem::path& tree, const std::filesystem::path& copy, const std::string& side) {
  std::size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(copy))
    if (e.is_regular_file()) ++files;
  check(files == std::size_t{kTreeFolders} * kTreeFilesPerFolder, side + ": the copied folder misses files");
  for (int f = 0; f < kTreeFolders; ++f) {
    for (int i = 0; i < kTreeFilesPerFolder; ++i) {
      const auto relative = std::filesystem::path(folderName(f)) / fileName(i);
      check(contents(tree / relative) == contents(copy / relative), side + ": " + relative.string() + " differs");
    }
  }
}


}  // namespace

int main() {
  try {
    benchsupport::Peer peer("vsftpd");
    Bench bench{peer};
    const std::filesystem::path home = peer.value("home");
    // The tree lives in the server account's home, where both sides log in.
    const std::string remote = "transfer-ftp-tree";
    const auto tree = home / remote;
    std::filesystem::remove_all(tree);
    makeTree(tree);
    transferbench::WorkFolder work("transfer-ftp");
    const auto copies = work.path() / "copies";
    const auto config = work.path() / "curl.config";
    bench.writeCurlConfig(config, remote, copies / remote);
    const auto fresh = [&] {
      std::filesystem::remove_all(copies);
      std::filesystem::create_directories(copies);
    };

    const auto [ours, theirs] = benchsupport::bestAlternating(
        kRuns, [&] { bench.ourTreeDownload(tree.string(), copies.string()); },
        [&] { bench.curlTreeDownload(config); }, [&](benchsupport::Side, int) { fresh(); });
    checkCopy(tree, copies / remote, "curl");
    fresh();
    bench.ourTreeDownload(tree.string(), copies.string());
    checkCopy(tree, copies / remote, "ours");
    std::filesystem::remove_all(tree);
    benchsupport::report("transfer-ftp-tree", ours, theirs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "transfer ftp benchmarks: %s\n", e.what());
    return 1;
  }
  return 0;
}
