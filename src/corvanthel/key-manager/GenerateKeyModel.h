#pragma once
// The key generation sheet's model: a new ed25519 or ECDSA P-256 key, protected by a
// passphrase when one is typed, made and stored on a worker (the form busy meanwhile),
// then shown with its public line to copy. A failure
// keeps the form with its sentence and stores nothing. A widget draws it; tests drive it.
// A sheet closed while the key is made leaves the model behind until the key is stored,
// so `saved` still comes to the presenter.

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ssh-engine/SSHKeyGenerator.h"
#include "vault-store/VaultDatabase.h"

namespace corvanthel::shell {
class ReplyChannel;
}

namespace corvanthel::key_manager {

// "user@computer": the account's name and this computer's name.
std::string defaultKeyComment();

class GenerateKeyModel : public QObject {
  Q_OBJECT

 public:
  using Kind = ssh_engine::SSHKeyGenerator::Kind;
  // Makes the key pair (SSHKeyGenerator::generate; tests hold it at a gate). Runs on a worker.
  using KeyMaker = std::function<std::optional<ssh_engine::GeneratedKey>(
      Kind kind, const std::string& comment, const std::string& passphrase)>;

  GenerateKeyModel(std::shared_ptr<vault_store::VaultDatabase> database, std::string comment,
                   QObject* parent = nullptr, KeyMaker makeKey = {});
  ~GenerateKeyModel() override;

  Kind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  const std::string& comment() const { return comment_; }
  const std::string& passphrase() const { return passphrase_; }
  const std::optional<std::string>& errorText() const { return error_; }
  bool busy() const { return busy_; }
  bool canGenerate() const { return !name_.empty() && !busy_ && !stored_; }
  // The stored key, once the vault holds it: the sheet shows its public line.
  const std::optional<vault_store::KeyRecord>& stored() const { return stored_; }
  bool copied() const { return copied_; }

  void setKind(Kind kind);
  void setName(std::string name);
  void setComment(std::string comment);
  // Empty: the key is stored without one.
  void setPassphrase(std::string passphrase);
  void generate();
  void copyPublicKey();
  // The sheet goes: while a key is being made the model stays (kept by the application
  // object, whatever else goes meanwhile) until the key is stored and announced to whoever
  // still listens, and then goes itself; otherwise it goes with the sheet.
  void outliveSheet();

 signals:
  void changed();
  void saved(const vault_store::KeyRecord& key);

 private:
  std::shared_ptr<vault_store::VaultDatabase> database_;
  Kind kind_ = Kind::ed25519;
  std::string name_;
  std::string comment_;
  std::string passphrase_;
  std::optional<std::string> error_;
  bool busy_ = false;
  std::optional<vault_store::KeyRecord> stored_;
  bool copied_ = false;
  bool sheetGone_ = false;
  KeyMaker makeKey_;
  std::shared_ptr<corvanthel::shell::ReplyChannel> channel_;
};

}  // namespace corvanthel::key_manager
