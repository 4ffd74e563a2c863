/*
 * Holds the list of trusted host keys and the last failure, both filled from vault calls handed to
 * the global thread pool. reload replaces the list and emits changed; forget deletes one record
 * and then goes through reload, so the list comes from the vault and is not edited in place.
 */
#include "corvanthel/key-manager/KnownHostsModel.h"

#include <QThreadPool>

#include "corvanthel/shell/BackgroundWork.h"

namespace corvanthel::key_manager {

using vault_store::KnownHostRecord;

std::string hostAndPort(const KnownHostRecord& record) {
  return record.hostname + ":" + std::to_string(record.port);
}

KnownHostsModel::KnownHostsModel(std::shared_ptr<vault_store::VaultDatabase> database,
                                 QObject* parent)
    : QObject(parent),
      database_(std::move(database)),
      channel_(std::make_shared<corvanthel::shell::ReplyChannel>(this)) {}

// The reply lambdas hold a bare `this`, so the channel is closed before the members go.
KnownHostsModel::~KnownHostsModel() { channel_->close(); }

void KnownHostsModel::reload() {
  corvanthel::shell::runInBackground(
      *QThreadPool::globalInstance(), channel_,
      [database = database_] {
        auto rows = database->knownHosts().all();
        return rows ? std::optional(std::move(*rows)) : std::nullopt;
      },
      [this](std::optional<std::vector<KnownHostRecord>> rows) {
        if (rows) {
          hosts_ = std::move(*rows);
          // Clears a read failure only. The message of a failed forget has to survive the reload
          // that forget starts, so the read message below must keep this opening.
          if (error_ && error_->starts_with("Couldn't read")) error_.reset();
        } else {
          hosts_.clear();
          error_ = "Couldn't read the trusted host keys from the vault.";
        }
        loaded_ = true;
        emit changed();
      });
}

void KnownHostsModel::forget(const KnownHostRecord& record) {
  corvanthel::shell::runInBackground(
      *QThreadPool::globalInstance(), channel_,
      [database = database_, id = record.id] {
        return static_cast<bool>(database->knownHosts().remove(id));
      },
      [this, name = hostAndPort(record)](bool removed) {
        error_.reset();
        if (!removed) error_ = "Couldn't forget the key of " + name + ".";
        // Runs after a failure too, and its reply emits the changed signal that brings the message
        // on screen.
        reload();
      });
}

}  // namespace corvanthel::key_manager
