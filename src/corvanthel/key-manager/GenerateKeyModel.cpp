/*
 * Collects the input for a new key pair, then makes and inserts the key on a pool thread. The
 * setters fill plain fields, generate() copies them into a job, and the job's reply sets either
 * the error or the stored record before the signals go out. The busy flag and the stored record
 * both gate generate(), so one model stores at most one key.
 */
#include "corvanthel/key-manager/GenerateKeyModel.h"

#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSysInfo>
#include <QThreadPool>

#include "corvanthel/key-manager/KeyClipboard.h"
#include "corvanthel/key-manager/KeyTexts.h"
#include "corvanthel/shell/BackgroundWork.h"
#include "base/Uuid.h"

namespace corvanthel::key_manager {

using vault_store::KeyRecord;

// An account without a passwd entry leaves the user part empty, as in "@myhost"; an empty host
// name becomes localhost.
std::string defaultKeyComment() {
  std::string user;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name) user = entry->pw_name;
  std::string host = QSysInfo::machineHostName().toStdString();
  if (host.empty()) host = "localhost";
  return user + "@" + host;
}

// An empty makeKey is replaced by the real generator, so the job can call makeKey_ without
// checking it.
GenerateKeyModel::GenerateKeyModel(std::shared_ptr<vault_store::VaultDatabase> database,
                                   std::string comment, QObject* parent, KeyMaker makeKey)
    : QObject(parent),
      database_(std::move(database)),
      comment_(std::move(comment)),
      makeKey_(makeKey ? std::move(makeKey)
                       : KeyMaker([](Kind kind, const std::string& note, const std::string& secret) {
                           return ssh_engine::SSHKeyGenerator::generate(kind, note, secret);
                         })),
      channel_(std::make_shared<corvanthel::shell::ReplyChannel>(this)) {}

// The reply lambda holds a bare this, so the channel has to be closed before the members go.
GenerateKeyModel::~GenerateKeyModel() { channel_->close(); }

void GenerateKeyModel::setKind(Kind kind) {
  kind_ = kind;
  emit changed();
}

void GenerateKeyModel::setName(std::string name) {
  name_ = std::move(name);
  emit changed();
}

void GenerateKeyModel::setComment(std::string comment) {
  comment_ = std::move(comment);
  emit changed();
}

void GenerateKeyModel::setPassphrase(std::string passphrase) {
  passphrase_ = std::move(passphrase);
  emit changed();
}

void GenerateKeyModel::generate() {
  if (!canGenerate()) return;
  busy_ = true;
  error_.reset();
  emit changed();
  // The job works on copies and its own reference to the database, so nothing in it reads the
  // model from the worker.
  corvanthel::shell::runInBackground(
      *QThreadPool::globalInstance(), channel_,
      [database = database_, kind = kind_, name = name_, comment = comment_,
       passphrase = passphrase_, makeKey = makeKey_]() -> base::Result<KeyRecord, std::string> {
        const auto key = makeKey(kind, comment, passphrase);
        if (!key) return base::fail(std::string(keyMessage::cannotGenerate));
        KeyRecord record{};
        record.id = base::newUuidText();
        record.name = name;
        // Every kind but ed25519 is recorded as P-256: a further kind needs its own case here.
        record.type = kind == Kind::ed25519 ? vault_core::KeyType::ed25519 : vault_core::KeyType::ecdsaP256;
        record.privatePem = key->privatePEM;
        record.publicLine = key->publicLine;
        if (!passphrase.empty()) record.passphrase = passphrase;
        record.passphrasePolicy =
            passphrase.empty() ? vault_core::PassphrasePolicy::none : vault_core::PassphrasePolicy::stored;
        auto written = database->repository<KeyRecord>().insert(std::move(record));
        if (!written) return base::fail(std::string(keyMessage::cannotSave));
        return *written;
      },
      [this](base::Result<KeyRecord, std::string> result) {
        busy_ = false;
        // deleteLater() only queues the deletion, so the signals below still leave a live object.
        if (sheetGone_) deleteLater();
        if (!result) {
          error_ = result.error();
          emit changed();
          return;
        }
        stored_ = *result;
        emit changed();
        emit saved(*result);
      });
}

// Reparenting takes a busy model out of the sheet's children before the sheet's base destructor
// deletes them.
void GenerateKeyModel::outliveSheet() {
  if (!busy_) return;
  sheetGone_ = true;
  setParent(QCoreApplication::instance());
}

void GenerateKeyModel::copyPublicKey() {
  if (!stored_) return;
  copyPlainText(QString::fromStdString(stored_->publicLine));
  copied_ = true;
  emit changed();
}

}  // namespace corvanthel::key_manager
