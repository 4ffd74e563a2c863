// Folders as key prefixes: markers, deletion in batches, full key listings and totals.

#include "s3-engine/S3Client.h"
#include "s3-engine/S3Path.h"

namespace corvanthel::s3_engine {
namespace {

// S3 accepts at most 1000 keys in one DeleteObjects request.
constexpr std::size_t kDeleteBatch = 1000;

}  // namespace

base::Status<S3Error> S3Client::deleteItem(const std::string& path, bool isDirectory) const {
  const auto bucket = S3Path::bucket(path);
  if (!bucket) return base::fail(S3Error::notFound());
  if (!isDirectory) {
    const std::string key = S3Path::key(path);
    if (key.empty()) return base::fail(S3Error::unsupported());
    auto removed = s3_->deleteObject(*bucket, key);
    if (!removed) return base::fail(mapError(removed.error()));
    return Done{};
  }
  const std::string prefix = S3Path::prefix(path);
  // An empty prefix matches every key, so going on would empty the whole bucket.
  if (prefix.empty()) return base::fail(S3Error::unsupported());
  auto removed = deletePrefix(*bucket, prefix);
  if (!removed) return base::fail(mapError(removed.error()));
  return Done{};
}

base::Status<S3Error> S3Client::createFolder(const std::string& path) const {
  const auto bucket = S3Path::bucket(path);
  const std::string prefix = S3Path::prefix(path);
  if (!bucket || prefix.empty()) return base::fail(S3Error::unsupported());
  // The folder is an empty object whose key is the prefix itself; list() leaves it out of the
  // folder's own entries.
  auto put = s3_->putObject(*bucket, prefix, {});
  if (!put) return base::fail(mapError(put.error()));
  return Done{};
}

// Without a delimiter the pages hold keys of all depths, the folder's own marker included. The
// keys are gathered in full before the caller acts, so its deletions cannot disturb the paging.
Outcome<std::vector<std::string>> S3Client::listAllKeys(const std::string& bucket, const std::string& prefix) const {
  std::vector<std::string> keys;
  auto listed = forEachObjectPage(bucket, prefix, std::nullopt, [&](const ListObjectsV2Output& page) {
    for (const auto& object : page.contents) {
      if (object.key) keys.push_back(*object.key);
    }
  });
  if (!listed) return base::fail(listed.error());
  return keys;
}

Outcome<Done> S3Client::deletePrefix(const std::string& bucket, const std::string& prefix) const {
  auto keys = listAllKeys(bucket, prefix);
  if (!keys) return base::fail(keys.error());
  return deleteKeys(bucket, *keys);
}

Outcome<Done> S3Client::deleteKeys(const std::string& bucket, const std::vector<std::string>& keys) const {
  // 2500 keys go out as 0-999, 1000-1999 and 2000-2499. An empty list sends no request and
  // succeeds.
  for (std::size_t start = 0; start < keys.size(); start += kDeleteBatch) {
    const auto end = std::min(keys.size(), start + kDeleteBatch);
    const std::vector<std::string> batch(keys.begin() + static_cast<std::ptrdiff_t>(start),
                                         keys.begin() + static_cast<std::ptrdiff_t>(end));
    auto reply = s3_->deleteObjects(bucket, batch);
    if (!reply) return base::fail(reply.error());
    // A reply that succeeded as a whole can still report single keys that were not deleted. The
    // first batch with such errors ends the run: earlier deletions stand and later batches are not
    // sent.
    if (!reply->errors.empty()) {
      std::string named;
      for (const auto& error : reply->errors) {
        // An error without a key is not named but still counts in the number reported.
        if (!error.key) continue;
        if (!named.empty()) named += ", ";
        named += *error.key;
      }
      return base::fail(Failure{S3Error::message("partial delete failure (" + std::to_string(reply->errors.size()) +
                                                 " object(s)): " + named)});
    }
  }
  return Done{};
}

base::Result<std::uint64_t, TotalSizeFailure> S3Client::totalSize(const std::string& path,
                                                                  const CancellationTest& isCancelled) const {
  const auto bucket = S3Path::bucket(path);
  if (!bucket) return std::uint64_t{0};
  const std::string prefix = S3Path::prefix(path);
  const auto cancelled = [&] { return isCancelled && isCancelled(); };
  if (cancelled()) return base::fail(TotalSizeFailure{OperationCancelled{}});
  // Becomes empty once the sum no longer fits and stays so; the page callback then adds nothing
  // more and the next check stops the listing.
  std::optional<std::uint64_t> total = 0;
  auto listed = forEachObjectPage(
      *bucket, prefix, std::nullopt,
      [&](const ListObjectsV2Output& page) {
        if (total) total = addObjectSizes(*total, page.contents);
      },
      [&] { return !cancelled() && total.has_value(); });
  if (!listed) return base::fail(TotalSizeFailure{mapError(listed.error())});
  // Sizes that add up past 64 bits are not a folder any server holds.
  if (!total) return base::fail(TotalSizeFailure{S3Error::message("the folder's sizes add up to more than can be counted")});
  // The listing also stops early on an overflow, which has to be reported before this line; what
  // is left here is a cancellation.
  if (!*listed) return base::fail(TotalSizeFailure{OperationCancelled{}});
  return *total;
}

}  // namespace corvanthel::s3_engine
