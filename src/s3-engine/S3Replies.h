#pragma once
// The XML replies of the S3 REST operations, read into plain records, and the two
// XML bodies the client sends. Fields the reply lacks stay absent.

#include "base/IsoTime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanthel::s3_engine {

struct BucketItem {
  std::optional<std::string> name;
  std::optional<base::SystemTime> creationDate;
};
struct ListBucketsOutput {
  std::vector<BucketItem> buckets;
};

struct ObjectItem {
  std::optional<std::string> key;
  std::optional<std::int64_t> size;
  std::optional<base::SystemTime> lastModified;
};
struct ListObjectsV2Output {
  std::vector<std::string> commonPrefixes;
  std::vector<ObjectItem> contents;
  std::optional<bool> isTruncated;
  std::optional<std::string> nextContinuationToken;
};

// `total` plus the sizes of a listing's objects (absent and negative sizes count 0);
// nothing when the sum does not fit in 64 bits.
std::optional<std::uint64_t> addObjectSizes(std::uint64_t total, const std::vector<ObjectItem>& objects);

struct UploadItem {
  std::optional<std::string> key;
  std::optional<std::string> uploadId;
  std::optional<base::SystemTime> initiated;
};
struct ListMultipartUploadsOutput {
  std::vector<UploadItem> uploads;
  std::optional<bool> isTruncated;
  std::optional<std::string> nextKeyMarker;
  std::optional<std::string> nextUploadIdMarker;
};

struct PartItem {
  std::optional<int> partNumber;
  std::optional<std::int64_t> size;
  std::optional<std::string> eTag;
};
struct ListPartsOutput {
  std::vector<PartItem> parts;
  std::optional<bool> isTruncated;
  std::optional<std::string> nextPartNumberMarker;
};

struct DeleteErrorItem {
  std::optional<std::string> key;
  std::optional<std::string> code;
  std::optional<std::string> message;
  std::optional<std::string> versionId;
};
struct DeleteObjectsOutput {
  std::vector<DeleteErrorItem> errors;
};

struct ErrorReply {
  std::string code;
  std::optional<std::string> message;
  std::optional<std::string> requestId;
};

// Each reader gives nothing, with the reason in `error`, when the text is not the
// document it expects.
std::optional<ListBucketsOutput> readListBuckets(std::string_view xml, std::string* error = nullptr);
std::optional<ListObjectsV2Output> readListObjectsV2(std::string_view xml, std::string* error = nullptr);
std::optional<ListMultipartUploadsOutput> readListMultipartUploads(std::string_view xml,
                                                                   std::string* error = nullptr);
std::optional<ListPartsOutput> readListParts(std::string_view xml, std::string* error = nullptr);
// UploadId of InitiateMultipartUploadResult (absent when the reply has none).
std::optional<std::optional<std::string>> readInitiateMultipartUpload(std::string_view xml,
                                                                      std::string* error = nullptr);
// ETag of CopyPartResult; the outer optional is empty when the reply is not one.
std::optional<std::optional<std::string>> readCopyPartResult(std::string_view xml, std::string* error = nullptr);
std::optional<DeleteObjectsOutput> readDeleteResult(std::string_view xml, std::string* error = nullptr);
// An <Error> document, or nothing when the text is not one (also for a 200 reply).
std::optional<ErrorReply> readErrorReply(std::string_view xml);

// Times as the REST API writes them: ISO 8601 in bodies, HTTP dates in headers.
std::optional<base::SystemTime> parseIsoTime(std::string_view text);
std::optional<base::SystemTime> parseHttpDate(std::string_view text);

struct CompletedPart {
  std::string eTag;
  int partNumber = 0;
  bool operator==(const CompletedPart&) const = default;
};

// Request bodies; nothing when a key holds a character XML 1.0 cannot carry.
std::optional<std::string> completeMultipartUploadBody(const std::vector<CompletedPart>& parts);
std::optional<std::string> deleteObjectsBody(const std::vector<std::string>& keys);

}  // namespace corvanthel::s3_engine
