// Downloads from any offset, and uploads: one request up to a part, otherwise a
// multipart upload that a later upload of the same key takes up again.

#include "s3-engine/Digest.h"
#include "s3-engine/PartReader.h"
#include "s3-engine/S3Client.h"
#include "s3-engine/S3Path.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <future>

namespace corvanthel::s3_engine {
namespace {

const char* const kAbortedSingle = "the upload was stopped before the end of its data; nothing was written";
const char* const kAbortedMultipart =
    "the upload was stopped before the end of its data; the parts sent so far are kept for a later upload";

// A listed part holds the same bytes as a local one only when its ETag is the quoted
// MD5 digest of those bytes (the form the store gives parts of unencrypted uploads).
bool sameBytes(const std::string& eTag, const Bytes& part) {
  std::string tag = eTag;
  if (tag.size() == 34 && tag.front() == '"' && tag.back() == '"') tag = tag.substr(1, 32);
  if (tag.size() != 32 || !std::all_of(tag.begin(), tag.end(), [](unsigned char c) { return std::isxdigit(c); })) {
    return false;
  }
  std::transform(tag.begin(), tag.end(), tag.begin(), [](unsigned char c) { return std::tolower(c); });
  return tag == hexLower(md5(part));
}

bool notImplemented(const Failure& failure) {
  const auto* error = std::get_if<ServiceError>(&failure);
  return error != nullptr && (error->status == 501 || error->code == "NotImplemented");
}

}  // namespace

base::Status<S3Error> S3Client::download(const std::string& path, std::uint64_t offset,
                                         const ChunkConsumer& onChunk, const CancellationTest& isStopped) const {
  const auto bucket = S3Path::bucket(path);
  if (!bucket) return base::fail(S3Error::notFound());
  std::optional<std::string> range;
  if (offset != 0) range = "bytes=" + std::to_string(offset) + "-";
  const BodyConsumer consumer = [&](std::span<const std::uint8_t> bytes) {
    return onChunk(Bytes(bytes.begin(), bytes.end()));
  };
  auto result = s3_->getObject(*bucket, S3Path::key(path), range, consumer, isStopped);
  if (!result) return base::fail(mapError(result.error()));
  return Done{};
}

base::Status<S3Error> S3Client::upload(const std::string& path, const ChunkProducer& nextChunk,
                                       const CancellationTest& isStopped) const {
  const auto bucket = S3Path::bucket(path);
  if (!bucket) return base::fail(S3Error::notFound());
  const std::string key = S3Path::key(path);
  PartReader reader(nextChunk, kUploadPartSize);
  Bytes first;
  Bytes second;

  if (reader.read(first) == PartReader::Fill::aborted) return base::fail(S3Error::message(kAbortedSingle));
  // A second part is looked for only behind a whole first one.
  if (first.size() == kUploadPartSize && reader.read(second) == PartReader::Fill::aborted) {
    return base::fail(S3Error::message(kAbortedSingle));
  }
  if (second.empty()) {
    auto put = s3_->putObject(*bucket, key, first, isStopped);
    if (!put) return base::fail(mapError(put.error()));
    return Done{};
  }
  auto result = uploadParts(*bucket, key, first, second, reader, isStopped);
  if (!result) return base::fail(mapError(result.error()));
  return Done{};
}

// Two parts travel at once: while one is on the wire the next one is hashed and sent,
// and the part after that is read into the buffer of the one answered first, so reading,
// hashing and sending overlap with no more than the two part buffers in memory.
Outcome<Done> S3Client::uploadParts(const std::string& bucket, const std::string& key, Bytes& first, Bytes& second,
                                    PartReader& reader, const CancellationTest& isStopped) const {
  auto pending = resumableUpload(bucket, key, isStopped);
  if (!pending) return base::fail(pending.error());
  struct InFlight {
    int partNumber;
    std::future<Outcome<std::string>> eTag;
  };
  std::deque<InFlight> inFlight;
  std::vector<CompletedPart> completed;
  std::optional<Failure> failure;
  const auto start = [&](int partNumber, const Bytes& part) {
    auto send = [this, &bucket, &key, &pending, partNumber, data = &part, &isStopped] {
      return sendPart(bucket, key, *pending, partNumber, *data, isStopped);
    };
    inFlight.push_back({partNumber, std::async(std::launch::async, std::move(send))});
  };
  // The first failure, in part order, is the upload's.
  const auto finishOldest = [&] {
    InFlight oldest = std::move(inFlight.front());
    inFlight.pop_front();
    auto eTag = oldest.eTag.get();
    if (!eTag) {
      if (!failure) failure = eTag.error();
      return false;
    }
    completed.push_back({*eTag, oldest.partNumber});
    return true;
  };

  Bytes* buffers[2] = {&first, &second};
  start(1, first);
  start(2, second);
  for (int partNumber = 3; finishOldest(); ++partNumber) {
    Bytes& part = *buffers[(partNumber - 1) % 2];
    if (reader.read(part) == PartReader::Fill::aborted) {
      failure = Failure{S3Error::message(kAbortedMultipart)};
      break;
    }
    if (part.empty()) break;
    start(partNumber, part);
  }
  // No part of this upload is on the wire once it returns.
  while (!inFlight.empty()) finishOldest();
  if (failure) return base::fail(*failure);
  return s3_->completeMultipartUpload(bucket, key, pending->uploadId, completed, isStopped);
}

// A part the pending upload already holds with the same bytes is not sent again.
Outcome<std::string> S3Client::sendPart(const std::string& bucket, const std::string& key,
                                        const PendingUpload& pending, int partNumber, const Bytes& part,
                                        const CancellationTest& isStopped) const {
  const auto existing = pending.existingParts.find(partNumber);
  if (existing != pending.existingParts.end() &&
      existing->second.size == static_cast<std::int64_t>(part.size()) && sameBytes(existing->second.eTag, part)) {
    return existing->second.eTag;
  }
  auto eTag = s3_->uploadPart(bucket, key, partNumber, pending.uploadId, part, isStopped);
  if (!eTag) return base::fail(eTag.error());
  if (!*eTag) {
    return base::fail(Failure{S3Error::message("uploadPart returned no ETag for part " + std::to_string(partNumber))});
  }
  return **eTag;
}

Outcome<S3Client::PendingUpload> S3Client::resumableUpload(const std::string& bucket, const std::string& key,
                                                           const CancellationTest& isStopped) const {
  std::optional<std::string> keyMarker;
  std::optional<std::string> uploadIdMarker;
  std::optional<std::string> chosenId;
  for (;;) {
    auto page = s3_->listMultipartUploads(bucket, key, keyMarker, uploadIdMarker, isStopped);
    if (!page) {
      // A store that cannot list pending uploads has none to resume.
      if (notImplemented(page.error())) break;
      return base::fail(page.error());
    }
    const UploadItem* chosen = nullptr;
    for (const auto& upload : page->uploads) {
      if (!upload.key || *upload.key != key) continue;
      const auto when = upload.initiated.value_or(base::SystemTime::min());
      if (chosen == nullptr || when > chosen->initiated.value_or(base::SystemTime::min())) chosen = &upload;
    }
    if (chosen != nullptr && chosen->uploadId) {
      chosenId = *chosen->uploadId;
      break;
    }
    if (!page->isTruncated.value_or(false) || !page->nextKeyMarker) break;
    keyMarker = page->nextKeyMarker;
    uploadIdMarker = page->nextUploadIdMarker;
  }

  if (!chosenId) {
    auto created = s3_->createMultipartUpload(bucket, key, isStopped);
    if (!created) return base::fail(created.error());
    if (!*created) {
      return base::fail(Failure{S3Error::message("createMultipartUpload returned no uploadId for key " + key)});
    }
    return PendingUpload{**created, {}};
  }

  PendingUpload pending{*chosenId, {}};
  std::optional<std::string> marker;
  for (;;) {
    auto page = s3_->listParts(bucket, key, pending.uploadId, marker, isStopped);
    if (!page) return base::fail(page.error());
    for (const auto& part : page->parts) {
      if (part.partNumber && part.size && part.eTag) {
        pending.existingParts[*part.partNumber] = RemotePart{*part.size, *part.eTag};
      }
    }
    if (!page->isTruncated.value_or(false) || !page->nextPartNumberMarker) break;
    marker = page->nextPartNumberMarker;
  }
  return pending;
}

}  // namespace corvanthel::s3_engine
