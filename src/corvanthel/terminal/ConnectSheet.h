#pragma once
// The sheet that asks for a user name and password just before an SSH connection to a
// saved host for which the vault holds no usable login. It keeps nothing: "Connect"
// hands both texts, exactly as typed, to its callback and closes.

#include <QDialog>
#include <functional>
#include <string>

#include "vault-store/VaultRecords.h"

class QLineEdit;
class QPushButton;

namespace corvanthel::shell {
class RevealableSecureField;
class ThemeManager;
}  // namespace corvanthel::shell

namespace corvanthel::terminal {

class ConnectSheet : public QDialog {
  Q_OBJECT

 public:
  using OnConnect = std::function<void(const std::string& username, const std::string& password)>;

  ConnectSheet(const vault_store::HostRecord& host, OnConnect onConnect,
               corvanthel::shell::ThemeManager& theme, QWidget* parent = nullptr);

  QLineEdit* usernameField() const { return username_; }
  corvanthel::shell::RevealableSecureField* passwordField() const { return password_; }
  QPushButton* connectButton() const { return connect_; }
  QPushButton* cancelButton() const { return cancel_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void submit();

  OnConnect onConnect_;
  QLineEdit* username_ = nullptr;
  corvanthel::shell::RevealableSecureField* password_ = nullptr;
  QPushButton* connect_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QColor outline_;
};

}  // namespace corvanthel::terminal
