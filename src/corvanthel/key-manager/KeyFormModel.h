#pragma once
// The key form's model: one key entered or edited (label, private key text, passphrase,
// public line, certificate), checked and stored on a worker while the form shows it is
// busy, and handed to the presenter once the vault holds it. A refusal or a failed write
// keeps the form open with its sentence; nothing is stored then. A widget draws it and
// forwards input; tests drive it directly.

#include <QObject>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "corvanthel/key-manager/KeyFormCheck.h"
#include "vault-store/VaultDatabase.h"

namespace corvanthel::shell {
class ReplyChannel;
}

namespace corvanthel::key_manager {

class KeyFormModel : public QObject {
  Q_OBJECT

 public:
  // With `existing` the form edits that key and the prefills are ignored.
  KeyFormModel(std::shared_ptr<vault_store::VaultDatabase> database,
               std::optional<vault_store::KeyRecord> existing, std::string prefillName,
               std::string prefillPem, QObject* parent = nullptr);
  ~KeyFormModel() override;

  bool isNew() const { return !input_.existing.has_value(); }
  std::string title() const { return isNew() ? "New key" : "Edit key"; }
  const KeyFormInput& input() const { return input_; }
  const std::optional<std::string>& errorText() const { return error_; }
  // A check and write run now; the form takes no second save meanwhile.
  bool busy() const { return busy_; }
  bool canSave() const { return !input_.name.empty() && !input_.pem.empty() && !busy_; }

  void setName(std::string name);
  // The public line is left as it stands: a line the user kept is stored as given.
  void setPem(std::string pem);
  void setPassphrase(std::string passphrase);
  void setPublicKey(std::string line);
  void setCertificate(std::string certificate);
  // Reads the file's text into the private key (and its name into an empty label), or
  // says that it could not. Reads from disk on the calling thread: key files are small.
  void loadFile(const std::filesystem::path& path);

  void save();

 signals:
  void changed();
  // The vault holds the key now; the form closes.
  void saved(const vault_store::KeyRecord& key);

 private:
  std::shared_ptr<vault_store::VaultDatabase> database_;
  KeyFormInput input_;
  std::optional<std::string> error_;
  bool busy_ = false;
  std::shared_ptr<corvanthel::shell::ReplyChannel> channel_;
};

}  // namespace corvanthel::key_manager
