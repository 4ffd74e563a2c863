#pragma once
// From a saved host to a connected file-manager pane: the provider over SFTP, FTP/FTPS
// or S3 and the session that must be closed later, made on a worker and handed back on
// the UI thread together with the console lines of the attempt. Host-key and server
// certificate questions go to the application's one bridge (the window's trust sheet
// answers them); the UI thread never waits for the network, the vault or a key.

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "corvanthel/host-routing/HostRoute.h"
#include "file-transfer/FileProvider.h"
#include "vault-store/VaultRecords.h"

class QThreadPool;

namespace corvanthel::vault_store {
class VaultDatabase;
}
namespace corvanthel::host_routing {
class HostKeyPromptBridge;
class VaultLockGate;
}  // namespace corvanthel::host_routing

namespace corvanthel::file_routing {

// A connected pane. The session closes the connection: the tab registers it and closes
// it when the tab goes (for FTP and S3 it is the provider itself).
struct PaneConnection {
  std::shared_ptr<file_transfer::FileProvider> provider;
  std::shared_ptr<file_transfer::RemoteSession> session;
  std::string label;         // the host's label
  std::string resumeHostId;  // the host's id: the pane's remembered folder and reconnect
};

enum class PaneConnectFailure {
  notBrowsable,  // a kind that has no files (telnet, local shell, Google Drive)
  login,         // the vault holds no usable login for the host; nothing was sent
  route,         // port or jump chain unusable; nothing was sent
  connection,    // unreachable, refused, timed out, login refused, server error
  untrusted,     // host key or certificate refused, by the user or as changed
  trustStore,    // the vault's trusted keys and certificates could not be read
};

struct PaneConnectError {
  PaneConnectFailure kind;
  // The attempt's last console line, already handed to the log: "Connect failed: ..."
  // (for a kind that has no files, the availability text).
  std::string consoleLine;
};

using PaneConnectResult = std::variant<PaneConnection, PaneConnectError>;

// How every console line of a failed pane connection begins.
inline constexpr const char* kConnectFailedLead = "Connect failed: ";
// What a failed card says of the failure: the console line without its "Connect failed: "
// lead.
std::string failureReason(const std::string& consoleLine);

// The text a pane shows when its sidebar connection failed (the details are in the
// console).
std::string paneFailureText(const vault_store::HostRecord& host);

// Copies of the window's lists that the attempt reads on its worker.
struct PaneLists {
  std::vector<vault_store::HostRecord> hosts;
  std::vector<vault_store::IdentityRecord> identities;
  std::vector<vault_store::KeyRecord> keys;
};

struct PaneConnectServices {
  std::shared_ptr<vault_store::VaultDatabase> database;
  // The application's lock gate; none: never locked.
  std::shared_ptr<const host_routing::VaultLockGate> lockGate;
  // The application's one bridge; it must outlive the call, not the attempt.
  host_routing::HostKeyPromptBridge* hostKeys = nullptr;
  host_routing::KeyLoader loadKey = host_routing::RoutingServices::defaultKeyLoader();
  // Where the attempt's blocking work runs; none: the global pool.
  QThreadPool* pool = nullptr;
};

// Both run on the UI thread, on the attempt's thread, and only while the attempt lives
// and was not cancelled: every line of the attempt in order ("Connecting to X…", the SSH
// session's progress, "Connected to X" or the failure line), then the result once.
using PaneLog = std::function<void(const std::string& line)>;
using PaneConnectDone = std::function<void(PaneConnectResult result)>;

// One connection under way. Cancelling (or destroying) it answers no to the question it
// has open in the bridge, cuts an SSH connection in progress (an FTP or S3 one ends
// within its own time limits) and drops its result: the log and the completion are not
// called any more, and whatever connected is closed on a worker. Never waits. Safe to
// destroy from inside its own callbacks.
class PaneConnectAttempt : public QObject {
  Q_OBJECT

 public:
  ~PaneConnectAttempt() override;
  void cancel();
  bool isFinished() const { return finished_; }

 private:
  friend std::unique_ptr<PaneConnectAttempt> connectPane(const vault_store::HostRecord&, PaneLists,
                                                         const PaneConnectServices&, PaneLog,
                                                         PaneConnectDone);
  struct Work;
  PaneConnectAttempt(PaneLog log, PaneConnectDone done);

  PaneLog log_;
  PaneConnectDone done_;
  std::shared_ptr<Work> work_;
  bool finished_ = false;
};

// Connects a pane to the host by its kind: SFTP for "ssh", FTP (and FTPS by the host's
// TLS mode) for "ftp" and "ftps", S3 for "s3". Call on the UI thread.
std::unique_ptr<PaneConnectAttempt> connectPane(const vault_store::HostRecord& host, PaneLists lists,
                                                const PaneConnectServices& services, PaneLog log,
                                                PaneConnectDone done);

}  // namespace corvanthel::file_routing
