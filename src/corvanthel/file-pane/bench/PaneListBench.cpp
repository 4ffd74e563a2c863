// A folder of 100,000 files on sshd: the time from navigating a connected pane to it
// until its listing is drawn in a list view, against OpenSSH's sftp in batch mode
// listing the same folder (`ls -l`) to /dev/null; runs alternate and the best of three
// counts. Then the memory the shown listing costs over the same window showing an
// empty folder, held against 64 MiB.

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "corvanthel/file-pane/PaneListModel.h"
#include "corvanthel/file-pane/PaneModel.h"
#include "ssh-engine/SSHSession.h"
#include "file-transfer/RemoteSFTPProvider.h"
#include "file-transfer/bench/BenchJobs.h"
#include "tests/support/BenchSupport.h"

namespace {

using namespace corvanthel::file_pane;
using transferbench::check;
using transferbench::shellQuoted;

// Both the number of files made and the number of rows the pane must show; the parent row is not
// expected among visibleEntries().
constexpr int kFiles = 100000;
constexpr int kRounds = 3;
constexpr double kMemoryLimitMiB = 64;

std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A list view that notes when it has painted rows.
class CountingView : public QTreeView {
 public:
  int paintsWithRows = 0;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QTreeView::paintEvent(event);
    // Paints over an empty model are not counted, so a wait for this counter could never end for a
    // view without rows.
    if (model() != nullptr && model()->rowCount() > 0) ++paintsWithRows;
  }
};

struct Connection {
  std::shared_ptr<corvanthel::ssh_engine::SSHSession> session;
  std::shared_ptr<corvanthel::file_transfer::RemoteSFTPProvider> provider;
  // The provider reference held here is dropped before the session that carries its SFTP channel
  // is disconnected.
  ~Connection() {
    provider.reset();
    if (session) session->disconnect();
  }
};

std::unique_ptr<Connection> connect(benchsupport::Peer& peer) {
  auto key = corvanthel::ssh_engine::SSHPrivateKey::fromOpenSSHText(readAll(peer.dir() / "client_key"));
  check(key.has_value(), "cannot read the client key");
  auto c = std::make_unique<Connection>();
  c->session = corvanthel::ssh_engine::SSHSession::create(
      {"127.0.0.1", std::stoi(peer.value("port")), peer.value("user"),
       corvanthel::ssh_engine::PrivateKeyAuth{*key}, 80, 24},
      corvanthel::ssh_engine::HostKeyVerifier::make(std::make_shared<benchsupport::NoStore>(),
                                       std::make_shared<benchsupport::TrustAll>()));
  auto r = c->session->connect();
  check(r.ok(), r.ok() ? "" : r.error().message());
  auto client = c->session->openSFTP();
  check(client.ok(), "cannot open SFTP");
  c->provider = std::make_shared<corvanthel::file_transfer::RemoteSFTPProvider>(*client, "bench", "bench");
  return c;
}

// The files are created empty, since a listing needs only their names and attributes. Truncating
// lets the same folder be filled again without an error.
void makeFolder(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  for (int i = 0; i < kFiles; ++i) {
    const auto file = folder / ("file-" + std::to_string(i) + ".dat");
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    check(fd >= 0, "cannot make " + file.string());
    ::close(fd);
  }
  // Set explicitly because the mode of a newly created directory depends on the process's umask.
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
}

// Runs the event loop in slices of at most 5 ms, because the pane's results and the view's paints
// are delivered on this thread. The condition is tested before the time limit, so one that already
// holds returns at once; after 120,000 ms, two minutes, the wait gives up with false.
bool waitFor(const std::function<bool()>& condition) {
  QElapsedTimer limit;
  limit.start();
  while (!condition()) {
    if (limit.elapsed() > 120000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Navigates the pane and waits until the view has drawn the new listing.
double showFolder(PaneModel& pane, CountingView& view, const std::string& folder,
                  std::size_t expectedRows) {
  QElapsedTimer timer;
  timer.start();
  pane.navigate(folder);
  // The path changing to the folder is taken as the sign of arrival. If the pane were already
  // there this would pass at once, so callers must come from a different folder.
  check(waitFor([&] { return pane.path() == folder; }), "the listing did not arrive");
  check(pane.visibleEntries().size() == expectedRows, "the listing is incomplete");
  // Read only after the listing has arrived, so paints made during the wait do not count. The
  // update below asks for a fresh one, and a count above this value shows that it happened with
  // rows present.
  const int painted = view.paintsWithRows;
  view.viewport()->update();
  check(waitFor([&] { return view.paintsWithRows > painted || expectedRows == 0; }),
        "the listing was not drawn");
  return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the QApplication, which picks its platform plugin when constructed. A
  // platform set by the caller is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  try {
    benchsupport::Peer peer("sshd-bench");
    transferbench::WorkFolder work("pane-list");
    std::filesystem::permissions(work.path(), std::filesystem::perms(0755));
    const auto big = work.path() / "many";
    const auto empty = work.path() / "empty";
    makeFolder(big);
    std::filesystem::create_directories(empty);
    std::filesystem::permissions(empty, std::filesystem::perms(0755));

    // Declaration order matters here: locals are destroyed in reverse, so the view goes before its
    // model, the model before the pane, and the pane before the connection.
    auto connection = connect(peer);
    PaneModel pane(QStringLiteral("left"), PaneServices{});
    PaneListModel rows(pane);
    CountingView view;
    // Spares the tree view from measuring every one of the 100,000 rows.
    view.setUniformRowHeights(true);
    view.setRootIsDecorated(false);
    view.setModel(&rows);
    view.resize(900, 700);
    view.show();
    bool attached = false;
    pane.attach(connection->provider, empty.string(), [&] { attached = true; });
    check(waitFor([&] { return attached; }) && pane.path() == empty.string(),
          "cannot open the empty folder");

    // Memory first, while the process has never held a large listing.
    const double emptyMiB = benchsupport::residentMiB(::getpid());
    // The returned time is not used; this first load is there for the memory reading. It leaves
    // the pane on the large folder.
    showFolder(pane, view, big.string(), kFiles);
    const double shownMiB = benchsupport::residentMiB(::getpid());

    const std::string user = peer.value("user");
    const std::string port = peer.value("port");
    const std::string key = (peer.dir() / "client_key").string();
    // The time covers starting the shell and sftp, logging in and listing, whereas the pane's time
    // starts from an open session.
    auto openSSHList = [&] {
      QElapsedTimer timer;
      timer.start();
      transferbench::runShell(
          "printf '%s\\n' " + shellQuoted("ls -l " + big.string()) +
          " | sftp -q -b - -F /dev/null -o BatchMode=yes -o StrictHostKeyChecking=no"
          " -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -i " +
          shellQuoted(key) + " -P " + port + " " + user + "@127.0.0.1 >/dev/null");
      return static_cast<double>(timer.nsecsElapsed()) / 1e9;
    };
    // Going back to the empty folder makes the next navigation a real change of path. Only the
    // second call's time is returned, so the way back is not counted.
    auto ours = [&] {
      showFolder(pane, view, empty.string(), 0);
      return showFolder(pane, view, big.string(), kFiles);
    };
    benchsupport::reportBestAlternating("pane-list-100k", kRounds, ours, openSSHList);
    // Resident memory can also shrink between the readings: 80 MiB shown against 81 empty would
    // give -1, which is reported as 0.01 to keep the figure positive.
    benchsupport::reportLimit("pane-list-100k-memory", std::max(shownMiB - emptyMiB, 0.01),
                              kMemoryLimitMiB, "MiB");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pane list benchmark: %s\n", e.what());
    return 1;
  }
  return 0;
}
