#pragma once
// The S3 service client: builds, signs (Signature Version 4 with the payload hash) and
// sends the REST operations the client uses, retries the ones that may be retried, and
// reads their replies. Every operation blocks the calling thread and is thread-safe.

#include "base/Result.h"
#include "s3-engine/Credentials.h"
#include "s3-engine/HttpClient.h"
#include "s3-engine/S3Error.h"
#include "s3-engine/S3Replies.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvanthel::s3_engine {

template <class T>
using Outcome = base::Result<T, Failure>;
using Done = base::Done;

struct ServiceSettings {
  std::string region;                   // used as given, also for signing
  std::optional<std::string> endpoint;  // none: the standard endpoint of the region
  bool forceVirtualHost = false;        // bucket in the host name even for a custom endpoint
};

// Jittered exponential back-off: before retry n (from 0) the client waits a random time
// up to min(baseDelay * 2^n, 20 s).
struct RetryPolicy {
  std::chrono::milliseconds baseDelay{1000};
  int maxRetries = 4;
};

struct HeadObjectOutput {
  std::optional<std::int64_t> contentLength;
  std::optional<base::SystemTime> lastModified;
};

// Where a request for a bucket and key goes.
struct RequestTarget {
  std::string scheme;  // "http" or "https"
  std::string host;    // host name and, when given, port
  std::string path;    // encoded, as sent
};

class S3Service {
 public:
  S3Service(std::shared_ptr<const CredentialSource> credentials, ServiceSettings settings, RetryPolicy retry,
            HttpClient& http);

  base::Result<Credentials, std::string> credentials() const;
  // Ends the client; a second call fails, and so does every request after the first.
  base::Status<Failure> shutdown();

  RequestTarget target(const std::string& bucket, const std::string& key) const;

  Outcome<ListBucketsOutput> listBuckets() const;
  Outcome<ListObjectsV2Output> listObjectsV2(const std::string& bucket, const std::string& prefix,
                                             const std::optional<std::string>& delimiter,
                                             const std::optional<std::string>& continuationToken) const;
  // `isStopped` (see HttpRequest) lets a caller give up a request nobody waits for.
  Outcome<HeadObjectOutput> headObject(const std::string& bucket, const std::string& key,
                                       const std::function<bool()>& isStopped = {}) const;
  Outcome<Done> getObject(const std::string& bucket, const std::string& key, const std::optional<std::string>& range,
                          const BodyConsumer& consumer, const std::function<bool()>& isStopped = {}) const;
  Outcome<Done> putObject(const std::string& bucket, const std::string& key, std::span<const std::uint8_t> body,
                          const std::function<bool()>& isStopped = {}) const;
  // The UploadId, absent when the reply carries none.
  Outcome<std::optional<std::string>> createMultipartUpload(const std::string& bucket, const std::string& key,
                                                            const std::function<bool()>& isStopped = {}) const;
  // The ETag, absent when the reply carries none.
  Outcome<std::optional<std::string>> uploadPart(const std::string& bucket, const std::string& key, int partNumber,
                                                 const std::string& uploadId, std::span<const std::uint8_t> body,
                                                 const std::function<bool()>& isStopped = {}) const;
  Outcome<Done> completeMultipartUpload(const std::string& bucket, const std::string& key,
                                        const std::string& uploadId, const std::vector<CompletedPart>& parts,
                                        const std::function<bool()>& isStopped = {}) const;
  Outcome<Done> abortMultipartUpload(const std::string& bucket, const std::string& key,
                                     const std::string& uploadId) const;
  Outcome<ListMultipartUploadsOutput> listMultipartUploads(const std::string& bucket, const std::string& prefix,
                                                           const std::optional<std::string>& keyMarker,
                                                           const std::optional<std::string>& uploadIdMarker,
                                                           const std::function<bool()>& isStopped = {}) const;
  Outcome<ListPartsOutput> listParts(const std::string& bucket, const std::string& key, const std::string& uploadId,
                                     const std::optional<std::string>& partNumberMarker,
                                     const std::function<bool()>& isStopped = {}) const;
  Outcome<Done> copyObject(const std::string& bucket, const std::string& copySource, const std::string& key) const;
  // The ETag of CopyPartResult; the outer optional empty when the reply has no CopyPartResult.
  Outcome<std::optional<std::optional<std::string>>> uploadPartCopy(const std::string& bucket,
                                                                    const std::string& copySource,
                                                                    const std::string& range, const std::string& key,
                                                                    int partNumber,
                                                                    const std::string& uploadId) const;
  Outcome<Done> deleteObject(const std::string& bucket, const std::string& key) const;
  Outcome<DeleteObjectsOutput> deleteObjects(const std::string& bucket, const std::vector<std::string>& keys) const;

 private:
  struct Call;
  Outcome<HttpResponse> send(const Call& call) const;
  Outcome<HttpResponse> sendOnce(const Call& call, bool& delivered) const;

  std::shared_ptr<const CredentialSource> credentials_;
  ServiceSettings settings_;
  RetryPolicy retry_;
  HttpClient& http_;
  std::atomic<bool> shutDown_{false};
};

}  // namespace corvanthel::s3_engine
