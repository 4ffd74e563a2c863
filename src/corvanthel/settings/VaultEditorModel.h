#pragma once
// The vault editor's state without a window: a new vault or an existing one, its name
// and colour tag, and the save - an insert or an update on a worker. While it runs no
// second save starts (one press, one vault); a failed write stays on the sheet.

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "vault-store/VaultRecords.h"

namespace corvanthel::vault_store {
class VaultDatabase;
}

namespace corvanthel::shell {
class ReplyChannel;
}  // namespace corvanthel::shell

namespace corvanthel::settings {

class VaultEditorModel : public QObject {
  Q_OBJECT

 public:
  VaultEditorModel(std::shared_ptr<vault_store::VaultDatabase> database,
                   std::optional<vault_store::VaultRecord> existing, QObject* parent = nullptr);
  ~VaultEditorModel() override;

  // Leading and trailing space separators and tabs removed; line breaks stay.
  static QString trimmedName(const QString& name);

  bool isNew() const { return !existing_.has_value(); }
  const QString& name() const { return name_; }
  void setName(const QString& name);
  vault_core::VaultColor color() const { return color_; }
  void setColor(vault_core::VaultColor color);
  bool canSave() const;
  bool working() const { return working_; }
  QString error() const { return error_; }

  void save();

 signals:
  void changed();
  // The vault was written: the record as stored.
  void saved(const vault_store::VaultRecord& record);

 private:
  std::shared_ptr<vault_store::VaultDatabase> database_;
  std::optional<vault_store::VaultRecord> existing_;
  std::shared_ptr<shell::ReplyChannel> replies_;
  QString name_;
  vault_core::VaultColor color_ = vault_core::VaultColor::purple;
  bool working_ = false;
  QString error_;
};

}  // namespace corvanthel::settings
