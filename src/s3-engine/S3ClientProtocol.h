#pragma once
// What the S3 file provider uses of an S3 client. Every call but rootPath() blocks the
// calling thread; failures are S3Error values (the total may also be cancelled). A
// question, download or upload given `isStopped` is given up once it answers true (every
// request of it, a stalled one within about a second), and then fails as a lost
// connection.

#include "base/Result.h"
#include "s3-engine/S3Error.h"
#include "s3-engine/S3Types.h"

#include <variant>

namespace corvanthel::s3_engine {

using TotalSizeFailure = std::variant<S3Error, OperationCancelled>;

class S3ClientProtocol {
 public:
  virtual ~S3ClientProtocol() = default;
  virtual std::string rootPath() const = 0;
  virtual base::Result<std::vector<S3Entry>, S3Error> list(const std::string& path) const = 0;
  virtual base::Result<std::optional<S3ObjectInfo>, S3Error> objectInfo(
      const std::string& path, const CancellationTest& isStopped = {}) const = 0;
  virtual base::Status<S3Error> download(const std::string& path, std::uint64_t offset,
                                         const ChunkConsumer& onChunk,
                                         const CancellationTest& isStopped = {}) const = 0;
  virtual base::Status<S3Error> upload(const std::string& path, const ChunkProducer& nextChunk,
                                       const CancellationTest& isStopped = {}) const = 0;
  virtual base::Status<S3Error> deleteItem(const std::string& path, bool isDirectory) const = 0;
  virtual base::Status<S3Error> createFolder(const std::string& path) const = 0;
  virtual base::Status<S3Error> move(const std::string& from, const std::string& to) const = 0;
  virtual base::Status<Failure> shutdown() = 0;
  virtual base::Result<std::uint64_t, TotalSizeFailure> totalSize(const std::string& path,
                                                                  const CancellationTest& isCancelled) const = 0;
};

}  // namespace corvanthel::s3_engine
