#pragma once
// One provider of each kind on its real test server (the local disk, sshd's
// internal-sftp, vsftpd, pure-ftpd, s3rver), each with a fresh folder of its own.

#include <functional>
#include <memory>
#include <string>

#include "file-transfer/FileProvider.h"

namespace corvanthel::file_transfer::testing {

struct PeerProvider {
  // "local", "sftp", "vsftpd", "pureftpd", "s3rver", or "s3test" (the signature-checking
  // S3 server of the tree, which also keeps unfinished multipart uploads)
  std::string kind;
  std::shared_ptr<FileProvider> provider;
  std::string base;                      // a fresh, empty folder in the provider's paths
  std::function<void()> dropConnection;  // makes every later request fail as a lost connection
  std::shared_ptr<void> keepAlive;       // sessions and temporary folders behind the provider
  bool namesMayBeAnyBytes() const { return kind == "local" || kind == "sftp"; }
};

// Every kind the suites run against.
std::vector<std::string> providerKinds();
// Connects the kind's provider; `tag` makes the folder's name unique.
PeerProvider connectPeer(const std::string& kind, const std::string& tag);

}  // namespace corvanthel::file_transfer::testing
