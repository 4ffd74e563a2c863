/*
 * Holds the input of the key form while a key is added or edited, and saves it in the background.
 * The constructor fills the input from the stored key or from the prefilled texts, and the setters
 * and loadFile() change it. save() gives a copy to a pool thread, where checkKeyForm() must accept
 * it before the vault is written; the reply then ends in saved() or in an error text.
 */
#include "corvanthel/key-manager/KeyFormModel.h"

#include <QThreadPool>

#include "corvanthel/key-manager/KeyTexts.h"
#include "corvanthel/shell/BackgroundWork.h"

namespace corvanthel::key_manager {

using vault_store::KeyRecord;

KeyFormModel::KeyFormModel(std::shared_ptr<vault_store::VaultDatabase> database,
                           std::optional<KeyRecord> existing, std::string prefillName,
                           std::string prefillPem, QObject* parent)
    : QObject(parent),
      database_(std::move(database)),
      channel_(std::make_shared<corvanthel::shell::ReplyChannel>(this)) {
  if (existing) {
    input_.name = existing->name;
    input_.pem = existing->privatePem;
    // A missing passphrase or certificate becomes an empty string, which checkKeyForm() reads as
    // not given.
    input_.passphrase = existing->passphrase.value_or("");
    input_.publicKey = existing->publicLine;
    input_.certificate = existing->certificate.value_or("");
  } else {
    input_.name = std::move(prefillName);
    input_.pem = std::move(prefillPem);
  }
  // Moved last, since the lines above still read from it.
  input_.existing = std::move(existing);
}

// The worker keeps its own reference to the vault; a reply after the form closed is dropped.
KeyFormModel::~KeyFormModel() { channel_->close(); }

void KeyFormModel::setName(std::string name) {
  input_.name = std::move(name);
  emit changed();
}

void KeyFormModel::setPem(std::string pem) {
  // Equal text sends no signal, so a view that writes the text back on changed() does not loop.
  if (pem == input_.pem) return;
  input_.pem = std::move(pem);
  emit changed();
}

void KeyFormModel::setPassphrase(std::string passphrase) {
  input_.passphrase = std::move(passphrase);
  emit changed();
}

void KeyFormModel::setPublicKey(std::string line) {
  input_.publicKey = std::move(line);
  emit changed();
}

void KeyFormModel::setCertificate(std::string certificate) {
  input_.certificate = std::move(certificate);
  emit changed();
}

void KeyFormModel::loadFile(const std::filesystem::path& path) {
  auto text = readKeyFile(path);
  // A refused file leaves the name and key text as they were.
  if (!text) {
    error_ = keyMessage::unreadableFile;
    emit changed();
    return;
  }
  // A typed name is kept; an empty one becomes the file's name, so "keys/id_work" gives "id_work".
  if (input_.name.empty()) input_.name = path.filename().string();
  setPem(std::move(*text));
  // setPem() is silent when the text is unchanged, yet the name may have been filled in.
  emit changed();
}

void KeyFormModel::save() {
  if (!canSave()) return;
  busy_ = true;
  error_.reset();
  emit changed();
  // Taken before the job starts, so the worker need not read the model.
  const bool isNewKey = isNew();
  corvanthel::shell::runInBackground(
      *QThreadPool::globalInstance(), channel_,
      [database = database_, input = input_, isNewKey]() -> base::Result<KeyRecord, std::string> {
        auto record = checkKeyForm(input);
        if (!record) return record;
        auto repository = database->repository<KeyRecord>();
        auto written = isNewKey ? repository.insert(*record) : repository.update(*record);
        if (!written) return base::fail(std::string(keyMessage::cannotSave));
        return *written;
      },
      [this](base::Result<KeyRecord, std::string> result) {
        busy_ = false;
        if (!result) {
          error_ = result.error();
          emit changed();
          return;
        }
        // Listeners to saved() find the model no longer busy.
        emit changed();
        emit saved(*result);
      });
}

}  // namespace corvanthel::key_manager
