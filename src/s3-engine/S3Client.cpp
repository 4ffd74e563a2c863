/*
 * Turns a config into one S3Service, sends the browsing requests through it and translates their
 * failures. Listings of objects run through forEachObjectPage, which follows the continuation
 * tokens and hands each page to a callback; list() turns the pages into entries, while the key
 * listing and the total size use the same loop without a delimiter. Inner steps pass a Failure on
 * unchanged, and the operations that answer with an S3Error convert it through mapError as they
 * return.
 */
#include "s3-engine/S3Client.h"

#include "s3-engine/S3Path.h"

namespace corvanthel::s3_engine {
namespace {

// A missing or negative size counts as 0; cast directly, -1 would become the largest 64-bit
// number.
std::uint64_t positiveSize(const std::optional<std::int64_t>& size) {
  return size && *size > 0 ? static_cast<std::uint64_t>(*size) : 0;
}

}  // namespace

S3Client::S3Client(S3ClientConfig config) : config_(std::move(config)) {
  auto credentials = std::make_shared<StaticCredentialSource>(
      Credentials{config_.accessKey, config_.secretKey, config_.sessionToken});
  ServiceSettings settings;
  settings.region = config_.region;
  // An empty endpoint in the config leaves the default of ServiceSettings in place.
  if (!config_.endpoint.empty()) settings.endpoint = config_.endpoint;
  settings.forceVirtualHost = !config_.pathStyle;
  s3_ = std::make_shared<S3Service>(std::move(credentials), std::move(settings), RetryPolicy{},
                                    HttpClient::shared());
}

std::string S3Client::rootPath() const {
  return config_.defaultBucket.empty() ? "/" : "/" + config_.defaultBucket + "/";
}

base::Status<Failure> S3Client::shutdown() { return s3_->shutdown(); }

S3Error S3Client::mapError(const Failure& failure) {
  if (const auto* own = std::get_if<S3Error>(&failure)) return *own;
  if (const auto* error = std::get_if<ServiceError>(&failure)) {
    // The status decides before the code does. The codes below serve replies with another status,
    // such as the 0 of an error found inside a 200 reply.
    if (error->status == 404) return S3Error::notFound();
    if (error->status == 403) return S3Error::accessDenied();
    const auto& code = error->code;
    if (code == "NoSuchKey" || code == "NoSuchBucket" || code == "NotFound") return S3Error::notFound();
    if (code == "AccessDenied" || code == "AllAccessDisabled" || code == "SignatureDoesNotMatch") {
      return S3Error::accessDenied();
    }
    if (code == "ExpiredToken" || code == "ExpiredTokenException" || code == "InvalidToken" ||
        code == "TokenRefreshRequired") {
      return S3Error::credentialsExpired();
    }
    return S3Error::message(code + ": " + (error->message.empty() ? error->description() : error->message));
  }
  // No usable reply. Only a store that could not be reached or a connection that broke
  // is a lost connection, which a transfer resumes later; a reply that could not be used
  // stays an error of its own.
  const auto& transport = std::get<TransportError>(failure);
  if (transport.lost) return S3Error::connectionLost(transport.description);
  return S3Error::message(transport.description);
}

base::Result<std::vector<S3Entry>, S3Error> S3Client::list(const std::string& path) const {
  const auto bucket = S3Path::bucket(path);
  if (!bucket) return listBuckets();
  const std::string prefix = S3Path::prefix(path);
  std::vector<S3Entry> entries;
  // The "/" delimiter keeps the listing to one level: with prefix "a/", the key "a/b/c" shows up
  // only as the common prefix "a/b/".
  auto listed = forEachObjectPage(*bucket, prefix, std::string("/"), [&](const ListObjectsV2Output& page) {
    for (const auto& folder : page.commonPrefixes) {
      entries.push_back({S3Path::name(folder), true, 0, std::nullopt, folder});
    }
    for (const auto& object : page.contents) {
      if (!object.key || *object.key == prefix) continue;  // the folder's own marker
      entries.push_back({S3Path::name(*object.key), false, positiveSize(object.size), object.lastModified, *object.key});
    }
  });
  if (!listed) return base::fail(mapError(listed.error()));
  return entries;
}

Outcome<bool> S3Client::forEachObjectPage(const std::string& bucket, const std::string& prefix,
                                          const std::optional<std::string>& delimiter,
                                          const std::function<void(const ListObjectsV2Output&)>& onPage,
                                          const std::function<bool()>& goOn) const {
  // No token asks for the first page; after that it holds the token of the page just handled.
  std::optional<std::string> token;
  for (;;) {
    auto page = s3_->listObjectsV2(bucket, prefix, delimiter, token);
    if (!page) return base::fail(page.error());
    onPage(*page);
    // A truncated page without a token also ends the listing, because asking again without one
    // would start over at the first page. `goOn` is asked only when another page is due, so a
    // listing that reaches its end answers true whatever `goOn` would say.
    if (!page->isTruncated.value_or(false) || !page->nextContinuationToken) return true;
    if (goOn && !goOn()) return false;
    token = page->nextContinuationToken;
  }
}

base::Result<std::vector<S3Entry>, S3Error> S3Client::listBuckets() const {
  auto reply = s3_->listBuckets();
  if (!reply) return base::fail(mapError(reply.error()));
  std::vector<S3Entry> entries;
  for (const auto& bucket : reply->buckets) {
    if (bucket.name) entries.push_back({*bucket.name, true, 0, bucket.creationDate, {}});
  }
  return entries;
}

base::Result<std::optional<S3ObjectInfo>, S3Error> S3Client::objectInfo(const std::string& path,
                                                                        const CancellationTest& isStopped) const {
  const auto bucket = S3Path::bucket(path);
  if (!bucket) return std::optional<S3ObjectInfo>{};
  auto head = s3_->headObject(*bucket, S3Path::key(path), isStopped);
  if (!head) {
    const S3Error error = mapError(head.error());
    // A missing object is an answer here, not a failure: the caller gets an empty optional, as for
    // a path without a bucket.
    if (error.kind() == S3Error::Kind::notFound) return std::optional<S3ObjectInfo>{};
    return base::fail(error);
  }
  return std::optional<S3ObjectInfo>(S3ObjectInfo{positiveSize(head->contentLength), head->lastModified});
}

}  // namespace corvanthel::s3_engine
