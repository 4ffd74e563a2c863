/*
 * Turns S3 reply documents into records and builds the XML bodies for completing an upload and
 * deleting objects. Each list or result reader first checks the root element's name, then copies
 * child elements, with numbers, flags and times converted by small helpers that turn unusable text
 * into an absent value. So a wrong document fails the whole read, while a bad field costs only
 * that field. Nothing here keeps state between calls.
 */
#include "s3-engine/S3Replies.h"

#include "s3-engine/Xml.h"

#include <curl/curl.h>

#include <charconv>

namespace corvanthel::s3_engine {
namespace {

// Gives the parsed root only if it has the expected name. An Error document passed to a list
// reader therefore fails with a reason naming both roots, instead of reading as an empty list.
std::optional<XmlElement> document(std::string_view xml, std::string_view rootName, std::string* error) {
  std::string why;
  auto root = parseXml(xml, &why);
  if (!root) {
    if (error) *error = why;
    return std::nullopt;
  }
  if (root->name != rootName) {
    if (error) *error = "expected a " + std::string(rootName) + " reply, got " + root->name;
    return std::nullopt;
  }
  return root;
}

template <class Int>
std::optional<Int> number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  Int value{};
  const char* first = text->data();
  const char* last = first + text->size();
  const auto [ptr, ec] = std::from_chars(first, last, value);
  // The whole text must be a number in the range of Int: "12" gives 12, while "12 ", "" and an
  // overflowing value are absent.
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return value;
}

// Only the exact lower-case words count, so absent means unknown and not false.
std::optional<bool> flag(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  if (*text == "true") return true;
  if (*text == "false") return false;
  return std::nullopt;
}

std::optional<base::SystemTime> time(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return parseIsoTime(*text);
}

}  // namespace

std::optional<ListBucketsOutput> readListBuckets(std::string_view xml, std::string* error) {
  const auto root = document(xml, "ListAllMyBucketsResult", error);
  if (!root) return std::nullopt;
  ListBucketsOutput out;
  // A reply without a Buckets element is still valid and gives an empty list.
  if (const auto* buckets = root->child("Buckets")) {
    for (const auto* b : buckets->all("Bucket")) {
      out.buckets.push_back({b->childText("Name"), time(b->childText("CreationDate"))});
    }
  }
  return out;
}

std::optional<ListObjectsV2Output> readListObjectsV2(std::string_view xml, std::string* error) {
  const auto root = document(xml, "ListBucketResult", error);
  if (!root) return std::nullopt;
  ListObjectsV2Output out;
  for (const auto* p : root->all("CommonPrefixes")) {
    // A group without a Prefix is dropped, whereas an object without a Key below is kept with its
    // key absent.
    if (auto prefix = p->childText("Prefix")) out.commonPrefixes.push_back(std::move(*prefix));
  }
  for (const auto* c : root->all("Contents")) {
    out.contents.push_back(
        {c->childText("Key"), number<std::int64_t>(c->childText("Size")), time(c->childText("LastModified"))});
  }
  out.isTruncated = flag(root->childText("IsTruncated"));
  // The token is kept as plain text because the client sends it back as it came to get the next
  // page.
  out.nextContinuationToken = root->childText("NextContinuationToken");
  return out;
}

std::optional<ListMultipartUploadsOutput> readListMultipartUploads(std::string_view xml, std::string* error) {
  const auto root = document(xml, "ListMultipartUploadsResult", error);
  if (!root) return std::nullopt;
  ListMultipartUploadsOutput out;
  for (const auto* u : root->all("Upload")) {
    out.uploads.push_back({u->childText("Key"), u->childText("UploadId"), time(u->childText("Initiated"))});
  }
  out.isTruncated = flag(root->childText("IsTruncated"));
  out.nextKeyMarker = root->childText("NextKeyMarker");
  out.nextUploadIdMarker = root->childText("NextUploadIdMarker");
  return out;
}

std::optional<ListPartsOutput> readListParts(std::string_view xml, std::string* error) {
  const auto root = document(xml, "ListPartsResult", error);
  if (!root) return std::nullopt;
  ListPartsOutput out;
  for (const auto* p : root->all("Part")) {
    out.parts.push_back(
        {number<int>(p->childText("PartNumber")), number<std::int64_t>(p->childText("Size")), p->childText("ETag")});
  }
  out.isTruncated = flag(root->childText("IsTruncated"));
  out.nextPartNumberMarker = root->childText("NextPartNumberMarker");
  return out;
}

// The outer optional is empty when the document is wrong, the inner one when the right document
// has no UploadId.
std::optional<std::optional<std::string>> readInitiateMultipartUpload(std::string_view xml, std::string* error) {
  const auto root = document(xml, "InitiateMultipartUploadResult", error);
  if (!root) return std::nullopt;
  return root->childText("UploadId");
}

std::optional<std::optional<std::string>> readCopyPartResult(std::string_view xml, std::string* error) {
  const auto root = document(xml, "CopyPartResult", error);
  if (!root) return std::nullopt;
  return root->childText("ETag");
}

std::optional<DeleteObjectsOutput> readDeleteResult(std::string_view xml, std::string* error) {
  const auto root = document(xml, "DeleteResult", error);
  if (!root) return std::nullopt;
  DeleteObjectsOutput out;
  // Only failures are collected, so an empty errors list means the reply reported none.
  for (const auto* e : root->all("Error")) {
    out.errors.push_back({e->childText("Key"), e->childText("Code"), e->childText("Message"), e->childText("VersionId")});
  }
  return out;
}

// Needs no error text, because callers use it to test whether a body is an error at all. A missing
// Code becomes an empty string, which errorFromReply replaces with a code made from the HTTP
// status.
std::optional<ErrorReply> readErrorReply(std::string_view xml) {
  const auto root = parseXml(xml);
  if (!root || root->name != "Error") return std::nullopt;
  ErrorReply out;
  out.code = root->childText("Code").value_or("");
  out.message = root->childText("Message");
  out.requestId = root->childText("RequestId");
  return out;
}

std::optional<base::SystemTime> parseIsoTime(std::string_view text) { return base::parseIsoTimestamp(text); }

std::optional<base::SystemTime> parseHttpDate(std::string_view text) {
  // curl_getdate needs a null-terminated string, which a string_view does not promise.
  const std::string copy(text);
  const time_t t = curl_getdate(copy.c_str(), nullptr);
  if (t == -1) return std::nullopt;
  return std::chrono::system_clock::from_time_t(t);
}

// Parts are written in the order given. S3 expects ascending part numbers, so the caller has to
// pass them sorted.
std::optional<std::string> completeMultipartUploadBody(const std::vector<CompletedPart>& parts) {
  std::string out = "<CompleteMultipartUpload xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">";
  for (const auto& part : parts) {
    // ETags are escaped because S3 writes them with double quotes around them.
    const auto tag = xmlEscape(part.eTag);
    if (!tag) return std::nullopt;
    out += "<Part><ETag>" + *tag + "</ETag><PartNumber>" + std::to_string(part.partNumber) + "</PartNumber></Part>";
  }
  out += "</CompleteMultipartUpload>";
  return out;
}

std::optional<std::string> deleteObjectsBody(const std::vector<std::string>& keys) {
  std::string out = "<Delete xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">";
  for (const auto& key : keys) {
    const auto escaped = xmlEscape(key);
    // One key that cannot be escaped rejects the whole batch, so no body goes out with a key
    // silently left out.
    if (!escaped) return std::nullopt;
    out += "<Object><Key>" + *escaped + "</Key></Object>";
  }
  out += "</Delete>";
  return out;
}

std::optional<std::uint64_t> addObjectSizes(std::uint64_t total, const std::vector<ObjectItem>& objects) {
  for (const auto& object : objects) {
    // The test for positive sizes must come before the cast, which would turn -1 into a huge
    // unsigned number. Starting from 10, sizes 5, absent and -1 give 15.
    if (!object.size || *object.size <= 0) continue;
    if (__builtin_add_overflow(total, static_cast<std::uint64_t>(*object.size), &total)) return std::nullopt;
  }
  return total;
}

}  // namespace corvanthel::s3_engine
