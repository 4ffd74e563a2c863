#include "corvanthel/key-manager/KeyManagerModel.h"

#include <QDir>
#include <QThreadPool>
#include <set>

#include "corvanthel/key-manager/KeyFormCheck.h"
#include "corvanthel/key-manager/KeyTexts.h"
#include "corvanthel/shell/BackgroundWork.h"
#include "ssh-engine/SSHPrivateKeyImporter.h"

namespace corvanthel::key_manager {

using vault_store::HostRecord;
using vault_store::IdentityRecord;
using vault_store::KeyRecord;

namespace {

template <class T>
using Rows = base::Result<std::vector<T>, vault_store::StoreError>;

// "type base64" of a public line, without its comment.
std::string typeAndBlob(const std::string& line) {
  const auto first = line.find(' ');
  if (first == std::string::npos) return line;
  return line.substr(0, line.find(' ', first + 1));
}

struct Listing {
  std::optional<std::vector<KeyRow>> rows;
  std::vector<ssh_engine::DiscoveredKey> folderKeys;
};

// Who uses one key: the identities that name it and the hosts that log in with those.
struct Users {
  std::vector<std::string> identityLabels;
  std::vector<std::string> hostLabels;
};

Users usersOf(const std::string& keyId, const std::vector<IdentityRecord>& identities,
              const std::vector<HostRecord>& hosts) {
  Users users;
  std::set<std::string> identityIds;
  for (const auto& identity : identities) {
    if (identity.keyId && *identity.keyId == keyId) {
      users.identityLabels.push_back(identity.label);
      identityIds.insert(identity.id);
    }
  }
  for (const auto& host : hosts) {
    if (host.identityId && identityIds.contains(*host.identityId))
      users.hostLabels.push_back(host.label);
  }
  return users;
}

Listing readListing(const vault_store::VaultDatabase& database,
                    const std::filesystem::path& folder) {
  Listing listing;
  auto keys = vault_store::readAll<KeyRecord>(database);
  if (keys) {
    // The hosts column is a help, not the list: a failed read leaves it empty.
    auto identities = vault_store::readAll<IdentityRecord>(database).value_or({});
    auto hosts = vault_store::readAll<HostRecord>(database).value_or({});
    listing.rows.emplace();
    for (auto& key : *keys) {
      auto users = usersOf(key.id, identities, hosts);
      listing.rows->push_back({std::move(key), std::move(users.hostLabels)});
    }
  }
  std::set<std::string> stored;
  if (listing.rows)
    for (const auto& row : *listing.rows) stored.insert(typeAndBlob(row.key.publicLine));
  for (auto& found : ssh_engine::SSHKeyDiscovery::scan(folder)) {
    // An encrypted key's public line is in the file's clear part too.
    std::string line = found.publicLine.value_or("");
    if (line.empty()) {
      if (auto text = readKeyFile(found.url)) {
        if (auto info = ssh_engine::SSHPrivateKeyImporter::info(*text))
          line = info->openSSHPublicKey;
      }
    }
    if (!line.empty() && stored.contains(typeAndBlob(line))) continue;
    listing.folderKeys.push_back(std::move(found));
  }
  return listing;
}

}  // namespace

std::string usedByText(const std::vector<std::string>& hostLabels) {
  if (hostLabels.empty()) return "Not used by any host";
  std::string text = "Used by ";
  for (std::size_t i = 0; i < hostLabels.size(); ++i) text += (i ? ", " : "") + hostLabels[i];
  return text;
}

KeyManagerModel::KeyManagerModel(std::shared_ptr<vault_store::VaultDatabase> database,
                                 std::filesystem::path keyFolder, QObject* parent)
    : QObject(parent),
      database_(std::move(database)),
      keyFolder_(std::move(keyFolder)),
      channel_(std::make_shared<corvanthel::shell::ReplyChannel>(this)) {}

KeyManagerModel::~KeyManagerModel() { channel_->close(); }

std::filesystem::path KeyManagerModel::userKeyFolder() {
  return std::filesystem::path(QDir::homePath().toStdString()) / ".ssh";
}

void KeyManagerModel::reload() {
  corvanthel::shell::runInBackground(
      *QThreadPool::globalInstance(), channel_,
      [database = database_, folder = keyFolder_] { return readListing(*database, folder); },
      [this](Listing listing) {
        static const std::string readFailed = "Couldn't read the keys from the vault.";
        if (listing.rows) {
          rows_ = std::move(*listing.rows);
          // A read that works again takes back what the failed one said.
          if (error_ == readFailed) error_.reset();
        } else {
          rows_.clear();
          error_ = readFailed;
        }
        folderKeys_ = std::move(listing.folderKeys);
        loaded_ = true;
        emit changed();
        emit listChanged();
      });
}

void KeyManagerModel::newKey() { emit formRequested({std::nullopt, {}, {}}); }

void KeyManagerModel::editKey(const KeyRecord& key) { emit formRequested({key, {}, {}}); }

void KeyManagerModel::importFile(const std::filesystem::path& path) {
  auto text = readKeyFile(path);
  if (!text) {
    error_ = keyMessage::unreadableFile;
    emit changed();
    return;
  }
  error_.reset();
  emit changed();
  emit formRequested({std::nullopt, path.filename().string(), std::move(*text)});
}

void KeyManagerModel::generateKey() { emit generateRequested(); }

void KeyManagerModel::requestDelete(const KeyRecord& key) {
  error_.reset();
  emit changed();
  corvanthel::shell::runInBackground(
      *QThreadPool::globalInstance(), channel_,
      [database = database_, id = key.id]() -> std::optional<Users> {
        auto identities = vault_store::readAll<IdentityRecord>(*database);
        auto hosts = vault_store::readAll<HostRecord>(*database);
        if (!identities || !hosts) return std::nullopt;
        return usersOf(id, *identities, *hosts);
      },
      [this, key](std::optional<Users> users) {
        if (!users) {
          // Not knowing who uses the key is no reason to delete it unasked.
          error_ = "Couldn't check which logins use \u201C" + key.name +
                   "\u201D, so it was not deleted.";
          emit changed();
          return;
        }
        if (users->identityLabels.empty()) {
          deleteKey(key);
          return;
        }
        deleteImpact_ = deleteImpactText(key.name, users->identityLabels, users->hostLabels.size());
        pendingDelete_ = key;
        emit changed();
        emit deleteQuestionAsked();
      });
}

void KeyManagerModel::confirmDelete() {
  if (!pendingDelete_) return;
  const KeyRecord key = *pendingDelete_;
  pendingDelete_.reset();
  deleteKey(key);
}

void KeyManagerModel::cancelDelete() {
  pendingDelete_.reset();
  emit changed();
}

void KeyManagerModel::deleteKey(const KeyRecord& key) {
  pendingDelete_.reset();
  corvanthel::shell::runInBackground(
      *QThreadPool::globalInstance(), channel_,
      [database = database_, id = key.id] {
        return static_cast<bool>(database->repository<KeyRecord>().remove(id));
      },
      [this, name = key.name](bool removed) {
        error_.reset();
        if (!removed) error_ = "Couldn't delete \u201C" + name + "\u201D.";
        reload();
      });
}

}  // namespace corvanthel::key_manager
