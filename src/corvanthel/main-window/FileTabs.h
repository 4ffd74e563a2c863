#pragma once
// The window's file-manager tabs: opening one (the local disk on both sides, or the local
// disk on the left and a saved host on the right), connecting a pane to a saved host, and
// closing a tab. A closed tab leaves the list at once; its queue stops and its connections
// close off this thread (the tab sees to that).
//
// Connections are made through the pane routes on workers; host-key and certificate
// questions go to the application's one bridge, whose sheet the window shows. Every line
// of an attempt goes to the tab's console. User-interface thread only.

#include <QObject>
#include <QUuid>
#include <functional>
#include <memory>
#include <vector>

#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-routing/PaneConnect.h"
#include "corvanthel/file-tab/PaneReconnect.h"
#include "corvanthel/file-tab/SFTPTab.h"

namespace corvanthel::main_window {

class FileTabs : public QObject {
  Q_OBJECT

 public:
  struct Services {
    file_pane::PaneServices panes;
    file_routing::PaneConnectServices connect;
    // Copies of the window's current lists, read when a connection starts.
    std::function<file_routing::PaneLists()> lists;
  };

  explicit FileTabs(Services services, QObject* parent = nullptr);
  ~FileTabs() override;

  const std::vector<std::unique_ptr<file_tab::SFTPTab>>& tabs() const { return tabs_; }
  file_tab::SFTPTab* find(const QUuid& id) const;

  // A new tab with the local disk on the left and the right pane not connected yet.
  file_tab::SFTPTab& openLocal();
  // A new tab with the local disk on the left and the host on the right.
  file_tab::SFTPTab& openHost(const vault_store::HostRecord& host);
  // A tab of a saved session, with its saved identifier and name and both panes empty.
  file_tab::SFTPTab& restore(const QUuid& id, std::optional<QString> customName);
  // Connects a saved host for a pane of `tab`: the lines go to the tab's console.
  void connect(file_tab::SFTPTab& tab, const vault_store::HostRecord& host,
               std::function<void(file_tab::PaneLinkResult)> done);
  file_tab::ConnectHost connector();
  // Connects a saved host for something that is no pane (a restored editor): no console.
  void connectDetached(const vault_store::HostRecord& host,
                       std::function<void(file_tab::PaneLinkResult)> done);
  void close(const QUuid& id);

 signals:
  void tabsChanged();
  // A pane of a tab went to another folder, or the tab was renamed.
  void tabMutated();
  // The tab is about to go: whatever shows it lets go of it now.
  void tabClosing(const QUuid& id);
  // A tab's title (its label or custom name) changed.
  void titlesChanged();
  // A pane of a tab got or lost its connection.
  void connectionsChanged();

 private:
  file_tab::SFTPTab& create(const QUuid& id = QUuid::createUuid());
  void openLocalSide(file_tab::SFTPTab& tab, file_tab::Side side);
  void forgetAttempt(file_routing::PaneConnectAttempt* attempt);

  Services services_;
  std::vector<std::unique_ptr<file_tab::SFTPTab>> tabs_;
  struct Attempt {
    QUuid tab;
    std::unique_ptr<file_routing::PaneConnectAttempt> attempt;
  };
  std::vector<Attempt> attempts_;
};

}  // namespace corvanthel::main_window
