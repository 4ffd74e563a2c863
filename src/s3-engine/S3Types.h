#pragma once
// The records the S3 client is configured with and answers with, and the shapes of
// the chunk callbacks of downloads and uploads.

#include "base/IsoTime.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvanthel::s3_engine {

struct S3ClientConfig {
  std::string endpoint;  // empty: the standard endpoint of the region
  std::string region;
  std::string defaultBucket;
  bool pathStyle = false;
  std::string accessKey;
  std::string secretKey;
  std::optional<std::string> sessionToken;
  std::uint64_t multipartCopyThreshold = 0;
};

struct S3Entry {
  std::string name;
  bool isDirectory = false;
  std::uint64_t size = 0;
  std::optional<base::SystemTime> modified;
  // The key as listed (a folder's ends with "/"; empty for a bucket). A key with an
  // empty segment ("a//x") has a name that a path cannot lead back to.
  std::string key;
  bool operator==(const S3Entry&) const = default;
};

struct S3ObjectInfo {
  std::uint64_t size = 0;
  std::optional<base::SystemTime> modified;
  bool operator==(const S3ObjectInfo&) const = default;
};

using Bytes = std::vector<std::uint8_t>;

// Receives one downloaded chunk; false stops the download (which is no failure).
using ChunkConsumer = std::function<bool(Bytes chunk)>;

// What an upload's producer hands over next: bytes, the end of the data, or word that
// the data will not be complete (paused, cancelled, the source failed). An aborted
// upload is never written as a whole object.
struct ProducedChunk {
  enum class State { data, end, aborted };
  State state = State::end;
  Bytes bytes;

  static ProducedChunk data(Bytes bytes) { return {State::data, std::move(bytes)}; }
  static ProducedChunk end() { return {State::end, {}}; }
  static ProducedChunk aborted() { return {State::aborted, {}}; }
};
using ChunkProducer = std::function<ProducedChunk()>;

// The failure of a folder total whose task was cancelled; not an S3Error.
struct OperationCancelled {
  bool operator==(const OperationCancelled&) const = default;
};

// Answers true once the task that runs an operation has been cancelled.
using CancellationTest = std::function<bool()>;

}  // namespace corvanthel::s3_engine
