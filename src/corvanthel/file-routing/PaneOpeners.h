#pragma once
// The blocking half of connecting a pane, one opener per kind of host, run on a worker:
// the login the vault holds, then the connection, its console lines and its result.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "corvanthel/file-routing/PaneConnect.h"
#include "corvanthel/host-routing/HostKeyPromptBridge.h"
#include "vault-core/RemoteConfig.h"

namespace corvanthel::file_routing {

// What gives up a connection in progress. The opener holds its cut (closing what it is
// connecting) while it connects. Cancelling marks the connection given up at once and
// hands back the held cut, for the caller to run where it may wait; a cut held after the
// cancel runs at once.
class Interrupt {
 public:
  void hold(std::function<void()> cut);
  void release();
  [[nodiscard]] std::function<void()> cancel();
  bool cancelled() const { return cancelled_; }

 private:
  std::mutex mutex_;
  std::function<void()> cut_;
  std::atomic<bool> cancelled_ = false;
};

struct OpenerContext {
  const vault_store::HostRecord& host;
  const PaneLists& lists;
  std::shared_ptr<vault_store::VaultDatabase> database;
  std::shared_ptr<const host_routing::VaultLockGate> lockGate;
  host_routing::KeyLoader loadKey;
  std::shared_ptr<host_routing::WithdrawablePrompt> prompt;
  std::function<void(const std::string&)> log;  // from the worker, in order
  Interrupt& interrupt;
};

PaneConnectResult openSFTPPane(const OpenerContext& context);
PaneConnectResult openFTPPane(const OpenerContext& context);
PaneConnectResult openS3Pane(const OpenerContext& context);

// Which connection an S3 pane's jobs belong to: the store, the bucket and the access key
// id (never the secret), so that hosts on one endpoint with other keys never share jobs.
std::string s3Origin(const vault_core::S3Config& settings, std::string_view accessKeyId);

}  // namespace corvanthel::file_routing
