#pragma once
// Which credentials a connection offers the server: exactly the one method its SSHAuth
// names, once, with a progress line for the log.

#include <functional>
#include <optional>
#include <string>

#include "ssh-engine/ConnectionRecords.h"

namespace corvanthel::ssh_engine {

using LogCallback = std::function<void(const std::string& line)>;

// The user-authentication methods a server accepts, as a bit set.
enum AuthMethodBits : unsigned { kMethodPassword = 1, kMethodPublicKey = 2, kMethodHostBased = 4 };

// "password, publickey, hostbased" in that order, or "none".
std::string offeredMethodsText(unsigned methods);

enum class AuthOffer { password, privateKey, certificate };

class AuthDelegate {
 public:
  AuthDelegate(std::string username, const SSHAuth& auth, LogCallback log);

  // The next attempt for a server that accepts `methods`; nothing ends the login.
  std::optional<AuthOffer> nextOffer(unsigned methods);

 private:
  void say(const std::string& line) const;

  std::string username_;
  const SSHAuth& auth_;
  LogCallback log_;
  bool offered_ = false;
};

}  // namespace corvanthel::ssh_engine
