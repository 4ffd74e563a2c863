// Downloads from any offset, and uploads: one request up to a part, otherwise a
// multipart upload that a later upload of the same key takes up again.

#include "s3-engine/Digest.h"
#include "s3-engine/S3Client.h"
#include "s3-engine/S3Path.h"

#include <algorithm>
#include <cctype>

namespace s3engine {
namespace {

// Both stops at which this text is used come before any request is sent.
const char* const kAbortedSingle = "the upload was stopped before the end of its data; nothing was written";
const char* const kAbortedMultipart =
    "the upload was stopped before the end of its data; the parts sent so far are kept for a later upload";

// The state of the data after a fill; with ended, the buffer may still hold a last short part.
enum class Fill { full, ended, aborted };

// Takes chunks until the buffer holds a whole part or the data ends; asks the producer
// at least once whenever the buffer holds less than a part.
Fill fillBuffer(Bytes& buffer, const ChunkProducer& nextChunk) {
  while (buffer.size() < kUploadPartSize) {
    ProducedChunk chunk = nextChunk();
    if (chunk.state == ProducedChunk::State::aborted) return Fill::aborted;
    if (chunk.state == ProducedChunk::State::end) return Fill::ended;
    // A chunk no larger than a part is moved into an empty buffer; anything else is appended by
    // copying. A large chunk can therefore leave more than one part in the buffer.
    if (buffer.empty() && chunk.bytes.size() <= kUploadPartSize) {
      buffer = std::move(chunk.bytes);
    } else {
      buffer.insert(buffer.end(), chunk.bytes.begin(), chunk.bytes.end());
    }
  }
  return Fill::full;
}

// Takes at most one part from the front and leaves the rest in the buffer. When everything fits in
// one part, the whole buffer is handed over without copying.
Bytes cutFront(Bytes& buffer) {
  const std::size_t n = std::min(buffer.size(), kUploadPartSize);
  if (n == buffer.size()) return std::exchange(buffer, Bytes{});
  Bytes part(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
  return part;
}

// A listed part holds the same bytes as a local one only when its ETag is the quoted
// MD5 digest of those bytes (the form the store gives parts of unencrypted uploads).
bool sameBytes(const std::string& eTag, const Bytes& part) {
  std::string tag = eTag;
  // 34 characters are 32 hex digits and two quotes; a bare 32-digit tag is accepted too.
  if (tag.size() == 34 && tag.front() == '"' && tag.back() == '"') tag = tag.substr(1, 32);
  // A tag of any other form proves nothing about the bytes, so the part counts as different and is
  // sent again.
  if (tag.size() != 32 || !std::all_of(tag.begin(), tag.end(), [](unsigned char c) { return std::isxdigit(c); })) {
    return false;
  }
  std::transform(tag.begin(), tag.end(), tag.begin(), [](unsigned char c) { return std::tolower(c); });
  return tag == hexLower(md5(part));
}

// Recognises a service that lacks an operation, by HTTP status or by error code; failures of other
// kinds give false.
bool notImplemented(const Failure& failure) {
  const auto* error = std::get_if<ServiceError>(&failure);
  return error != nullptr && (error->status == 501 || error->code == "NotImplemented");
}

}  // namespace

// Streams the object to onChunk from the given offset to its end. A path without a bucket is
// reported as not found before any request.
base::Status<S3Error> S3Client::download(const std::string& path, std::uint64_t offset,
                                         const ChunkConsumer& onChunk) const {
  const auto bucket = S3Path::bucket(path);
  if (!bucket) return base::fail(S3Error::notFound());
  std::optional<std::string> range;
  // Offset 5 gives "bytes=5-", everything from the sixth byte on; offset 0 asks for the whole
  // object without a range.
  if (offset != 0) range = "bytes=" + std::to_string(offset) + "-";
  const BodyConsumer consumer = [&](std::span<const std::uint8_t> bytes) {
    // The span is copied into a buffer of its own, so the consumer receives bytes it owns.
    return onChunk(Bytes(bytes.begin(), bytes.end()));
  };
  auto result = s3_->getObject(*bucket, S3Path::key(path), range, consumer);
  if (!result) return base::fail(mapError(result.error()));
  return Done{};
}

// Reads ahead before choosing the kind of upload: one request if the data ends within the first
// part, multipart if anything follows. Exactly one part of data still goes out in one request,
// while a single byte more makes a second part and so a multipart upload. The producer may be
// asked again after it has reported the end, and must then report it again.
base::Status<S3Error> S3Client::upload(const std::string& path, const ChunkProducer& nextChunk) const {
  const auto bucket = S3Path::bucket(path);
  if (!bucket) return base::fail(S3Error::notFound());
  const std::string key = S3Path::key(path);
  Bytes buffer;

  Fill fill = fillBuffer(buffer, nextChunk);
  if (fill == Fill::aborted) return base::fail(S3Error::message(kAbortedSingle));
  // Data without any bytes still creates an object, an empty one.
  if (fill == Fill::ended && buffer.empty()) {
    auto put = s3_->putObject(*bucket, key, {});
    if (!put) return base::fail(mapError(put.error()));
    return Done{};
  }
  Bytes first = cutFront(buffer);

  // Looks past the first part. If a large chunk already left a whole part in the buffer, this
  // returns full without asking the producer.
  fill = fillBuffer(buffer, nextChunk);
  // The first part is still only in memory here, so the store has seen nothing.
  if (fill == Fill::aborted) return base::fail(S3Error::message(kAbortedSingle));
  if (fill == Fill::ended && buffer.empty()) {
    auto put = s3_->putObject(*bucket, key, first);
    if (!put) return base::fail(mapError(put.error()));
    return Done{};
  }
  Bytes second = cutFront(buffer);

  std::vector<Bytes> initial;
  initial.push_back(std::move(first));
  initial.push_back(std::move(second));
  // The buffer goes along because it may hold bytes beyond the second part, which must follow the
  // two initial ones.
  auto result = uploadParts(*bucket, key, std::move(initial), buffer, nextChunk);
  if (!result) return base::fail(mapError(result.error()));
  return Done{};
}

// Sends the initial parts, then whatever the buffer and producer still give, numbering from 1 in
// data order. Parts the store already holds are matched by number and content and not sent again.
// An early return leaves the multipart upload open, which is what lets a later call resume it.
Outcome<Done> S3Client::uploadParts(const std::string& bucket, const std::string& key,
                                    std::vector<Bytes> initialParts, Bytes& buffer,
                                    const ChunkProducer& nextChunk) const {
  auto pending = resumableUpload(bucket, key);
  if (!pending) return base::fail(pending.error());
  std::vector<CompletedPart> completed;
  int partNumber = 1;
  std::size_t nextInitial = 0;

  for (;;) {
    Bytes part;
    if (nextInitial < initialParts.size()) {
      part = std::move(initialParts[nextInitial++]);
    } else {
      const Fill fill = fillBuffer(buffer, nextChunk);
      if (fill == Fill::aborted) return base::fail(Failure{S3Error::message(kAbortedMultipart)});
      // When the data ends with bytes left over, they become the last, shorter part; the next turn
      // finds the buffer empty and stops.
      if (fill == Fill::ended && buffer.empty()) break;
      part = cutFront(buffer);
    }
    const auto existing = pending->existingParts.find(partNumber);
    // The cheap size comparison comes first, so the MD5 is computed only for parts of equal
    // length.
    if (existing != pending->existingParts.end() &&
        existing->second.size == static_cast<std::int64_t>(part.size()) && sameBytes(existing->second.eTag, part)) {
      completed.push_back({existing->second.eTag, partNumber});
    } else {
      // Reached for a part that is new or differs from the stored one; S3 replaces an earlier part
      // of the same number.
      auto eTag = s3_->uploadPart(bucket, key, partNumber, pending->uploadId, part);
      if (!eTag) return base::fail(eTag.error());
      // Completing the upload needs the ETag of each part, so a part without one ends the upload
      // here.
      if (!*eTag) {
        return base::fail(Failure{S3Error::message("uploadPart returned no ETag for part " + std::to_string(partNumber))});
      }
      completed.push_back({**eTag, partNumber});
    }
    ++partNumber;
  }
  // Names only the parts of this run, in ascending order. If an earlier attempt stored parts 1 to
  // 5 and the data now ends at part 3, parts 4 and 5 are not listed.
  return s3_->completeMultipartUpload(bucket, key, pending->uploadId, completed);
}

// Finds a pending multipart upload of this key and collects its stored parts, or starts a new one.
// The search goes page by page and ends at the first page that yields a usable upload.
Outcome<S3Client::PendingUpload> S3Client::resumableUpload(const std::string& bucket, const std::string& key) const {
  std::optional<std::string> keyMarker;
  std::optional<std::string> uploadIdMarker;
  std::optional<std::string> chosenId;
  for (;;) {
    auto page = s3_->listMultipartUploads(bucket, key, keyMarker, uploadIdMarker);
    if (!page) {
      // A store that cannot list pending uploads has none to resume.
      if (notImplemented(page.error())) break;
      return base::fail(page.error());
    }
    const UploadItem* chosen = nullptr;
    for (const auto& upload : page->uploads) {
      // Resuming needs an exact match, since parts of another key's upload must not end up in this
      // object.
      if (!upload.key || *upload.key != key) continue;
      // An upload without a start time counts as the oldest, so a dated one is preferred; on a tie
      // the earlier entry stays.
      const auto when = upload.initiated.value_or(base::SystemTime::min());
      if (chosen == nullptr || when > chosen->initiated.value_or(base::SystemTime::min())) chosen = &upload;
    }
    if (chosen != nullptr && chosen->uploadId) {
      chosenId = *chosen->uploadId;
      break;
    }
    // A truncated page without a next marker also ends the search, as asking again would return
    // the same page.
    if (!page->isTruncated.value_or(false) || !page->nextKeyMarker) break;
    keyMarker = page->nextKeyMarker;
    uploadIdMarker = page->nextUploadIdMarker;
  }

  if (!chosenId) {
    auto created = s3_->createMultipartUpload(bucket, key);
    if (!created) return base::fail(created.error());
    if (!*created) {
      return base::fail(Failure{S3Error::message("createMultipartUpload returned no uploadId for key " + key)});
    }
    // With no known parts, uploadParts sends every part.
    return PendingUpload{**created, {}};
  }

  PendingUpload pending{*chosenId, {}};
  std::optional<std::string> marker;
  for (;;) {
    auto page = s3_->listParts(bucket, key, pending.uploadId, marker);
    if (!page) return base::fail(page.error());
    for (const auto& part : page->parts) {
      // An entry lacking its number, size or ETag cannot be compared, so it is left out and that
      // part is sent again.
      if (part.partNumber && part.size && part.eTag) {
        pending.existingParts[*part.partNumber] = RemotePart{*part.size, *part.eTag};
      }
    }
    if (!page->isTruncated.value_or(false) || !page->nextPartNumberMarker) break;
    marker = page->nextPartNumberMarker;
  }
  return pending;
}

}  // namespace s3engine
