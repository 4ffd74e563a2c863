#pragma once
// The export sheet's state without a window: the passphrase checks, the suggested file
// name, and the export itself - the vault read, sealed under the passphrase and written
// atomically to the chosen file on a worker. The export runs to its end even when the
// sheet goes away; its outcome then has no one to tell.

#include <QObject>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/IsoTime.h"

namespace corvanthel::vault_store {
class VaultDatabase;
}

namespace corvanthel::shell {
class ReplyChannel;
}  // namespace corvanthel::shell

namespace corvanthel::settings {

class ExportSheetModel : public QObject {
  Q_OBJECT

 public:
  static constexpr std::int64_t kMemoryKiB = 65536;
  static constexpr int kMinimumLength = 8;

  struct Options {
    std::function<base::SystemTime()> clock;  // empty: the system clock
    std::optional<std::string> device;        // the computer's name in the file's header
    std::optional<std::string> appVersion;
    std::int64_t memoryKiB = kMemoryKiB;
  };
  // The options of the running application: its device name and version.
  static Options applicationOptions();

  ExportSheetModel(std::shared_ptr<vault_store::VaultDatabase> database, Options options,
                   QObject* parent = nullptr);
  ~ExportSheetModel() override;

  // The first rule the two passphrases break, as the sheet says it; nothing when both
  // may be used. The mismatch is told before the length.
  static std::optional<QString> passphraseProblem(const QString& passphrase,
                                                  const QString& confirm);
  // "Corvanthel-" + the UTC date + ".corvanthel".
  static QString suggestedFileName(base::SystemTime now);

  // Checks the passphrases; a problem becomes the error line.
  bool check(const QString& passphrase, const QString& confirm);
  // Starts the export into `file`; ignored while one runs.
  void start(const std::filesystem::path& file, const QString& passphrase);
  // Who hears where a written export went, through `channel`: an export finishes after
  // its sheet is gone, and the user is still told where the file is.
  void setWrittenNotice(std::shared_ptr<shell::ReplyChannel> channel,
                        std::function<void(const QString& line)> notice);
  // "Vault exported to <file>": the line the notice gets.
  static QString writtenLine(const std::filesystem::path& file);

  bool working() const { return working_; }
  QString error() const { return error_; }

 signals:
  void changed();
  void exported();

 private:
  base::SystemTime now() const;
  void setState(bool working, const QString& error);

  std::shared_ptr<vault_store::VaultDatabase> database_;
  Options options_;
  std::shared_ptr<shell::ReplyChannel> replies_;
  std::shared_ptr<shell::ReplyChannel> noticeChannel_;
  std::function<void(const QString&)> notice_;
  bool working_ = false;
  QString error_;
};

}  // namespace corvanthel::settings
