#pragma once
// Which process holds the vault folder. The first start of the application takes the
// folder's lock for its whole run and serves the socket beside it; a later start over the
// same folder asks that process to bring its window forward and ends before anything of
// the vault is opened. So two processes never hold one vault, and one user, who has one
// support folder, runs one instance.

#include <QString>
#include <chrono>
#include <filesystem>
#include <memory>

#include "platform/InstanceChannel.h"
#include "platform/InstanceLock.h"

namespace corvanthel::shell {

struct InstanceClaim {
  enum class Kind {
    holder,      // this process holds the folder: it runs
    handedOver,  // the running process brought its window forward: this one ends, status 0
    refused,     // the folder cannot be locked, or its holder did not answer: end, saying `problem`
  };
  Kind kind = Kind::refused;
  std::unique_ptr<platform::InstanceLock> lock;      // holder: kept for the whole run
  std::unique_ptr<platform::InstanceServer> server;  // holder: null when it could not serve
  QString problem;
};

// How long a later start waits for the holder's answer.
inline constexpr std::chrono::seconds kHandOverLimit{5};

// Makes the folder (0700) if it is missing, then claims it or hands over to its holder.
InstanceClaim claimSupportFolder(const std::filesystem::path& supportDirectory);

// The socket of the folder's holder: beside the vault, or, where that path is too long
// for a local socket, in the user's runtime folder under a name drawn from the folder's.
QString instanceSocketPath(const std::filesystem::path& supportDirectory);

}  // namespace corvanthel::shell
