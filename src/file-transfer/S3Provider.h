#pragma once
// The file provider of an S3 object store over one S3 client; also the remote session
// that shuts the client down. "/" lists the buckets; "/bucket/key..." names objects.
// For the transfer queue it sends the GET of a source and the HEAD of a target ahead.

#include <memory>

#include "file-transfer/FileProvider.h"
#include "file-transfer/S3Lookahead.h"
#include "s3-engine/S3ClientProtocol.h"

namespace corvanthel::file_transfer {

class S3Provider final : public FileProvider, public RemoteSession {
 public:
  S3Provider(std::shared_ptr<s3_engine::S3ClientProtocol> client, std::string label,
             std::string origin);

  std::string label() const override { return label_; }
  std::string origin() const override { return origin_; }
  ProviderResult<std::string> homePath() override { return client_->rootPath(); }
  ProviderCapabilities capabilities() const override;
  ProviderCapabilities capabilitiesAt(const std::string& path) const override;

  ProviderResult<std::vector<FileEntry>> list(const std::string& folder) override;
  ProviderStatus createDirectory(const std::string& path) override;
  ProviderStatus deleteEntry(const FileEntry& entry) override;
  ProviderStatus rename(const std::string& from, const std::string& to) override;
  ProviderStatus setPermissions(const std::string& path, std::uint16_t mode) override;
  ProviderResult<bool> exists(const std::string& path) override;
  ProviderStatus read(const std::string& path, std::uint64_t offset, const ChunkConsumer& onChunk,
                      const CancellationToken& cancel) override;
  // An object is always written whole from its first byte: a write at an offset above 0
  // is refused, since it would leave an object without its first bytes. An unfinished
  // upload is taken up again by writing the same key from 0 (the engine does so).
  ProviderStatus write(const std::string& path, std::uint64_t offset,
                       const ChunkProducer& nextChunk, const CancellationToken& cancel) override;
  bool continuesWritesAtOffset() const override { return false; }
  // An object is committed only with every byte handed over: a single PUT of them, or the
  // completion of a multipart upload whose parts hold them all.
  bool writeProvesSize() const override { return true; }
  // The store commits an object whole or not at all, so a plain write already leaves
  // the old object in place when it fails.
  ProviderStatus replaceContents(const std::string& path, const ChunkProducer& nextChunk,
                                 const CancellationToken& cancel) override {
    return write(path, 0, nextChunk, cancel);
  }
  std::optional<std::uint64_t> fileSize(const std::string& path) override;
  ProviderResult<std::uint64_t> folderSize(const std::string& folder,
                                           const CancellationToken& cancel) override;

  // Each on a request of its own beside the provider's other calls; nothing is written.
  std::unique_ptr<Lookahead> lookaheadRead(const std::string& path, std::uint64_t offset) override;
  std::unique_ptr<Lookahead> lookaheadExists(const std::string& path) override;
  // Requests sent ahead whose threads have not ended, for tests that look for leaks.
  std::size_t requestsAhead() const { return ahead_.running(); }

  void disconnect() override;

 private:
  std::shared_ptr<s3_engine::S3ClientProtocol> client_;
  std::string label_;
  std::string origin_;
  S3Lookaheads ahead_;
};

}  // namespace corvanthel::file_transfer
