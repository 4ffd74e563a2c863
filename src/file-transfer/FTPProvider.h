#pragma once
// The file provider of an FTP or FTPS server over one connected, logged-in client; also
// the remote session that closes it. A transfer that overlaps another one of the same
// provider (the two ends of a copy within the server) runs over a connection of its own.

#include <memory>

#include "ftp-engine/FTPClient.h"
#include "ftp-engine/FTPClientPool.h"
#include "file-transfer/FTPFolderNames.h"
#include "file-transfer/FileProvider.h"

namespace corvanthel::file_transfer {

class FTPProvider final : public FileProvider, public RemoteSession {
 public:
  // `moreClients` opens the extra connections, logged in as `client` is; without it an
  // overlapping transfer fails at once.
  FTPProvider(std::shared_ptr<ftp_engine::FTPClientProtocol> client, std::string label,
              std::string origin, ftp_engine::FTPClientFactory moreClients = {});

  std::string label() const override { return label_; }
  std::string origin() const override { return origin_; }
  ProviderResult<std::string> homePath() override;
  ProviderCapabilities capabilities() const override;

  ProviderResult<std::vector<FileEntry>> list(const std::string& folder) override;
  ProviderStatus createDirectory(const std::string& path) override;
  ProviderStatus deleteEntry(const FileEntry& entry) override;
  ProviderStatus rename(const std::string& from, const std::string& to) override;
  ProviderStatus setPermissions(const std::string& path, std::uint16_t mode) override;
  ProviderResult<bool> exists(const std::string& path) override;
  ProviderStatus read(const std::string& path, std::uint64_t offset, const ChunkConsumer& onChunk,
                      const CancellationToken& cancel) override;
  ProviderStatus write(const std::string& path, std::uint64_t offset,
                       const ChunkProducer& nextChunk, const CancellationToken& cancel) override;
  std::optional<std::uint64_t> fileSize(const std::string& path) override;
  // Announces the download to the client, which then prepares it while the download
  // before it drains and starts it once that one has completed.
  std::unique_ptr<Lookahead> lookaheadRead(const std::string& path, std::uint64_t offset) override;
  // Sends the SIZE that exists() asks first when the client is idle; its reply is read
  // with the next command's.
  std::unique_ptr<Lookahead> lookaheadExists(const std::string& path) override;

  void disconnect() override;

 private:
  // Whether the parent folder's listing names the item: from the listing kept when it was
  // fetched after `askedAt`, else from a new one.
  bool listedInParent(const std::string& path, FTPFolderNames::Clock::time_point askedAt);

  std::shared_ptr<ftp_engine::FTPClientProtocol> client_;
  ftp_engine::FTPClientPool transfers_;
  FTPFolderNames folderNames_;
  std::string label_;
  std::string origin_;
};

}  // namespace corvanthel::file_transfer
