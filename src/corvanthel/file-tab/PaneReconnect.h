#pragma once
// "Reconnect & retry" of the transfer queue: the pane that showed the dropped connection
// connects to its saved host again, lists the folder it showed, and the interrupted jobs of
// that server move to the new provider and run again. The connection a pane had before
// is closed once the new one shows. A pane that is connecting already is not connected
// twice. Jobs follow the server they were queued for: when the saved host now leads to
// another one, they stay and wait.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "file-transfer/FileProvider.h"
#include "vault-store/VaultRecords.h"

namespace corvanthel::file_pane {
class PaneModel;
}

namespace corvanthel::file_tab {

class SFTPTab;

// A pane's connection: the provider and the session that closes it.
struct PaneLink {
  std::shared_ptr<file_transfer::FileProvider> provider;
  std::shared_ptr<file_transfer::RemoteSession> session;
};

// A pane's new connection, or why there is none, for the failed card (the tab's console
// has it too).
using PaneLinkResult = base::Result<PaneLink, QString>;

// Connects a saved host for a pane of `tab`; `done` runs on the user-interface thread.
// `done` is not called for a tab that has gone.
using ConnectHost = std::function<void(SFTPTab& tab, const vault_store::HostRecord& host,
                                       std::function<void(PaneLinkResult)> done)>;

// Connects `pane` of `tab` to the saved host and lists `path` (the remembered folder when
// none), the pane showing the attempt and, on failure, why; `attached` follows with the
// new provider, then the pane's previous connection is closed. `finished` runs once the
// attempt has ended, whichever way, a close of the tab during it included. False, and
// nothing else, when the pane is connecting already or the tab is closed.
bool connectAgain(
    SFTPTab& tab, file_pane::PaneModel& pane, const vault_store::HostRecord& host,
    const ConnectHost& connect, std::optional<std::string> path,
    std::function<void(SFTPTab&, std::shared_ptr<file_transfer::FileProvider>)> attached = {},
    std::function<void()> finished = {});

// The failed card's "Try Again" and the tab's "Reconnect": the pane's saved host connected
// again, at the folder the pane showed (its remembered one when it showed none); the
// queue's jobs of the same server are pointed at the new connection (those of a server the
// host no longer leads to wait, with a console line). A pane without a saved
// host, or connecting already, is left as it is. `finished` runs when the attempt has
// ended, at once when none was started.
void reconnectPane(SFTPTab& tab, bool rightSide, const std::vector<vault_store::HostRecord>& hosts,
                   const ConnectHost& connect, std::function<void()> finished = {});

// "Reconnect & retry" of a job of the connection `origin`: the pane showing it connects
// again and the interrupted jobs run; a pane connecting already only says so.
void reconnectAndRetry(SFTPTab& tab, const std::vector<vault_store::HostRecord>& hosts,
                       const ConnectHost& connect, const std::string& origin);

}  // namespace corvanthel::file_tab
