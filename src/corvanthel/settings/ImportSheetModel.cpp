/*
 * Takes an export file into the vault in steps: read its envelope, then with a passphrase either
 * preview a merge and apply that preview, or replace the vault at once. A step goes through
 * begin(), which sets working_ and so bars the next, then hands its inputs to a worker; the reply
 * returns through replies_ and stores a result, calls fail() or emits imported(). The file has to
 * be read before a preview or a replace, and a preview has to exist before applyMerge(). Views
 * follow changed() and read the state again.
 */
#include "corvanthel/settings/ImportSheetModel.h"

#include <sodium.h>

#include "corvanthel/shell/BackgroundWork.h"
#include "corvanthel/shell/SecretText.h"

namespace corvanthel::settings {
namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

// The file operations take the passphrase as a string: the copy is wiped once used.
template <class Call>
auto withPassphrase(const shell::SecretText& secret, Call call) {
  std::string passphrase(secret.view());
  auto result = call(passphrase);
  // Unlike a plain memset on a string about to die, this wipe is not dropped by the optimizer. The
  // result outlives the string, so a call must not return anything that points into the
  // passphrase.
  sodium_memzero(passphrase.data(), passphrase.size());
  return result;
}

// Posts the written notice from the worker, so it outlives the model that asked.
void tellWritten(const std::shared_ptr<shell::ReplyChannel>& channel,
                 const std::function<void()>& notice) {
  if (channel && notice) channel->post(notice);
}

}  // namespace

QString ImportSheetModel::text(Mode mode) {
  return mode == Mode::merge ? QStringLiteral("Merge") : QStringLiteral("Replace");
}

std::optional<ImportSheetModel::Mode> ImportSheetModel::parseMode(const QString& text) {
  if (text == QLatin1String("Merge")) return Mode::merge;
  if (text == QLatin1String("Replace")) return Mode::replace;
  return std::nullopt;
}

std::vector<ImportSheetModel::CountRow> ImportSheetModel::countRows(
    const vault_format::MergePlan& plan) {
  std::vector<CountRow> rows;
  for (const auto& line : vault_format::summary(plan)) {
    // The label is known only at run time, so tr() translates it only if the same text is in the
    // catalogue; otherwise the label is shown as it is.
    rows.push_back({tr(line.label.c_str()), line.count});
  }
  return rows;
}

QStringList ImportSheetModel::conflictLines(const vault_format::MergePlan& plan) {
  QStringList lines;
  for (const auto& conflict : plan.knownHostConflicts) {
    lines << QStringLiteral("• %1:%2").arg(qtext(conflict.local.hostname)).arg(conflict.local.port);
  }
  return lines;
}

QString ImportSheetModel::exportedLine(const vault_format::VaultEnvelope& envelope) {
  // In a text that starts as YYYY-MM-DDTHH:MM:SS the seconds end at character 19, so a fraction or
  // zone after them is cut; a shorter text stays whole.
  QString line = tr("Exported ") + qtext(envelope.exportedAt).left(19);
  if (envelope.device) {
    line += QStringLiteral(" · ") + qtext(*envelope.device);
  }
  return line;
}

QString ImportSheetModel::describe(const vault_store::VaultBackup::BackupError& error) {
  // The codec's own texts name what is wrong with the file; anything else is the
  // file system's or the database's failure.
  if (error.codecError() != nullptr) {
    return qtext(error.message());
  }
  return tr("Import failed: ") + qtext(error.message());
}

ImportSheetModel::ImportSheetModel(std::shared_ptr<vault_store::VaultDatabase> database,
                                   std::function<base::SystemTime()> clock, QObject* parent)
    : QObject(parent),
      database_(std::move(database)),
      clock_(std::move(clock)),
      replies_(std::make_shared<shell::ReplyChannel>(this)) {}

// The reply lambdas hold a bare this, so the channel is closed before the members they would write
// to go away.
ImportSheetModel::~ImportSheetModel() { replies_->close(); }

void ImportSheetModel::setWrittenNotice(std::shared_ptr<shell::ReplyChannel> channel,
                                        std::function<void()> notice) {
  noticeChannel_ = std::move(channel);
  notice_ = std::move(notice);
}

std::string ImportSheetModel::nowText() const {
  return base::isoSeconds(clock_ ? clock_() : std::chrono::system_clock::now());
}

bool ImportSheetModel::canStart(const QString& passphrase) const {
  return envelope_.has_value() && !passphrase.isEmpty() && !working_;
}

void ImportSheetModel::begin(Operation operation) {
  working_ = true;
  operation_ = operation;
  error_.clear();
  emit changed();
}

// Leaves file_, envelope_ and preview_ alone, so another try can use what is already loaded.
void ImportSheetModel::fail(const QString& error) {
  working_ = false;
  error_ = error;
  emit changed();
}

void ImportSheetModel::chooseFile(const std::filesystem::path& file) {
  if (working_) {
    return;
  }
  begin(Operation::reading);
  // A preview belongs to the file it was made from.
  preview_.reset();
  shell::runInBackground(
      *QThreadPool::globalInstance(), replies_, [file] { return vault_store::VaultBackup::readEnvelope(file); },
      [this, file](vault_store::VaultBackup::Result<vault_format::VaultEnvelope> read) {
        if (!read) {
          fail(tr("That doesn't look like a valid .corvanthel file."));
          return;
        }
        // Envelope and file are set together and only after a good read, so canStart(), which
        // looks at the envelope, speaks for the same file the import will open.
        envelope_ = std::move(*read);
        file_ = file;
        working_ = false;
        emit changed();
      });
}

void ImportSheetModel::setMode(Mode mode) {
  if (mode_ != mode && !working_) {
    mode_ = mode;
    emit changed();
  }
}

void ImportSheetModel::previewOrReplace(const QString& passphrase) {
  if (!file_ || !canStart(passphrase)) {
    return;
  }
  begin(mode_ == Mode::replace ? Operation::replacing : Operation::previewing);
  const shell::SecretText secret(passphrase);
  if (mode_ == Mode::replace) {
    // The lambda takes its own copies here, on the calling thread: choosing another notice later
    // does not reach a running import, and `now` is the time of the start, not of the write.
    shell::runInBackground(
        *QThreadPool::globalInstance(), replies_,
        [database = database_, file = *file_, secret, now = nowText(), channel = noticeChannel_,
         notice = notice_] {
          auto done = withPassphrase(secret, [&](const std::string& passphrase) {
            return vault_store::VaultBackup::importFile(file, passphrase, vault_store::VaultBackup::ImportMode::replace,
                                           *database, now);
          });
          // Told from the worker, not from the reply below, because that reply needs this model.
          if (done) tellWritten(channel, notice);
          return done;
        },
        [this](vault_store::VaultBackup::Result<std::optional<vault_format::MergePlan>> done) {
          if (!done) {
            fail(describe(done.error()));
            return;
          }
          // working_ stays true on success, so this model starts nothing more before the sheet
          // closes.
          emit imported();
        });
    return;
  }
  shell::runInBackground(
      *QThreadPool::globalInstance(), replies_,
      [database = database_, file = *file_, secret, now = nowText()] {
        return withPassphrase(secret, [&](const std::string& passphrase) {
          return vault_store::VaultBackup::previewMerge(file, passphrase, *database, now);
        });
      },
      [this](vault_store::VaultBackup::Result<vault_store::VaultBackup::MergePreview> preview) {
        if (!preview) {
          fail(describe(preview.error()));
          return;
        }
        preview_ = std::move(*preview);
        working_ = false;
        emit changed();
      });
}

void ImportSheetModel::applyMerge() {
  if (!preview_ || working_) {
    return;
  }
  begin(Operation::applying);
  // The worker gets a copy, so preview_ stays on show during the write and is still there for
  // another try if it fails. The passphrase is not needed again.
  shell::runInBackground(
      *QThreadPool::globalInstance(), replies_,
      [database = database_, preview = *preview_, channel = noticeChannel_, notice = notice_] {
        auto done = vault_store::VaultBackup::applyMerge(preview, *database);
        if (done) tellWritten(channel, notice);
        return done;
      },
      [this](vault_store::VaultBackup::Result<vault_format::MergePlan> done) {
        if (!done) {
          fail(tr("Couldn't apply the merge: ") + qtext(done.error().message()));
          return;
        }
        emit imported();
      });
}

}  // namespace corvanthel::settings
