#pragma once
// The file provider of a remote machine over SFTP: every requirement becomes requests
// of one SFTP client; folder sizes may instead ask the machine's "du" through a
// command runner. Reads and writes keep many requests in flight on one handle.

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "ssh-engine/SFTPClient.h"
#include "file-transfer/FileProvider.h"
#include "file-transfer/SFTPLookahead.h"

namespace corvanthel::file_transfer {

// Runs one command on the remote machine and answers its standard output.
using CommandRunner = std::function<ProviderResult<std::string>(const std::string& command)>;

class RemoteSFTPProvider final : public FileProvider {
 public:
  // Reads ask for this much per request (less when the server tells it serves less, or
  // shows it) and keep this many requests outstanding.
  static constexpr std::uint32_t kReadRequestSize = 262144;
  // A path whose round trip holds more than that many requests' bytes (the window the
  // channel grants it, which follows the path) gets as many more as it holds, up to
  // kMostReadAhead.
  static constexpr std::size_t kReadAhead = 16;
  static constexpr std::size_t kMostReadAhead = 64;
  static constexpr std::size_t kFirstReadAhead = 2;
  // Writes send slices of this size to a server that does not tell its limits, larger
  // ones (up to the largest) to one that does; the unanswered slices hold at most the
  // bytes of this many small ones.
  static constexpr std::size_t kWriteSliceSize = 32768;
  static constexpr std::size_t kLargestWriteSlice = 262144;
  static constexpr std::size_t kWriteWindow = 64;
  static constexpr int kWalkListings = 16;

  RemoteSFTPProvider(std::shared_ptr<ssh_engine::SFTPClient> sftp, std::string label,
                     std::string origin, CommandRunner exec = {});

  std::string label() const override { return label_; }
  std::string origin() const override { return origin_; }
  ProviderResult<std::string> homePath() override;

  ProviderResult<std::vector<FileEntry>> list(const std::string& folder) override;
  ProviderStatus createDirectory(const std::string& path) override;
  ProviderStatus deleteEntry(const FileEntry& entry) override;
  ProviderStatus rename(const std::string& from, const std::string& to) override;
  ProviderStatus setPermissions(const std::string& path, std::uint16_t mode) override;
  ProviderStatus createNewFile(const std::string& path) override;
  ProviderResult<bool> exists(const std::string& path) override;
  // The server's real path of it (REALPATH): links of its folders and of the file itself
  // followed, "." and ".." folded. SFTP shows no inode numbers, so hard links stay apart.
  ProviderResult<std::string> fileIdentity(const std::string& path) override;
  ProviderStatus read(const std::string& path, std::uint64_t offset, const ChunkConsumer& onChunk,
                      const CancellationToken& cancel) override;
  ProviderStatus write(const std::string& path, std::uint64_t offset,
                       const ChunkProducer& nextChunk, const CancellationToken& cancel) override;
  // Needs the server's "posix-rename@openssh.com"; without it, or where no new file may
  // be made beside the old one, unsupported. The new file's owner is the login's.
  ProviderStatus replaceContents(const std::string& path, const ChunkProducer& nextChunk,
                                 const CancellationToken& cancel) override;
  // OPEN and the first READs ahead (once the request sizes are known; OPEN alone
  // before), STAT ahead, and an exclusive OPEN of a new file for writing.
  std::unique_ptr<Lookahead> lookaheadRead(const std::string& path, std::uint64_t offset) override;
  std::unique_ptr<Lookahead> lookaheadExists(const std::string& path) override;
  std::unique_ptr<Lookahead> lookaheadCreate(const std::string& path) override;
  // The file is opened truncated, and every WRITE and the CLOSE must be answered with
  // success.
  bool writeProvesSize() const override { return true; }
  std::optional<std::uint64_t> fileSize(const std::string& path) override;
  std::optional<std::uint64_t> freeSpace(const std::string& path) override;
  ProviderResult<std::uint64_t> folderSize(const std::string& folder,
                                           const CancellationToken& cancel) override;

  // The entry of one listed name.
  static FileEntry entryFor(const std::string& folder, const ssh_engine::SFTPName& name);
  // The "du" command line for a folder, and the kilobytes its output starts with.
  static std::string diskUsageCommand(const std::string& path);
  static std::optional<std::uint64_t> diskUsageBytes(const std::string& output);

  // Handles opened ahead that nobody took up and that are not closed yet.
  std::size_t handlesOpenedAhead() const { return ahead_.openHandles(); }

 private:
  struct RequestSizes {
    std::uint32_t read = kReadRequestSize;
    std::size_t writeSlice = kWriteSliceSize;
  };
  // Asks the server once, on first use.
  RequestSizes requestSizes();
  // How many READs of that size may be outstanding now.
  std::size_t readAheadLimit(std::uint32_t requestSize) const;
  // Work ahead for `path` is of no use once the path changes.
  void changing(const std::string& path);
  // Writes what `nextChunk` hands over into an open handle from `offset`, then closes it.
  ProviderStatus writeThrough(const ssh_engine::SFTPClient::Handle& handle, std::uint64_t offset,
                              const ChunkProducer& nextChunk, const CancellationToken& cancel);

  std::shared_ptr<ssh_engine::SFTPClient> sftp_;
  std::once_flag sizesAsked_;
  RequestSizes sizes_;
  std::atomic<bool> sizesKnown_ = false;
  std::string label_;
  std::string origin_;
  CommandRunner exec_;
  SFTPLookaheads ahead_;
};

}  // namespace corvanthel::file_transfer
