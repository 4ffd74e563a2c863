/*
 * Holds the name and colour being edited for a new or existing vault and writes them to the
 * database in the background. Setters update the fields and emit changed; save() builds a record,
 * marks the model as working and hands the write to a thread pool. The outcome comes back through
 * replies_, ending in either an error text or the saved signal.
 */
#include "corvanthel/settings/VaultEditorModel.h"

#include <QChar>

#include "corvanthel/shell/BackgroundWork.h"
#include "base/Uuid.h"
#include "vault-store/VaultDatabase.h"

namespace corvanthel::settings {
namespace {

// Covers tab and Unicode space separators such as the no-break space, but not line breaks, which
// are control characters.
bool isTrimmed(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

}  // namespace

VaultEditorModel::VaultEditorModel(std::shared_ptr<vault_store::VaultDatabase> database,
                                   std::optional<vault_store::VaultRecord> existing, QObject* parent)
    : QObject(parent),
      database_(std::move(database)),
      existing_(std::move(existing)),
      replies_(std::make_shared<shell::ReplyChannel>(this)) {
  if (existing_) {
    name_ = QString::fromStdString(existing_->name);
    color_ = existing_->color;
  }
}

// Closed first because the reply callback of a running save captures this model.
VaultEditorModel::~VaultEditorModel() { replies_->close(); }

QString VaultEditorModel::trimmedName(const QString& name) {
  // Space separators are all in the basic plane, so code units suffice.
  qsizetype start = 0;
  qsizetype end = name.size();
  while (start < end && isTrimmed(name[start])) ++start;
  while (end > start && isTrimmed(name[end - 1])) --end;
  // For " Home " start is 1 and end is 5, giving "Home". A name of blanks alone ends with start
  // equal to end and gives an empty string, which canSave refuses.
  return name.mid(start, end - start);
}

void VaultEditorModel::setName(const QString& name) {
  name_ = name;
  emit changed();
}

void VaultEditorModel::setColor(vault_core::VaultColor color) {
  color_ = color;
  emit changed();
}

bool VaultEditorModel::canSave() const { return !working_ && !trimmedName(name_).isEmpty(); }

void VaultEditorModel::save() {
  if (!canSave()) {
    return;
  }
  vault_store::VaultRecord record;
  if (existing_) {
    // Starting from a full copy keeps the id and whatever else the editor doesn't change, so the
    // update reaches the same vault.
    record = *existing_;
  } else {
    record.id = base::newUuidText();
    record.sortOrder = 0;
  }
  record.name = trimmedName(name_).toStdString();
  record.color = color_;
  // Set before the work is queued, so a second save() is refused until the reply arrives.
  working_ = true;
  error_.clear();
  emit changed();
  shell::runInBackground(
      *QThreadPool::globalInstance(), replies_,
      [database = database_, record, update = existing_.has_value()] {
        auto vaults = database->repository<vault_store::VaultRecord>();
        return update ? vaults.update(record) : vaults.insert(record);
      },
      [this](base::Result<vault_store::VaultRecord, vault_store::StoreError> written) {
        working_ = false;
        if (!written) {
          error_ = tr("Couldn't save the vault: %1")
                       .arg(QString::fromStdString(written.error().message()));
          emit changed();
          return;
        }
        emit changed();
        // Sent last, once the model is no longer working, with the record that the store returned.
        emit saved(*written);
      });
}

}  // namespace corvanthel::settings
