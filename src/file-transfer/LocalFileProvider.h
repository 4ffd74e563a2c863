#pragma once
// The file provider over the local disk, for a folder the user chose: unconfined (any
// absolute path of the machine) or confined to that folder. Paths are the machine's
// byte paths; a name need not be UTF-8.

#include "base/UniqueFd.h"
#include "file-transfer/FileProvider.h"

namespace corvanthel::file_transfer {

class LocalFileProvider final : public FileProvider {
 public:
  LocalFileProvider(const std::string& root, bool confined);

  // Chunks of a read are at most this long.
  static constexpr std::size_t kReadChunkSize = 262144;

  const std::string& root() const { return root_; }
  bool confined() const { return confined_; }

  std::string label() const override;
  std::string origin() const override { return "local"; }
  ProviderResult<std::string> homePath() override { return root_; }

  ProviderResult<std::vector<FileEntry>> list(const std::string& folder) override;
  ProviderStatus createDirectory(const std::string& path) override;
  ProviderStatus deleteEntry(const FileEntry& entry) override;
  ProviderStatus rename(const std::string& from, const std::string& to) override;
  ProviderStatus setPermissions(const std::string& path, std::uint16_t mode) override;
  ProviderStatus createNewFile(const std::string& path) override;
  // Whether anything is at the path's last name; a link there, dangling or not, is
  // something, since a write replaces the link and not what it points to.
  ProviderResult<bool> exists(const std::string& path) override;
  bool isSymbolicLink(const std::string& path) override;
  // The device and inode the path reaches, links followed as a write follows them: any
  // spelling of a file's folder, and every hard link of it, answers the same.
  // A dangling link answers with the link itself.
  ProviderResult<std::string> fileIdentity(const std::string& path) override;
  ProviderStatus read(const std::string& path, std::uint64_t offset, const ChunkConsumer& onChunk,
                      const CancellationToken& cancel) override;
  // Never through a link at the path's last name: see openForWrite.
  ProviderStatus write(const std::string& path, std::uint64_t offset,
                       const ChunkProducer& nextChunk, const CancellationToken& cancel) override;
  // A file with other links, or one whose owner or group a new file would not keep,
  // is not replaced (unsupported): writing it in place keeps both. Through a symbolic
  // link at the path, the file it points to is replaced.
  ProviderStatus replaceContents(const std::string& path, const ChunkProducer& nextChunk,
                                 const CancellationToken& cancel) override;
  std::optional<std::uint64_t> fileSize(const std::string& path) override;
  std::optional<std::uint64_t> freeSpace(const std::string& path) override;
  ProviderResult<std::uint64_t> folderSize(const std::string& folder,
                                           const CancellationToken& cancel) override;

  // The on-disk form of a path: every link, "." and ".." resolved as far as the path
  // exists, the missing rest appended.
  static std::string resolvedPath(const std::string& path);
  // The file at `path` opened for a write from `offset`, never through a symbolic link
  // at its last name. From 0: a new file is created exclusively (O_CREAT|O_EXCL|
  // O_NOFOLLOW); a regular file there is truncated and written in place; a link there is
  // removed first, so that the link itself is replaced and its target never touched;
  // anything else there (a folder, a device, a pipe) fails. Further on: only a regular
  // file there is continued.
  ProviderResult<base::UniqueFd> openForWrite(const std::string& path, std::uint64_t offset) const;

  // The resolved path, checked against the root when confined.
  ProviderResult<std::string> mapped(const std::string& path) const;
  // The location of the item itself: its folder resolved, its last name kept, so that
  // a link is acted on and not its target.
  ProviderResult<std::string> mappedItself(const std::string& path) const;
  // The path to hand the kernel for acting on what the path reaches: the path itself
  // where nothing needs checking (unconfined, plain absolute), the mapped path otherwise.
  ProviderResult<std::string> located(const std::string& path) const;
  // As located, for acting on the item itself: a link at the last name is not followed.
  ProviderResult<std::string> locatedItself(const std::string& path) const;

 private:
  ProviderResult<std::string> confine(std::string resolved) const;

  std::string root_;
  bool confined_;
};

}  // namespace corvanthel::file_transfer
