#pragma once
// The file provider of a remote machine over SFTP: every requirement becomes requests
// of one SFTP client; folder sizes may instead ask the machine's "du" through a
// command runner. Reads and writes keep many requests in flight on one handle.

#include <deque>
#include <memory>

#include "SSHEngine/SFTPClient.h"
#include "file-transfer/FileProvider.h"

namespace filetransfer {

// Runs one command on the remote machine and answers its standard output.
using CommandRunner = std::function<ProviderResult<std::string>(const std::string& command)>;

class RemoteSFTPProvider final : public FileProvider {
 public:
  // Reads ask for this much per request (less once the server shows it serves less)
  // and keep this many requests outstanding.
  static constexpr std::uint32_t kReadRequestSize = 262144;
  static constexpr std::size_t kReadAhead = 16;
  // Writes send slices of this size, at most this many unanswered.
  static constexpr std::size_t kWriteSliceSize = 32768;
  static constexpr std::size_t kWriteWindow = 64;
  static constexpr int kWalkListings = 16;

  RemoteSFTPProvider(std::shared_ptr<sshengine::SFTPClient> sftp, std::string label,
                     std::string origin, CommandRunner exec = {});

  std::string label() const override { return label_; }
  std::string origin() const override { return origin_; }
  ProviderResult<std::string> homePath() override;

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
  std::optional<std::uint64_t> freeSpace(const std::string& path) override;
  ProviderResult<std::uint64_t> folderSize(const std::string& folder,
                                           const CancellationToken& cancel) override;

  // The entry of one listed name.
  static FileEntry entryFor(const std::string& folder, const sshengine::SFTPName& name);
  // The "du" command line for a folder, and the kilobytes its output starts with.
  static std::string diskUsageCommand(const std::string& path);
  static std::optional<std::uint64_t> diskUsageBytes(const std::string& output);

 private:
  std::shared_ptr<sshengine::SFTPClient> sftp_;
  std::string label_;
  std::string origin_;
  CommandRunner exec_;
};

}  // namespace filetransfer
