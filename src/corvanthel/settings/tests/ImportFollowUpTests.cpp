// The import sheet closed while its merge runs, each way a person can close it: the merge
// still reaches the window's lists and the forwarding service, so the sidebar shows the
// merged vault and a rule the merge erased stops its tunnel (a real one, to the sshd test
// server).
#include <sys/socket.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <future>
#include <thread>

#include "corvanthel/app/RootWindow.h"
#include "corvanthel/forwarding/ForwardingService.h"
#include "corvanthel/forwarding/tests/ForwardingTestSupport.h"
#include "corvanthel/main-window/MainWindowModel.h"
#include "corvanthel/main-window/MenuSheetRouting.h"
#include "corvanthel/settings/ImportSheet.h"
#include "corvanthel/settings/SheetPresenter.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "corvanthel/shell/tests/ShellTestSupport.h"
#include "ssh-engine/tests/TestSupport.h"
#include "SheetTestSupport.h"
#include "vault-store/VaultBackup.h"
#include "vault-store/tests/VaultTestSupport.h"

namespace {

using namespace std::chrono_literals;
using corvanthel::forwarding::ForwardingService;
using corvanthel::forwarding::testing::addKeyLogin;
using corvanthel::forwarding::testing::waitUntil;
using corvanthel::vault_store::ForwardingRuleRecord;

// Used both to write the exports and in the sheet that opens them; the two must agree or no
// preview is made.
constexpr const char* kPassphrase = "export passphrase";

// Makes a real connection to the loopback address, so the answer comes from the listening socket
// and not from the service's own records. The descriptor is closed on return, whatever the result.
bool accepts(int port) {
  corvanthel::base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// Holds the vault's queue with one access until released, so that work queued behind it
// (the merge) cannot finish before the test has closed the sheet.
class QueueHold {
 public:
  // Returns once the read is running on the queue, not merely queued. Without that wait the merge
  // could get in first and finish before the sheet is closed.
  explicit QueueHold(corvanthel::vault_store::VaultDatabase& db) {
    auto entered = entered_.get_future();
    // The future for the release is moved into the thread, while the promise stays in the object
    // for the destructor to set.
    thread_ = std::thread([this, &db, released = release_.get_future()] {
      auto held = db.dbQueue().read([&](corvanthel::vault_store::Connection&) {
        entered_.set_value();
        released.wait();
        return corvanthel::base::Result<corvanthel::base::Done, corvanthel::vault_store::StoreError>(corvanthel::base::Done{});
      });
      (void)held;
    });
    entered.wait();
  }
  // The release must come before the join: the thread is waiting for it, and joining first would
  // block for good.
  ~QueueHold() {
    release_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> entered_;
  std::promise<void> release_;
  std::thread thread_;
};

class ImportFollowUpTest : public shelltest::ModelFixture {
 protected:
  // Stores a host that points at the sshd test server, with a key login and host keys accepted
  // without a question, so a rule's tunnel can open unattended. The identity is made before the
  // host because the host record carries its id.
  void SetUp() override {
    ASSERT_EQ(create(), std::nullopt);
    vaultId_ = sheettest::addVault(db(), "Servers").id;
    auto host = vaulttest::hostRecord("00000000-0000-4000-8000-000000000010", vaultId_);
    host.address = "127.0.0.1";
    host.port = testsupport::peerPort("sshd");
    host.identityId = addKeyLogin(db(), "sshd", "00000000-0000-4000-8000-000000000011",
                                  "00000000-0000-4000-8000-000000000012");
    ASSERT_TRUE(db().repository<corvanthel::vault_store::HostRecord>().insert(host));
    hostId_ = host.id;
    app_.trustEveryKey();
  }

  // Stopping finishes later and reports through the callback, which writes to a local variable.
  // The wait keeps that variable alive until then and lets the tunnels end before the members are
  // destroyed.
  void TearDown() override {
    bool stopped = false;
    service_.stopAll([&] { stopped = true; });
    EXPECT_TRUE(waitUntil([&] { return stopped; }));
  }

  corvanthel::vault_store::VaultDatabase& db() { return *model_->database(); }

  // An enabled local rule of the host, to the echo server.
  ForwardingRuleRecord addRule(const std::string& id) {
    auto rule = vaulttest::ruleRecord(id, hostId_);
    // Port 0 lets the system pick a free one, so the tests ask the service for the port actually
    // bound.
    rule.bindPort = 0;
    rule.destAddr = "127.0.0.1";
    rule.destPort = echo_.port();
    rule.enabled = true;
    auto written = db().repository<ForwardingRuleRecord>().insert(rule);
    EXPECT_TRUE(written);
    return *written;
  }

  // Another vault's export holding a host labelled `label` and the deletion of the rule,
  // made after the rule was last changed here.
  std::filesystem::path exportErasing(const std::string& ruleId, const std::string& label) {
    // This vault lasts for the call alone; the export goes to the fixture's directory and outlives
    // it.
    sheettest::TestVault other;
    const auto vault = sheettest::addVault(*other.db, "Elsewhere");
    const auto host = sheettest::addHost(*other.db, vault.id, label, "10.0.0.9", 22);
    EXPECT_TRUE(other.db->repository<ForwardingRuleRecord>().insert(
        vaulttest::ruleRecord(ruleId, host.id)));
    // Inserting the rule under the same id and then removing it leaves a deletion for the export
    // to carry. A vault that had not known the rule would have none, and the merge would leave the
    // local rule in place.
    EXPECT_TRUE(other.db->repository<ForwardingRuleRecord>().remove(ruleId));
    const auto file = dir_.path() / (label + ".corvanthel");
    auto written = corvanthel::vault_store::VaultBackup::exportTo(*other.db, file, kPassphrase, "2025-03-14T09:26:53Z",
                                         std::nullopt, std::nullopt, sheettest::kTestMemKiB);
    EXPECT_TRUE(written) << written.error().message();
    return file;
  }

  // Looks at the lists the window holds in memory, not at the database, so it turns true after the
  // window has reloaded and not merely once the merge is written.
  bool listsHostLabelled(const corvanthel::main_window::MainWindowModel& window,
                         const std::string& label) {
    const auto& hosts = window.lists().hosts;
    return std::any_of(hosts.begin(), hosts.end(), [&](const auto& h) { return h.label == label; });
  }

  // Sends back what it receives until the connection ends or a send falls short. MSG_NOSIGNAL
  // keeps a closed peer from ending the test process with SIGPIPE.
  corvanthel::ssh_engine::testing::FakeServer echo_{[](int fd, auto&) {
    char buffer[256];
    for (;;) {
      const auto n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0 || ::send(fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) return;
    }
  }};
  corvanthel::forwarding::testing::AppConnections app_;
  // Declared after app_ because it is built from its prompt and lock gate; members are destroyed
  // in reverse order, so the service goes first.
  ForwardingService service_{app_.hostKeys.prompt(), app_.lockGate};
  std::string vaultId_;
  std::string hostId_;
};

TEST_F(ImportFollowUpTest, ClosingTheSheetMidMergeStillReloadsAndStopsTheErasedRulesTunnel) {
  corvanthel::app::RootWindow root(*model_, theme_);
  corvanthel::settings::SheetPresenter& sheets = *root.sheets();
  corvanthel::main_window::MainWindowModel::Dependencies deps;
  deps.database = model_->database();
  // Connects the window to the fixture's service, so a reload can hand over the database and have
  // the tunnels brought in line with the stored rules.
  deps.forwarding = {[this](auto database) { service_.setDatabase(std::move(database)); },
                     [this] { service_.reconcile(); },
                     {}};
  corvanthel::main_window::MainWindowModel window(std::move(deps));
  corvanthel::main_window::routeSheetsToPresenter(window, sheets);
  window.start();

  // The ways differ in who closes the sheet: its own button, a key, the widget's close, or the
  // presenter making room for another sheet.
  struct Case {
    const char* name;
    std::function<void(corvanthel::settings::ImportSheet&)> close;
  };
  const Case cases[] = {
      {"Cancel", [](corvanthel::settings::ImportSheet& sheet) { sheet.cancelButton()->click(); }},
      {"Escape",
       [](corvanthel::settings::ImportSheet& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }},
      {"close button", [](corvanthel::settings::ImportSheet& sheet) { sheet.close(); }},
      {"another sheet", [&](corvanthel::settings::ImportSheet&) { sheets.openExportSheet(); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round has its own rule id and label: the first uses an id ending in 20 and "merged 0",
    // the next 21 and "merged 1". Leftovers of an earlier round therefore cannot satisfy a later
    // one.
    const auto rule = addRule("00000000-0000-4000-8000-00000000002" + std::to_string(n));
    const std::string label = "merged " + std::to_string(n++);
    window.reload();
    ASSERT_TRUE(waitUntil([&] { return service_.boundPort(hostId_, rule.id).has_value(); }, 30s));
    const int port = *service_.boundPort(hostId_, rule.id);
    // The port must accept now, or its refusal at the end would prove nothing.
    ASSERT_TRUE(accepts(port));

    const auto file = exportErasing(rule.id, label);
    sheets.openImportSheet();
    // Becomes null when the sheet is deleted, which the wait below relies on.
    QPointer<corvanthel::settings::ImportSheet> sheet =
        qobject_cast<corvanthel::settings::ImportSheet*>(sheets.openSheet());
    ASSERT_TRUE(sheet);
    sheet->setFileChooser(sheettest::answering(file));
    sheet->chooseFile();
    ASSERT_TRUE(waitUntil([&] { return !sheet->model().working(); }));
    sheet->passphraseField()->setText(kPassphrase);
    // The first press makes the preview; the one under the queue hold applies it.
    sheet->primaryAction();
    ASSERT_TRUE(waitUntil([&] { return !sheet->model().working(); }));
    ASSERT_TRUE(sheet->model().preview().has_value()) << sheet->errorLabel()->text().toStdString();

    {
      // Held until the sheet is deleted. The end of this block lets the merge run, so its outcome
      // has to reach the window and the service without the sheet.
      QueueHold hold(db());
      sheet->primaryAction();
      ASSERT_EQ(sheet->model().operation(),
                corvanthel::settings::ImportSheetModel::Operation::applying);
      c.close(*sheet);
      // Deleted later, as a closed sheet is: the wait lets that happen.
      ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, sheettest::kWaitMs))
          << "the sheet goes";
    }

    EXPECT_TRUE(waitUntil([&] { return listsHostLabelled(window, label); }))
        << "the window's lists show the merged vault";
    // The lists already show the merged host, so the merge is written and the rule can be looked
    // up without waiting.
    EXPECT_FALSE(db().repository<ForwardingRuleRecord>().find(rule.id)->has_value());
    EXPECT_TRUE(waitUntil([&] { return !service_.boundPort(hostId_, rule.id).has_value(); }))
        << "the erased rule's tunnel stops";
    // The listener closes just after the service forgets the port.
    EXPECT_TRUE(waitUntil([&] { return !accepts(port); })) << "the erased rule's port refuses";
    // The last case leaves the export sheet open, so it is closed here.
    if (auto* left = sheets.openSheet()) left->reject();
  }
}

}  // namespace
