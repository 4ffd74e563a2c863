#pragma once
// A client of one object store, made from an S3ClientConfig when an S3 host is opened.
// Its fields never change after construction, so any number of operations may run on
// it at once from different threads; each sends its own requests one after another.

#include "s3-engine/S3ClientProtocol.h"
#include "s3-engine/S3Service.h"

#include <functional>
#include <map>
#include <memory>

namespace corvanthel::s3_engine {

class PartReader;

// Objects up to this size are written with one request, larger ones in parts of it.
inline constexpr std::size_t kUploadPartSize = 16u << 20;

class S3Client final : public S3ClientProtocol {
 public:
  explicit S3Client(S3ClientConfig config);

  std::string rootPath() const override;
  base::Status<Failure> shutdown() override;
  static S3Error mapError(const Failure& failure);

  // Browsing.
  base::Result<std::vector<S3Entry>, S3Error> list(const std::string& path) const override;
  base::Result<std::vector<S3Entry>, S3Error> listBuckets() const;
  base::Result<std::optional<S3ObjectInfo>, S3Error> objectInfo(
      const std::string& path, const CancellationTest& isStopped = {}) const override;

  // Data.
  base::Status<S3Error> download(const std::string& path, std::uint64_t offset,
                                 const ChunkConsumer& onChunk,
                                 const CancellationTest& isStopped = {}) const override;
  base::Status<S3Error> upload(const std::string& path, const ChunkProducer& nextChunk,
                               const CancellationTest& isStopped = {}) const override;

  // Folders, deletion and totals.
  base::Status<S3Error> deleteItem(const std::string& path, bool isDirectory) const override;
  base::Status<S3Error> createFolder(const std::string& path) const override;
  base::Result<std::uint64_t, TotalSizeFailure> totalSize(const std::string& path,
                                                          const CancellationTest& isCancelled) const override;
  Outcome<Done> deletePrefix(const std::string& bucket, const std::string& prefix) const;

  // Copies and moves inside a bucket.
  base::Status<S3Error> move(const std::string& from, const std::string& to) const override;
  Outcome<std::optional<std::uint64_t>> objectSize(const std::string& bucket, const std::string& key) const;
  Outcome<Done> copyObject(const std::string& bucket, const std::string& fromKey, const std::string& toKey,
                           std::uint64_t size) const;
  Outcome<Done> multipartCopy(const std::string& bucket, const std::string& copySource, const std::string& toKey,
                              std::uint64_t size) const;
  Outcome<Done> copyPrefix(const std::string& bucket, const std::string& fromPath, const std::string& toPath) const;

  // The CopySource value: bucket, "/", the key encoded segment by segment.
  static std::string copySource(const std::string& bucket, const std::string& key);

  const S3ClientConfig& config() const { return config_; }
  const S3Service& service() const { return *s3_; }

 private:
  struct RemotePart {
    std::int64_t size = 0;
    std::string eTag;
  };
  struct PendingUpload {
    std::string uploadId;
    std::map<int, RemotePart> existingParts;
  };

  Outcome<Done> uploadParts(const std::string& bucket, const std::string& key, Bytes& first, Bytes& second,
                            PartReader& reader, const CancellationTest& isStopped) const;
  Outcome<std::string> sendPart(const std::string& bucket, const std::string& key, const PendingUpload& pending,
                                int partNumber, const Bytes& part, const CancellationTest& isStopped) const;
  Outcome<PendingUpload> resumableUpload(const std::string& bucket, const std::string& key,
                                         const CancellationTest& isStopped) const;
  // Hands each page of the listing below `prefix` to `onPage`; before asking for a further
  // page it asks `goOn`, if given. False: `goOn` stopped the listing.
  Outcome<bool> forEachObjectPage(const std::string& bucket, const std::string& prefix,
                                  const std::optional<std::string>& delimiter,
                                  const std::function<void(const ListObjectsV2Output&)>& onPage,
                                  const std::function<bool()>& goOn = {}) const;
  Outcome<std::vector<std::string>> listAllKeys(const std::string& bucket, const std::string& prefix) const;
  Outcome<Done> deleteKeys(const std::string& bucket, const std::vector<std::string>& keys) const;

  S3ClientConfig config_;
  std::shared_ptr<S3Service> s3_;
};

}  // namespace corvanthel::s3_engine
