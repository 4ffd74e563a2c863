// Server-side copies, in parts above the copy threshold, and moves built on them.

#include "s3-engine/S3Client.h"
#include "s3-engine/S3Path.h"
#include "s3-engine/UriEncoding.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace corvanthel::s3_engine {
namespace {

// Keys that differ only in their Unicode normalization name the same thing to a user.
bool sameText(const std::string& a, const std::string& b) {
  // Equal bytes need no normalization. If ICU fails, the keys count as different.
  if (a == b) return true;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return false;
  const auto left = nfc->normalize(icu::UnicodeString::fromUTF8(a), status);
  const auto right = nfc->normalize(icu::UnicodeString::fromUTF8(b), status);
  return U_SUCCESS(status) && left == right;
}

}  // namespace

// The "/" between the segments stays as it is, so the encoding must not be applied to the finished
// value again.
std::string S3Client::copySource(const std::string& bucket, const std::string& key) {
  return bucket + "/" + uriEncodePath(key);
}

// Copies and then deletes, as an object if the exact key exists and otherwise as a folder of keys
// under a prefix. The source is deleted only after its copy succeeded, so a failure on the way can
// leave both but not neither.
base::Status<S3Error> S3Client::move(const std::string& from, const std::string& to) const {
  const auto fromBucket = S3Path::bucket(from);
  const auto toBucket = S3Path::bucket(to);
  if (!fromBucket || !toBucket || *fromBucket != *toBucket) return base::fail(S3Error::unsupported());
  const std::string fromKey = S3Path::key(from);
  const std::string toKey = S3Path::key(to);
  if (fromKey.empty() || toKey.empty()) return base::fail(S3Error::unsupported());
  // Without this return, a move onto the same key would copy the object onto itself and then
  // delete it.
  if (sameText(fromKey, toKey)) return Done{};

  auto size = objectSize(*fromBucket, fromKey);
  if (!size) return base::fail(mapError(size.error()));
  // An object under the exact key wins: keys below the same name used as a prefix are then left
  // where they are.
  if (*size) {
    auto copied = copyObject(*fromBucket, fromKey, toKey, **size);
    if (!copied) return base::fail(mapError(copied.error()));
    auto removed = s3_->deleteObject(*fromBucket, fromKey);
    if (!removed) return base::fail(mapError(removed.error()));
    return Done{};
  }
  auto copied = copyPrefix(*fromBucket, from, to);
  if (!copied) return base::fail(mapError(copied.error()));
  return Done{};
}

Outcome<std::optional<std::uint64_t>> S3Client::objectSize(const std::string& bucket, const std::string& key) const {
  auto head = s3_->headObject(bucket, key);
  if (!head) {
    // Not found becomes an empty optional, which move() reads as "try it as a folder"; other
    // failures are passed on unmapped.
    if (mapError(head.error()).kind() == S3Error::Kind::notFound) return std::optional<std::uint64_t>{};
    return base::fail(head.error());
  }
  const auto length = head->contentLength.value_or(0);
  return std::optional<std::uint64_t>(length > 0 ? static_cast<std::uint64_t>(length) : 0);
}

Outcome<Done> S3Client::copyObject(const std::string& bucket, const std::string& fromKey, const std::string& toKey,
                                   std::uint64_t size) const {
  const std::string source = copySource(bucket, fromKey);
  // A size equal to the threshold still goes in one request. The threshold is also the part size,
  // so a copy in parts has at least two of them.
  if (size > config_.multipartCopyThreshold) return multipartCopy(bucket, source, toKey, size);
  return s3_->copyObject(bucket, source, toKey);
}

Outcome<Done> S3Client::multipartCopy(const std::string& bucket, const std::string& source, const std::string& toKey,
                                      std::uint64_t size) const {
  auto created = s3_->createMultipartUpload(bucket, toKey);
  if (!created) return base::fail(created.error());
  if (!*created) return base::fail(Failure{S3Error::message("createMultipartUpload returned no uploadId for " + toKey)});
  const std::string uploadId = **created;
  // A part size of 0 would never advance the loop below, so a threshold of 0 gives parts of one
  // byte.
  const std::uint64_t partSize = config_.multipartCopyThreshold == 0 ? 1 : config_.multipartCopyThreshold;

  const auto copyParts = [&]() -> Outcome<Done> {
    std::vector<CompletedPart> completed;
    int partNumber = 1;
    for (std::uint64_t start = 0; start < size; start += partSize, ++partNumber) {
      // Both ends of the range are inclusive. For a size of 25 and parts of 10 the ranges are 0-9,
      // 10-19 and 20-24, with part numbers 1 to 3.
      const std::uint64_t end = std::min(start + partSize, size) - 1;
      const std::string range = "bytes=" + std::to_string(start) + "-" + std::to_string(end);
      auto result = s3_->uploadPartCopy(bucket, source, range, toKey, partNumber, uploadId);
      if (!result) return base::fail(result.error());
      // The ETag can be missing at either level of the optional, and completing the upload needs
      // one for each part.
      if (!*result || !**result) {
        return base::fail(
            Failure{S3Error::message("uploadPartCopy returned no ETag for part " + std::to_string(partNumber))});
      }
      completed.push_back({***result, partNumber});
      if (size - start <= partSize) break;  // also keeps start + partSize from overflowing
    }
    return s3_->completeMultipartUpload(bucket, toKey, uploadId, completed);
  };
  auto result = copyParts();
  // Parts of an unfinished upload stay stored until it is aborted. The result of the abort is
  // dropped so that the caller sees the first failure.
  if (!result) (void)s3_->abortMultipartUpload(bucket, toKey, uploadId);
  return result;
}

Outcome<Done> S3Client::copyPrefix(const std::string& bucket, const std::string& fromPath,
                                   const std::string& toPath) const {
  const std::string fromPrefix = S3Path::prefix(fromPath);
  const std::string toPrefix = S3Path::prefix(toPath);
  if (fromPrefix.empty() || toPrefix.empty()) return base::fail(Failure{S3Error::unsupported()});
  // A folder moved into itself would have its copies deleted with it.
  if (toPrefix.compare(0, fromPrefix.size(), fromPrefix) == 0) return base::fail(Failure{S3Error::unsupported()});

  auto keys = listAllKeys(bucket, fromPrefix);
  if (!keys) return base::fail(keys.error());
  // Copies run one after another, and no source key is deleted before the last one succeeded. A
  // failure leaves the source whole, with the copies made so far remaining at the target.
  for (const auto& key : *keys) {
    // From "a/" to "b/c/", the key "a/x/y" loses its first 2 characters and becomes "b/c/x/y".
    const std::string toKey = toPrefix + key.substr(fromPrefix.size());
    auto size = objectSize(bucket, key);
    if (!size) return base::fail(size.error());
    // A key that vanished since the listing counts as 0 bytes, which is never above the threshold,
    // so it goes to the single copy request.
    auto copied = copyObject(bucket, key, toKey, size->value_or(0));
    if (!copied) return base::fail(copied.error());
  }
  // Only what was copied is removed: keys written under the prefix meanwhile stay.
  return deleteKeys(bucket, *keys);
}

}  // namespace corvanthel::s3_engine
