// Transfers over SFTP through the transfer engine (a queued job per file, our SFTP
// provider on one side and the local provider on the other) against OpenSSH's sftp in
// batch mode, to the same server with the same pinned cipher: 1 GiB down, 1 GiB up, and
// a folder of 2,000 files of 16 KiB in 20 subfolders down and up. Each side connects and logs
// in anew for every run; runs alternate and the best of three counts. Names of figures
// given as arguments measure only those.
// transfer-sftp-download-rttNNms and transfer-sftp-upload-rttNNms move 256 MiB down and
// 128 MiB up the same way over a link with a round trip of 20 and 50 ms (a delay relay in
// front of the server, crossed by both sides).

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ssh-engine/SSHSession.h"
#include "file-transfer/FolderPlan.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/RemoteSFTPProvider.h"
#include "file-transfer/bench/BenchJobs.h"
#include "tests/support/BenchSupport.h"
#include "tests/support/DelayRelay.h"

namespace {

using namespace corvanthel::ssh_engine;
using namespace corvanthel::file_transfer;
using transferbench::check;
using transferbench::shellQuoted;
using benchsupport::Side;

constexpr std::uint64_t kBigSize = 1024ull * 1024 * 1024;
constexpr std::uint64_t kLinkDownSize = 256ull * 1024 * 1024;
constexpr std::uint64_t kLinkUpSize = 128ull * 1024 * 1024;
constexpr int kTreeFolders = 20;
constexpr int kTreeFilesPerFolder = 100;
constexpr std::uint64_t kTreeFileSize = 16 * 1024;
constexpr int kRuns = 3;
// Only the sftp command line in openSSH() names this cipher. connect() passes none, so changing it
// here alone moves just the reference side.
constexpr const char* kCipher = "aes128-gcm@openssh.com";

using benchsupport::NoStore;
using benchsupport::TrustAll;

// A file that can't be opened raises no error here and gives an empty string, so the caller has to
// judge the text, as connect() does by checking the parsed key.
std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One logged-in session with its SFTP provider; disconnects when dropped.
struct Connection {
  std::shared_ptr<SSHSession> session;
  std::shared_ptr<RemoteSFTPProvider> provider;
  // The provider reference goes first, since members would otherwise be released only after this
  // body, with the session already disconnected. The session is still null if creating it threw,
  // hence the test.
  ~Connection() {
    provider.reset();
    if (session) session->disconnect();
  }
};

// Built from the peer alone: the other members take their defaults in declaration order, so `peer`
// has to stay first. A caller may then change `port`, and both our side and sftp follow it.
struct Bench {
  benchsupport::Peer& peer;
  std::string user = peer.value("user");
  int port = std::stoi(peer.value("port"));  // the server's, or a delay relay's in front of it
  std::filesystem::path key = peer.dir() / "client_key";
  std::shared_ptr<LocalFileProvider> local = std::make_shared<LocalFileProvider>("/", false);

  // Does the whole login, from reading the key to opening SFTP. The caller owns the result and has
  // to keep it until its jobs are done, because dropping it disconnects the session that the
  // provider works over.
  std::unique_ptr<Connection> connect() {
    auto privateKey = SSHPrivateKey::fromOpenSSHText(readAll(key));
    check(privateKey.has_value(), "cannot read the client key");
    auto c = std::make_unique<Connection>();
    c->session = SSHSession::create(
        {"127.0.0.1", port, user, PrivateKeyAuth{*privateKey}, 80, 24},
        HostKeyVerifier::make(std::make_shared<NoStore>(), std::make_shared<TrustAll>()));
    auto r = c->session->connect();
    // Both arguments are evaluated before check() is entered, so the condition is needed to ask
    // for the error only when there is one.
    check(r.ok(), r.ok() ? "" : r.error().message());
    auto client = c->session->openSFTP();
    check(client.ok(), "cannot open SFTP");
    c->provider = std::make_shared<RemoteSFTPProvider>(*client, "bench",
                                                       user + "@127.0.0.1:" + std::to_string(port));
    return c;
  }

  // Login, the single job and the disconnect at the end of the scope all fall within this call, to
  // match an sftp process that also starts from nothing. `size` comes from the caller and has to
  // be the source's real length.
  void ourDownload(const std::string& remote, const std::string& target, std::uint64_t size) {
    auto c = connect();
    transferbench::runJobs({transferbench::fileJob(c->provider, remote, local, target, size)});
  }

  void ourUpload(const std::string& source, const std::string& remote, std::uint64_t size) {
    auto c = connect();
    transferbench::runJobs({transferbench::fileJob(local, source, c->provider, remote, size)});
  }

  // The folder as the file manager copies one: planned from listings, its folders made,
  // then a job per file in one queue.
  void ourTreeDownload(const std::string& remoteFolder, const std::string& localParent) {
    auto c = connect();
    // The plan puts the folder itself below the parent: `tree` copied into `copies` ends up as
    // `copies/tree`, which is where main looks for it.
    auto plan = buildFolderPlan(*c->provider, remoteFolder, *local, localParent);
    check(plan.ok(), "cannot plan the folder");
    // All folders are made before any job runs, since the files are written into them.
    for (const auto& folder : plan->directories)
      check(local->createDirectory(folder).ok(), "cannot make " + folder);
    // The jobs share one provider and so one login, however many files there are; `c` has to
    // outlive runJobs() for that reason.
    std::vector<TransferJob> jobs;
    for (const auto& file : plan->files)
      jobs.push_back(
          transferbench::fileJob(c->provider, file.sourcePath, local, file.destPath, file.size));
    transferbench::runJobs(std::move(jobs));
  }

  // The same the other way: a local folder into a remote one.
  void ourTreeUpload(const std::string& localFolder, const std::string& remoteParent) {
    // Here the remote side makes the folders, so the parent has to exist and be writable for the
    // server's account; giveToAccount() sees to both.
    auto c = connect();
    auto plan = buildFolderPlan(*local, localFolder, *c->provider, remoteParent);
    check(plan.ok(), "cannot plan the folder");
    for (const auto& folder : plan->directories)
      check(c->provider->createDirectory(folder).ok(), "cannot make " + folder);
    std::vector<TransferJob> jobs;
    for (const auto& file : plan->files)
      jobs.push_back(
          transferbench::fileJob(local, file.sourcePath, c->provider, file.destPath, file.size));
    transferbench::runJobs(std::move(jobs));
  }

  // sftp reads the command as a batch from its standard input and exits with an error if the
  // transfer fails, which runShell() turns into a failure, as a pipeline reports its last program.
  // The command is quoted for the shell but not for sftp, which splits it at blanks, so the paths
  // in it must hold none. Names such as `folder 0` are met by -r itself and never appear in it.
  void openSSH(const std::string& command) {
    transferbench::runShell(
        "printf '%s\\n' " + shellQuoted(command) +
        " | sftp -q -b - -F /dev/null -o BatchMode=yes -o StrictHostKeyChecking=no"
        " -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -o Ciphers=" +
        kCipher + " -i " + shellQuoted(key.string()) + " -P " + std::to_string(port) + " " + user +
        "@127.0.0.1 >/dev/null");
  }
};

// A folder the server's account may write to.
void giveToAccount(const std::filesystem::path& folder, const std::string& user) {
  // An existing folder is accepted. Only this folder changes hands, not its parents or contents,
  // and giving it to another account takes the privilege to do so.
  std::filesystem::create_directories(folder);
  const passwd* pw = ::getpwnam(user.c_str());
  check(pw != nullptr, "no account " + user);
  check(::chown(folder.c_str(), pw->pw_uid, pw->pw_gid) == 0,
        "cannot hand " + folder.string() + " over");
}

void makeTree(const std::filesystem::path& top) {
  for (int f = 0; f < kTreeFolders; ++f) {
    const auto folder = top / ("folder " + std::to_string(f));
    std::filesystem::create_directories(folder);
    // Set outright, so that the umask can't keep the server's account from listing the folder.
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    for (int i = 0; i < kTreeFilesPerFolder; ++i)
      transferbench::makeRandomFile(folder / ("file-" + std::to_string(i) + ".bin"), kTreeFileSize);
  }
  std::filesystem::permissions(top, std::filesystem::perms(0755));
}

// Counts and adds up regular files only, and insists on 20 * 100 = 2,000 of them. It says nothing
// about their bytes; sameTree() does that.
std::uint64_t treeBytes(const std::filesystem::path& top) {
  std::uint64_t total = 0;
  std::size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(top)) {
    if (e.is_regular_file()) {
      total += e.file_size();
      ++files;
    }
  }
  check(files == std::size_t{kTreeFolders} * kTreeFilesPerFolder, "the copied folder misses files");
  return total;
}

// Whether two folders hold the same names with the same bytes.
bool sameTree(const std::filesystem::path& a, const std::filesystem::path& b) {
  // diff exits with 0 only when names and contents agree. A difference is an answer here and not a
  // failure, so this doesn't go through runShell(); a diff that can't run counts as a difference
  // too.
  return std::system(("diff -rq " + shellQuoted(a.string()) + " " + shellQuoted(b.string()) +
                      " >/dev/null")
                         .c_str()) == 0;
}


}  // namespace

// Names given on the command line pick the figures to measure (all when none is given).
bool wanted(int argc, char** argv, const std::string& name) {
  // Names have to match in full: `transfer-sftp-download` does not pick
  // `transfer-sftp-download-rtt20ms`. An unknown name picks nothing, and the program still ends
  // with 0.
  if (argc < 2) return true;
  for (int i = 1; i < argc; ++i)
    if (name == argv[i]) return true;
  return false;
}

int main(int argc, char** argv) {
  try {
    benchsupport::Peer peer("sshd-bench");
    Bench bench{peer};
    transferbench::WorkFolder work("transfer-sftp");
    const auto dir = work.path();
    // The server runs on this machine, so the same absolute paths serve as remote and local names,
    // and results of an upload can be opened directly.
    const auto source = dir / "source.bin";
    const auto downloaded = dir / "downloaded.bin";
    const auto incoming = dir / "incoming";
    const auto uploaded = incoming / "uploaded.bin";
    // Uploads are written by the server's account, which needs a folder of its own inside the work
    // folder.
    giveToAccount(incoming, bench.user);
    if (wanted(argc, argv, "transfer-sftp-download") || wanted(argc, argv, "transfer-sftp-upload"))
      transferbench::makeRandomFile(source, kBigSize);

    if (wanted(argc, argv, "transfer-sftp-download")) {
      // The last callback clears the target before a run, so that both sides create a new file;
      // removing a missing one is no error.
      const auto [ours, theirs] = benchsupport::bestAlternating(
          kRuns, [&] { bench.ourDownload(source.string(), downloaded.string(), kBigSize); },
          [&] { bench.openSSH("get " + source.string() + " " + downloaded.string()); },
          [&](Side, int) { std::filesystem::remove(downloaded); });
      // This sees the copy the last timed run left, whichever side made it. Ours is therefore made
      // once more, untimed, and compared by itself.
      check(transferbench::sameContents(source, downloaded), "the downloaded file differs");
      bench.ourDownload(source.string(), downloaded.string(), kBigSize);
      check(transferbench::sameContents(source, downloaded), "our downloaded file differs");
      std::filesystem::remove(downloaded);
      benchsupport::report("transfer-sftp-download", ours, theirs);
    }

    if (wanted(argc, argv, "transfer-sftp-upload")) {
      const auto [ours, theirs] = benchsupport::bestAlternating(
          kRuns, [&] { bench.ourUpload(source.string(), uploaded.string(), kBigSize); },
          [&] { bench.openSSH("put " + source.string() + " " + uploaded.string()); },
          [&](Side, int) { std::filesystem::remove(uploaded); });
      // The extra untimed run replaces what the last timed one left, so the comparison is sure to
      // look at our upload.
      bench.ourUpload(source.string(), uploaded.string(), kBigSize);
      check(transferbench::sameContents(source, uploaded), "our uploaded file differs");
      std::filesystem::remove(uploaded);
      benchsupport::report("transfer-sftp-upload", ours, theirs);
    }
    // Frees the space before the link figures, which make their own smaller source under this
    // name. It does nothing when no source was made.
    std::filesystem::remove(source);

    for (const int rtt : {20, 50}) {
      const std::string down = "transfer-sftp-download-rtt" + std::to_string(rtt) + "ms";
      const std::string up = "transfer-sftp-upload-rtt" + std::to_string(rtt) + "ms";
      if (!wanted(argc, argv, down) && !wanted(argc, argv, up)) continue;
      // The delay is half the round trip in microseconds: 20 ms gives 20 * 500 = 10,000 each way,
      // 50 ms gives 25,000.
      benchsupport::DelayRelay relay("127.0.0.1", bench.port,
                                     {std::chrono::microseconds(rtt * 500), {}, 0});
      Bench linked{peer};
      // Both sides take the port from here, so both cross the relay, while `bench` keeps the
      // server's own port for the next relay. The relay has to live as long as `linked` is used.
      linked.port = relay.port();
      if (wanted(argc, argv, down)) {
        transferbench::makeRandomFile(source, kLinkDownSize);
        const auto [ours, theirs] = benchsupport::bestAlternating(
            kRuns, [&] { linked.ourDownload(source.string(), downloaded.string(), kLinkDownSize); },
            [&] { linked.openSSH("get " + source.string() + " " + downloaded.string()); },
            [&](Side, int) { std::filesystem::remove(downloaded); });
        check(transferbench::sameContents(source, downloaded), "the downloaded file differs");
        std::filesystem::remove(downloaded);
        linked.ourDownload(source.string(), downloaded.string(), kLinkDownSize);
        check(transferbench::sameContents(source, downloaded), "our downloaded file differs");
        std::filesystem::remove(downloaded);
        benchsupport::report(down, ours, theirs);
      }
      if (wanted(argc, argv, up)) {
        // Replaces the 256 MiB download source, if there was one; the size given to ourUpload()
        // has to change with it.
        transferbench::makeRandomFile(source, kLinkUpSize);
        const auto [ours, theirs] = benchsupport::bestAlternating(
            kRuns, [&] { linked.ourUpload(source.string(), uploaded.string(), kLinkUpSize); },
            [&] { linked.openSSH("put " + source.string() + " " + uploaded.string()); },
            [&](Side, int) { std::filesystem::remove(uploaded); });
        linked.ourUpload(source.string(), uploaded.string(), kLinkUpSize);
        check(transferbench::sameContents(source, uploaded), "our uploaded file differs");
        std::filesystem::remove(uploaded);
        benchsupport::report(up, ours, theirs);
      }
      std::filesystem::remove(source);
    }

    if (wanted(argc, argv, "transfer-sftp-tree")) {
      const auto tree = dir / "tree";
      const auto copies = dir / "copies";
      makeTree(tree);
      // `copies` has to exist for our side, but `copies/tree` must not: sftp would put the folder
      // inside an existing target, as `copies/tree/tree`.
      const auto fresh = [&] {
        std::filesystem::remove_all(copies);
        std::filesystem::create_directories(copies);
      };
      const auto [ours, theirs] = benchsupport::bestAlternating(
          kRuns, [&] { bench.ourTreeDownload(tree.string(), copies.string()); },
          [&] { bench.openSSH("get -r " + tree.string() + " " + (copies / "tree").string()); },
          [&](Side, int) { fresh(); });
      // 20 * 100 * 16,384 = 32,768,000 bytes expected, from whichever side ran last.
      check(treeBytes(copies / "tree") ==
                std::uint64_t{kTreeFolders} * kTreeFilesPerFolder * kTreeFileSize,
            "the copied folder differs in size");
      fresh();
      bench.ourTreeDownload(tree.string(), copies.string());
      check(sameTree(tree, copies / "tree"), "our copied folder differs");
      benchsupport::report("transfer-sftp-tree", ours, theirs);
    }

    if (wanted(argc, argv, "transfer-sftp-tree-upload")) {
      const auto tree = dir / "tree";
      const auto into = incoming / "tree-upload";
      // The tree is still there if the download figure ran before; otherwise it is made now.
      if (!std::filesystem::exists(tree)) makeTree(tree);
      // The new folder belongs to this process, so it has to be handed over again each time before
      // the account can write to it.
      const auto fresh = [&] {
        std::filesystem::remove_all(into);
        giveToAccount(into, bench.user);
      };
      const auto [ours, theirs] = benchsupport::bestAlternating(
          kRuns, [&] { bench.ourTreeUpload(tree.string(), into.string()); },
          [&] { bench.openSSH("put -r " + tree.string() + " " + (into / "tree").string()); },
          [&](Side, int) { fresh(); });
      check(treeBytes(into / "tree") ==
                std::uint64_t{kTreeFolders} * kTreeFilesPerFolder * kTreeFileSize,
            "the uploaded folder differs in size");
      fresh();
      bench.ourTreeUpload(tree.string(), into.string());
      check(sameTree(tree, into / "tree"), "our uploaded folder differs");
      std::filesystem::remove_all(into);
      benchsupport::report("transfer-sftp-tree-upload", ours, theirs);
    }
  } catch (const std::exception& e) {
    // By now the work folder and the peer have been destroyed by unwinding. The first failure ends
    // the program, so the figures after it are not measured.
    std::fprintf(stderr, "transfer sftp benchmarks: %s\n", e.what());
    return 1;
  }
  return 0;
}
