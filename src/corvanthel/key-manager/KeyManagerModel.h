#pragma once
// The key manager's model: every stored key with the hosts that log in with it, the keys
// of the user's key folder that the vault does not hold yet, and the requests for the key
// sheets and for deleting a key. Reads and writes run on a worker; after each write the
// list is read again and `listChanged` tells the window to read its own lists again. A
// key that identities use is deleted only after the user confirms the question that names
// them; when who uses it cannot be read, nothing is deleted. A widget draws it; tests
// drive it directly.

#include <QObject>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ssh-engine/SSHKeyDiscovery.h"
#include "vault-store/VaultDatabase.h"

namespace corvanthel::shell {
class ReplyChannel;
}

namespace corvanthel::key_manager {

struct KeyRow {
  vault_store::KeyRecord key;
  std::vector<std::string> hostLabels;  // the hosts whose login uses the key
};

// What a key form opens on: a stored key, or a new one started from a label and key text.
struct KeyFormRequest {
  std::optional<vault_store::KeyRecord> existing;
  std::string name;
  std::string pem;
};

// "Used by a, b" or "Not used by any host".
std::string usedByText(const std::vector<std::string>& hostLabels);

class KeyManagerModel : public QObject {
  Q_OBJECT

 public:
  // `keyFolder` is the folder whose keys are offered for import (the user's ~/.ssh).
  KeyManagerModel(std::shared_ptr<vault_store::VaultDatabase> database,
                  std::filesystem::path keyFolder, QObject* parent = nullptr);
  ~KeyManagerModel() override;

  static std::filesystem::path userKeyFolder();

  const std::shared_ptr<vault_store::VaultDatabase>& database() const { return database_; }
  const std::vector<KeyRow>& rows() const { return rows_; }
  // Keys of the key folder whose public line no stored key has.
  const std::vector<ssh_engine::DiscoveredKey>& folderKeys() const { return folderKeys_; }
  const std::filesystem::path& keyFolder() const { return keyFolder_; }
  const std::optional<std::string>& error() const { return error_; }
  // The key the delete question is about, and the question's message.
  const std::optional<vault_store::KeyRecord>& pendingDelete() const { return pendingDelete_; }
  const std::string& deleteImpact() const { return deleteImpact_; }
  bool loaded() const { return loaded_; }

  void reload();
  void newKey();
  void editKey(const vault_store::KeyRecord& key);
  // Opens the form on the file's text and name; says so when it is not a text file.
  void importFile(const std::filesystem::path& path);
  void generateKey();

  // Deletes a key no identity uses at once; otherwise asks (deleteQuestionAsked).
  void requestDelete(const vault_store::KeyRecord& key);
  void confirmDelete();
  void cancelDelete();

 signals:
  void changed();
  // After every read of the list: the window reads its own lists again.
  void listChanged();
  void formRequested(const corvanthel::key_manager::KeyFormRequest& request);
  void generateRequested();
  void deleteQuestionAsked();

 private:
  void deleteKey(const vault_store::KeyRecord& key);

  std::shared_ptr<vault_store::VaultDatabase> database_;
  std::filesystem::path keyFolder_;
  std::vector<KeyRow> rows_;
  std::vector<ssh_engine::DiscoveredKey> folderKeys_;
  std::optional<std::string> error_;
  std::optional<vault_store::KeyRecord> pendingDelete_;
  std::string deleteImpact_;
  bool loaded_ = false;
  std::shared_ptr<corvanthel::shell::ReplyChannel> channel_;
};

}  // namespace corvanthel::key_manager
