#pragma once
// The operations with which one pane changes the folder it shows, through its own
// provider: a new folder, a new empty file, a rename, a delete of a list of entries and a
// permission change (of one entry, or of a folder and everything below it). Each runs its
// provider calls on a worker, reports its outcome as console lines and, after a success,
// lists the pane again and places its cursor (a delete always does both).
//
// None of them ever replaces what is there: a new folder or file whose name is taken,
// and a rename onto a taken name, raise the name-in-use question instead; a new file is
// created exclusively, so an existing file is never truncated, and when the store cannot
// tell whether the name is taken nothing is written. Typed names that could leave the
// folder ("/", ".", "..", control characters) are refused before anything is sent.
// Deleting a folder removes a link inside it as a link, never what it points to.
//
// User-interface thread only; the object outlives nothing it posts to (its reply channel
// closes with it). Only the acting pane is listed again, never the other one.

#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "file-transfer/Cancellation.h"
#include "file-transfer/FileEntry.h"
#include "file-transfer/ProviderError.h"
#include "file-transfer/RecursivePermissions.h"

class QThreadPool;

namespace corvanthel::shell {
class ReplyChannel;
}
namespace corvanthel::file_pane {
class PaneModel;
}

namespace corvanthel::file_ops {

enum class LogLevel { info, success, error };

// What the operations need of the tab around the pane.
struct PaneOpsHooks {
  std::function<void(const QString& text, LogLevel level)> log;
  // The acting pane becomes the tab's active one, takes the keyboard and has a cursor.
  std::function<void()> focusPane;
};

// A name the user asked for that is taken already.
struct NameConflict {
  enum class Kind { folder, file, rename };
  QString name;
  Kind kind = Kind::folder;
  file_transfer::FileEntry entry;  // the entry being renamed (rename only)
  bool isFile() const { return kind == Kind::file; }
};

// A change of a folder and everything below it, while it runs.
struct PermissionProgress {
  QString folderName;
  std::int64_t handled = 0;
};

class PaneOperations : public QObject {
  Q_OBJECT

 public:
  PaneOperations(file_pane::PaneModel& pane, PaneOpsHooks hooks, QThreadPool* pool = nullptr,
                 QObject* parent = nullptr);
  ~PaneOperations() override;

  // Each starts its work and returns at once; finished() follows its last step.
  void createFolder(const QString& name);
  void createFile(const QString& name);
  void renameEntry(const file_transfer::FileEntry& entry, const QString& newName);
  void deleteEntries(const std::vector<file_transfer::FileEntry>& entries);
  void changePermissions(const file_transfer::FileEntry& entry, std::uint16_t mode, bool recursive);

  // The recursive change under way; only one runs at a time per pane, and one asked for
  // meanwhile waits its turn.
  const std::optional<PermissionProgress>& permissionProgress() const { return progress_; }
  void cancelPermissions();

  // How many operations are under way.
  int running() const { return running_; }

 signals:
  void nameConflict(const corvanthel::file_ops::NameConflict& conflict);
  void permissionProgressChanged();
  void finished();

 private:
  struct Create;
  void create(const QString& name, bool file);
  bool refuseName(const QString& name, const QString& failedLine);
  void revealCreated(const std::string& name);
  void log(const QString& text, LogLevel level) const;
  void failed(const QString& line, const std::optional<file_transfer::ProviderError>& error);
  void begin() { ++running_; }
  void end();
  void reloadThen(std::function<void()> then);
  void applyProgress(std::int64_t handled, std::uint64_t run);
  void changeOnePermission(const file_transfer::FileEntry& entry, std::uint16_t mode);
  void startNextPermissions();
  void logPermissionsOutcome(const file_transfer::ChmodResult& result, bool cancelled,
                             const QString& name, std::uint16_t mode) const;
  QThreadPool& pool() const;

  file_pane::PaneModel& pane_;
  PaneOpsHooks hooks_;
  QThreadPool* pool_;
  std::shared_ptr<corvanthel::shell::ReplyChannel> replies_;
  int running_ = 0;
  std::optional<PermissionProgress> progress_;
  file_transfer::CancellationToken permissionCancel_;
  std::uint64_t permissionRun_ = 0;
  struct WaitingPermissions {
    file_transfer::FileEntry entry;
    std::uint16_t mode;
    std::shared_ptr<file_transfer::FileProvider> provider;  // where it was asked for
  };
  std::deque<WaitingPermissions> waitingPermissions_;
};

}  // namespace corvanthel::file_ops

Q_DECLARE_METATYPE(corvanthel::file_ops::NameConflict)
