#pragma once
// One editor tab: a text file reached through a file provider, the text as the user
// edits it, the text as last read from or written to the provider, and the state of
// loading and saving. Reads and writes run on a worker; their results come back to the
// user-interface thread, where every field lives. One save runs at a time. A file over
// the size cap is refused before it is read whole; one that could not be saved back as
// it was read (see TextFile) stays read-only.

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "corvanthel/editor/TextFile.h"
#include "file-transfer/FileProvider.h"

namespace corvanthel::shell {
class ReplyChannel;
}

namespace corvanthel::editor {

// The largest file the editor reads.
inline constexpr std::uint64_t kMaxEditorFileBytes = 16ull << 20;

struct EditorTabOptions {
  QThreadPool* pool = nullptr;  // none: the application's pool
  std::uint64_t maxFileBytes = kMaxEditorFileBytes;
};

class EditorTab : public QObject {
  Q_OBJECT

 public:
  using Options = EditorTabOptions;

  static std::unique_ptr<EditorTab> create(std::shared_ptr<file_transfer::FileProvider> provider,
                                           std::string path, bool readOnly, QUuid id,
                                           std::optional<QString> resumeHostId,
                                           Options options = {});
  ~EditorTab() override;

  const QUuid& id() const { return id_; }
  const std::optional<QString>& resumeHostId() const { return resumeHostId_; }
  const std::shared_ptr<file_transfer::FileProvider>& provider() const { return provider_; }
  const std::string& path() const { return path_; }
  const QString& fileName() const { return fileName_; }
  const QString& sourceLabel() const { return sourceLabel_; }

  bool readOnly() const { return readOnly_; }
  // Only ever to false, and not for a file that may not be saved.
  void setReadOnly(bool readOnly);
  const QString& text() const { return text_; }
  void setText(const QString& text);
  const QString& savedText() const { return savedText_; }
  bool isLoading() const { return isLoading_; }
  bool isSaving() const { return isSaving_; }
  const std::optional<QString>& status() const { return status_; }
  bool didFail() const { return didFail_; }
  bool savedOnce() const { return savedOnce_; }
  // Why the loaded file may not be saved; none for an ordinary text file.
  std::optional<QString> lockedReason() const;

  // Unsaved changes: never while loading or after a failed load; otherwise the text
  // differs from the saved one (canonically equivalent texts count as equal).
  bool isDirty() const;
  // The commands' conditions.
  bool canEdit() const;
  bool canSave() const;
  bool canDiscard() const;

  // Reads the file unless it was read already.
  void load();
  // Drops a read under way (the view went away): the tab stays loading, the next load
  // reads again.
  void cancelLoad();
  // Writes the text; `done` gets whether it was written. Refused (false at once) while a
  // save runs or for a file that may not be saved.
  void save(std::function<void(bool)> done = {});
  // Forgets the read and loads the file again.
  void revert();

 signals:
  // Any of the fields above changed.
  void changed();
  // A load replaced the text: the view shows the new text.
  void textLoaded();

 private:
  EditorTab(std::shared_ptr<file_transfer::FileProvider> provider, std::string path, bool readOnly,
            QUuid id, std::optional<QString> resumeHostId, Options options);
  QThreadPool& pool() const;
  // Works out isDirty again after the texts or the loading state changed.
  void updateDirty();

  QUuid id_;
  std::optional<QString> resumeHostId_;
  std::shared_ptr<file_transfer::FileProvider> provider_;
  std::string path_;
  QString fileName_;
  QString sourceLabel_;
  Options options_;
  std::shared_ptr<corvanthel::shell::ReplyChannel> replies_;

  bool readOnly_;
  QString text_;
  QString savedText_;
  bool isLoading_ = true;
  bool isSaving_ = false;
  std::optional<QString> status_;
  bool didFail_ = false;
  bool savedOnce_ = false;
  bool loadedOnce_ = false;
  bool dirty_ = false;
  std::shared_ptr<const TextFile> file_;  // the bytes last read or written
  // The file the path led to when last read or written: a link there must still lead to it.
  std::optional<std::string> heldIdentity_;
  std::uint64_t loadGeneration_ = 0;
  std::optional<file_transfer::CancellationToken> loadCancel_;
};

}  // namespace corvanthel::editor
