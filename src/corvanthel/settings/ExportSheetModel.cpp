/*
 * Runs one vault export at a time and reports its progress through signals. A caller passes both
 * passphrases to check first, then calls start, which copies what the job needs and hands it to
 * the global thread pool. The job's result comes back through replies_ as an optional failure
 * text, and it becomes either an error line or the exported signal. Changes to working_ and error_
 * go through setState, so listeners hear changed after both hold their new values.
 */
#include "corvanthel/settings/ExportSheetModel.h"

#include <QCoreApplication>
#include <QFile>

#include "corvanthel/shell/BackgroundWork.h"
#include "corvanthel/shell/PasswordStrength.h"
#include "corvanthel/shell/SecretText.h"
#include "vault-store/VaultBackup.h"

namespace corvanthel::settings {

ExportSheetModel::Options ExportSheetModel::applicationOptions() {
  Options options;
  options.device = vault_store::VaultBackup::deviceName();
  const QString version = QCoreApplication::applicationVersion();
  // An application without a version leaves appVersion unset instead of storing an empty string.
  if (!version.isEmpty()) {
    options.appVersion = version.toStdString();
  }
  return options;
}

ExportSheetModel::ExportSheetModel(std::shared_ptr<vault_store::VaultDatabase> database,
                                   Options options, QObject* parent)
    : QObject(parent),
      database_(std::move(database)),
      options_(std::move(options)),
      replies_(std::make_shared<shell::ReplyChannel>(this)) {}

// The completion handler in start captures a bare `this`, so the channel has to be closed before
// the object goes away.
ExportSheetModel::~ExportSheetModel() { replies_->close(); }

base::SystemTime ExportSheetModel::now() const {
  return options_.clock ? options_.clock() : std::chrono::system_clock::now();
}

std::optional<QString> ExportSheetModel::passphraseProblem(const QString& passphrase,
                                                           const QString& confirm) {
  // Two empty passphrases match and so get the length message; a matching pair of 7 characters
  // fails and one of 8 passes.
  if (!shell::sameText(passphrase, confirm)) {
    return tr("Passphrases don't match.");
  }
  if (shell::characterCount(passphrase) < kMinimumLength) {
    return tr("Use at least 8 characters.");
  }
  return std::nullopt;
}

QString ExportSheetModel::suggestedFileName(base::SystemTime now) {
  return QStringLiteral("Corvanthel-%1.corvanthel").arg(QString::fromStdString(base::utcDay(now)));
}

bool ExportSheetModel::check(const QString& passphrase, const QString& confirm) {
  if (auto problem = passphraseProblem(passphrase, confirm)) {
    // Passing working_ back unchanged lets a problem be shown without altering whether an export
    // counts as running.
    setState(working_, *problem);
    return false;
  }
  return true;
}

// Refuses only an empty passphrase; length and match are not tested again, so the caller must have
// had true from check.
void ExportSheetModel::start(const std::filesystem::path& file, const QString& passphrase) {
  if (working_ || passphrase.isEmpty()) {
    return;
  }
  setState(true, QString());
  // The worker holds the database and the passphrase itself, so it finishes after a
  // close of the sheet (or a lock) all the same.
  shell::runInBackground(
      *QThreadPool::globalInstance(), replies_,
      [database = database_, file, secret = shell::SecretText(passphrase),
       exportedAt = base::isoSeconds(now()), options = options_, channel = noticeChannel_,
       notice = notice_]() -> std::optional<QString> {
        auto done = vault_store::VaultBackup::exportTo(*database, file, secret.view(), exportedAt,
                                          options.device, options.appVersion, options.memoryKiB);
        if (!done) {
          return QString::fromStdString(done.error().message());
        }
        // Posted from the worker with copies taken at start, so it needs nothing from this object,
        // and a later setWrittenNotice does not affect an export already under way.
        if (channel && notice) channel->post([notice, line = writtenLine(file)] { notice(line); });
        return std::nullopt;
      },
      [this](std::optional<QString> failure) {
        if (failure) {
          setState(false, tr("Export failed: ") + *failure);
          return;
        }
        // Success leaves working_ true, so this model accepts no further start; a failure clears
        // it and allows another try.
        emit exported();
      });
}

void ExportSheetModel::setWrittenNotice(std::shared_ptr<shell::ReplyChannel> channel,
                                        std::function<void(const QString& line)> notice) {
  noticeChannel_ = std::move(channel);
  notice_ = std::move(notice);
}

QString ExportSheetModel::writtenLine(const std::filesystem::path& file) {
  return tr("Vault exported to %1").arg(QFile::decodeName(file.c_str()));
}

void ExportSheetModel::setState(bool working, const QString& error) {
  working_ = working;
  error_ = error;
  emit changed();
}

}  // namespace corvanthel::settings
