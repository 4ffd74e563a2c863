#pragma once
// The known hosts view's model: the server keys and pinned certificates the vault trusts,
// in the vault's order, and forgetting one (without a question: the next connection asks
// about that server's key again). Reads and deletes run on a worker; a failure is said in
// the view. A widget draws it; tests drive it directly.

#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vault-store/VaultDatabase.h"

namespace corvanthel::shell {
class ReplyChannel;
}

namespace corvanthel::key_manager {

// "host:port", the port without digit grouping.
std::string hostAndPort(const vault_store::KnownHostRecord& record);

class KnownHostsModel : public QObject {
  Q_OBJECT

 public:
  explicit KnownHostsModel(std::shared_ptr<vault_store::VaultDatabase> database,
                           QObject* parent = nullptr);
  ~KnownHostsModel() override;

  const std::vector<vault_store::KnownHostRecord>& hosts() const { return hosts_; }
  const std::optional<std::string>& error() const { return error_; }
  bool loaded() const { return loaded_; }

  void reload();
  void forget(const vault_store::KnownHostRecord& record);

 signals:
  void changed();

 private:
  std::shared_ptr<vault_store::VaultDatabase> database_;
  std::vector<vault_store::KnownHostRecord> hosts_;
  std::optional<std::string> error_;
  bool loaded_ = false;
  std::shared_ptr<corvanthel::shell::ReplyChannel> channel_;
};

}  // namespace corvanthel::key_manager
