#pragma once
// The window's editor tabs: the open tabs in the order they were opened, the pane each
// was opened from and the return action its opener gave, and the opening, Back to dir
// and closing rules over them. A file is open in at most one tab (by its provider's
// origin and its path). Closing a tab with unsaved changes raises a question first,
// which the window shows and answers. A tab taken back from a lock keeps the connection
// it reads and writes through until it closes. User-interface thread only.

#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel/editor/EditorTab.h"
#include "corvanthel/main-window/KeptEditors.h"
#include "corvanthel/tabs/CloseQuestions.h"
#include "corvanthel/tabs/ContentPane.h"

namespace corvanthel::main_window {

class EditorTabs : public QObject {
  Q_OBJECT

 public:
  using ReturnAction = std::function<void()>;
  // What the tabs need of their window.
  struct Window {
    std::function<corvanthel::tabs::ContentPane()> shownPane;
    std::function<void(const corvanthel::tabs::ContentPane&)> showPane;
    // Whether a pane that is not an editor still names something open.
    std::function<bool(const corvanthel::tabs::ContentPane&)> isOtherPaneOpen;
  };

  explicit EditorTabs(Window window, corvanthel::editor::EditorTabOptions options = {},
                      QObject* parent = nullptr);
  ~EditorTabs() override;

  const std::vector<std::unique_ptr<corvanthel::editor::EditorTab>>& tabs() const { return tabs_; }
  corvanthel::editor::EditorTab* find(const QUuid& id) const;
  // The provider's origin, "|", the path's bytes: two names that differ in any byte (in
  // bytes that are not UTF-8, or only in their Unicode normalisation) are two files.
  static std::string fileKey(const file_transfer::FileProvider& provider, const std::string& path);
  corvanthel::editor::EditorTab* findByFileKey(const std::string& key) const;

  // The file's tab is shown: the open one (its return action replaced, or forgotten when
  // none is given), or a new one recording the pane shown before it.
  corvanthel::editor::EditorTab& open(std::shared_ptr<file_transfer::FileProvider> provider,
                                      const std::string& path, bool readOnly,
                                      std::optional<QString> resumeHostId,
                                      std::optional<ReturnAction> onReturn);

  // A tab of a saved session: read-only, with its saved identifier, added without being
  // shown. `session` (a remote file's connection) is closed when the tab closes.
  corvanthel::editor::EditorTab& restore(std::shared_ptr<file_transfer::FileProvider> provider,
                                         const std::string& path, const QUuid& id,
                                         std::optional<QString> resumeHostId,
                                         std::shared_ptr<file_transfer::RemoteSession> session);

  bool isPaneOpen(const corvanthel::tabs::ContentPane& pane) const;
  bool canBackToDir(const QUuid& id) const;
  // Shows the pane the tab was opened from and, once the tab has saved, runs the return
  // action; nothing when that pane is gone.
  void returnFromEditor(const QUuid& id);

  // Closes the tab, or first asks when its text has unsaved changes.
  void requestClose(const QUuid& id);
  // The tab the question is about, while it is asked.
  const std::optional<QUuid>& closeRequest() const { return closeRequest_; }
  // "Save" saves and closes the tab once saved (a failed save keeps it, showing why);
  // "Discard" closes it without saving; "Keep Editing" keeps it.
  void answerCloseRequest(corvanthel::tabs::CloseAnswer answer);
  // Closes without asking; when the tab was shown, its origin pane (if still open) is
  // shown and, once it has saved, its return action runs; otherwise the terminals.
  void close(const QUuid& id);

  // The tabs whose unsaved text a lock or quitting would drop, in tab order.
  std::vector<corvanthel::editor::EditorTab*> dirtyTabs() const;

  // A tab kept over a lock, appended without an origin pane or a return action and not
  // shown; its connection closes with it.
  void adopt(KeptEditor editor);
  // The tab leaves the list with its kept connection, if any; nothing else is shown.
  KeptEditor take(const QUuid& id);

 signals:
  void tabsChanged();
  void closeRequestChanged();

 private:
  Window window_;
  corvanthel::editor::EditorTabOptions options_;
  std::vector<std::unique_ptr<corvanthel::editor::EditorTab>> tabs_;
  std::map<QUuid, corvanthel::tabs::ContentPane> origin_;
  std::map<QUuid, ReturnAction> return_;
  std::map<QUuid, std::shared_ptr<file_transfer::RemoteSession>> sessions_;
  std::optional<QUuid> closeRequest_;
};

}  // namespace corvanthel::main_window
