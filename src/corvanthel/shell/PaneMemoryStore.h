#pragma once
// The one store of the file panes' remembered folders and view settings. It lives in
// memory while the vault is unlocked and is kept in the vault's meta table under
// "pane.lastFolders": written half a second after the last change, at once when the
// vault locks and when the application ends, and dropped unwritten on a reset. Without a
// database (before the unlock, after a lock or a reset) it takes no changes: a pane that
// reports late into a locked store cannot put its one folder in place of all the others.
// Used on the user-interface thread only; the database work runs on a worker of its
// own, one write after another in the order asked, and the store waits for the writes
// before it goes, so nothing asked for is lost at the end of the process.

#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file-transfer/PaneMemory.h"

namespace corvanthel::vault_store {
class VaultDatabase;
}

namespace corvanthel::shell {

class ReplyChannel;

class PaneMemoryStore : public QObject {
  Q_OBJECT

 public:
  static inline const std::string kMetaKey = "pane.lastFolders";
  static constexpr int kSaveDelayMs = 500;

  explicit PaneMemoryStore(QObject* parent = nullptr);
  ~PaneMemoryStore() override;

  const std::shared_ptr<vault_store::VaultDatabase>& database() const { return database_; }
  void setDatabase(std::shared_ptr<vault_store::VaultDatabase> database);

  const file_transfer::PaneMemory& memory() const { return memory_; }

  // Fills the memory from the database, in place of what it held: a change not yet
  // written goes first, so the read finds it. `done` runs on this thread when the read
  // has finished (or at once, without a database).
  void load(std::function<void()> done = nullptr);
  // The changes: each is taken only with a database, and schedules a save when it
  // changes something.
  void setFolder(const std::string& path, const std::string& key);
  void setViewPrefs(const file_transfer::PaneViewPrefs& prefs, const std::string& key);
  void forgetHosts(const std::vector<std::string>& hostIds);
  // Writes the memory as it is now, half a second from now, unless a newer change,
  // a flush or a reset comes first.
  void scheduleSave();
  // Starts the write of the memory as it is now, after any write already asked for;
  // cancels the pending save. Returns without waiting for the disk.
  void flush();
  // Blocks until every write asked for has finished (the end of the process, tests).
  void waitForWrites();
  // Cancels the pending save and forgets everything without writing.
  void reset();
  // After a lock: no database and an empty memory (call flush first).
  void detach();

  bool savePending() const { return saveTimer_.isActive(); }

 signals:
  // A delayed save has written (tests and diagnostics).
  void saved();

 private:
  void runPendingSave();
  void write(std::shared_ptr<vault_store::VaultDatabase> database, file_transfer::PaneMemory memory,
             bool announce);

  std::shared_ptr<vault_store::VaultDatabase> database_;
  file_transfer::PaneMemory memory_;
  QTimer saveTimer_;
  // What the pending save writes: the database and the memory as scheduled.
  std::shared_ptr<vault_store::VaultDatabase> pendingDatabase_;
  file_transfer::PaneMemory pendingMemory_;
  std::shared_ptr<ReplyChannel> replies_;
  QThreadPool disk_;  // one thread: reads and writes keep their order
};

}  // namespace corvanthel::shell
