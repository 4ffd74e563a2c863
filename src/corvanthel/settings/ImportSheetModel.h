#pragma once
// The import sheet's state without a window: the chosen export file and its plain
// header, the passphrase's mode (merge or replace), the merge preview, and the three
// operations - reading the file, previewing a merge or replacing the vault, and applying
// the previewed merge - each on a worker. While one runs no other starts, and a result
// arrives only for the file and operation that asked for it.

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/IsoTime.h"
#include "vault-store/VaultBackup.h"

namespace corvanthel::shell {
class ReplyChannel;
}  // namespace corvanthel::shell

namespace corvanthel::settings {

class ImportSheetModel : public QObject {
  Q_OBJECT

 public:
  enum class Mode { merge, replace };
  static QString text(Mode mode);                        // "Merge", "Replace"
  static std::optional<Mode> parseMode(const QString&);  // exactly those two texts

  struct CountRow {
    QString title;
    std::size_t count;
  };
  // The preview's rows: Add, Update, skipped always; the other three when not zero.
  static std::vector<CountRow> countRows(const vault_format::MergePlan& plan);
  // "• host:port" for each known-host conflict's local entry.
  static QStringList conflictLines(const vault_format::MergePlan& plan);
  // "Exported " + the first 19 characters of the time, then " · " + the device.
  static QString exportedLine(const vault_format::VaultEnvelope& envelope);
  // The error line for a failed preview or replace.
  static QString describe(const vault_store::VaultBackup::BackupError& error);

  ImportSheetModel(std::shared_ptr<vault_store::VaultDatabase> database,
                   std::function<base::SystemTime()> clock = {}, QObject* parent = nullptr);
  ~ImportSheetModel() override;

  // `notice` runs on `channel`'s receiver after each replace or merge that was written,
  // whether this model still exists by then or not (a sheet closed while its import runs):
  // whoever shows the vault's contents reads them again.
  void setWrittenNotice(std::shared_ptr<shell::ReplyChannel> channel, std::function<void()> notice);

  // Reads the file's header; on failure the earlier choice stays.
  void chooseFile(const std::filesystem::path& file);
  void setMode(Mode mode);
  // Previews the merge, or replaces the vault with the file, with this passphrase.
  void previewOrReplace(const QString& passphrase);
  // Writes the shown preview (planned again inside the write).
  void applyMerge();

  // What runs while working.
  enum class Operation { none, reading, previewing, replacing, applying };
  Operation operation() const { return working_ ? operation_ : Operation::none; }
  bool working() const { return working_; }
  QString error() const { return error_; }
  Mode mode() const { return mode_; }
  const std::optional<std::filesystem::path>& file() const { return file_; }
  const std::optional<vault_format::VaultEnvelope>& envelope() const { return envelope_; }
  const std::optional<vault_store::VaultBackup::MergePreview>& preview() const { return preview_; }
  bool canStart(const QString& passphrase) const;

 signals:
  void changed();
  // A replace or a merge was written; the sheet closes after it.
  void imported();

 private:
  std::string nowText() const;
  void begin(Operation operation);
  void fail(const QString& error);

  std::shared_ptr<vault_store::VaultDatabase> database_;
  std::function<base::SystemTime()> clock_;
  std::shared_ptr<shell::ReplyChannel> replies_;
  std::shared_ptr<shell::ReplyChannel> noticeChannel_;
  std::function<void()> notice_;
  bool working_ = false;
  Operation operation_ = Operation::none;
  QString error_;
  Mode mode_ = Mode::merge;
  std::optional<std::filesystem::path> file_;
  std::optional<vault_format::VaultEnvelope> envelope_;
  std::optional<vault_store::VaultBackup::MergePreview> preview_;
};

}  // namespace corvanthel::settings
