/*
 * Sends signed S3 requests and turns the replies into typed results or failures. Each operation
 * fills a Call and passes it to send, which refuses work after shutdown and repeats failed
 * attempts; sendOnce does one attempt, from fresh credentials through target and signing to the
 * HTTP client. Replies with an XML result then go through a reader from S3Replies, mostly by way
 * of readBody. The shutdown flag is checked at the start of send, so a call already in its retry
 * loop runs on.
 */
#include "s3-engine/S3Service.h"

#include "base/Base64.h"
#include "s3-engine/Digest.h"
#include "s3-engine/SigV4.h"
#include "s3-engine/UriEncoding.h"

#include <algorithm>
#include <random>
#include <thread>

namespace corvanthel::s3_engine {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Describes one operation independently of any attempt, so that send can sign and send it again.
// The operations fill it with designated initializers, which must follow the order of declaration,
// so moving a field breaks them.
struct S3Service::Call {
  std::string method{};
  std::string bucket{};
  std::string key{};
  bool objectCall = false;  // a request on an object, which needs a key
  Pairs query{};
  Pairs headers{};
  // A view only: the bytes must stay alive until send returns, because each attempt hashes and
  // sends them again.
  std::span<const std::uint8_t> body{};
  bool errorMayHide200 = false;  // the operation can report an error inside a 200 reply
  // Borrowed from the caller for the length of the call; null when the operation takes no streamed
  // body.
  const BodyConsumer* consumer = nullptr;
  std::function<bool()> isStopped{};  // a request nobody waits for is given up, never retried
};

namespace {

constexpr auto kMaxRetryDelay = std::chrono::milliseconds(20000);

struct Endpoint {
  std::string scheme;
  std::string host;
  std::string basePath;  // without a trailing "/"
};

Endpoint parseEndpoint(const std::string& text) {
  Endpoint out;
  std::string rest = text;
  const auto sep = rest.find("://");
  if (sep != std::string::npos) {
    out.scheme = rest.substr(0, sep);
    std::transform(out.scheme.begin(), out.scheme.end(), out.scheme.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    rest = rest.substr(sep + 3);
  } else {
    out.scheme = "https";
  }
  const auto slash = rest.find('/');
  // Without a slash the position is npos, and substr then takes the whole rest as the host.
  out.host = rest.substr(0, slash);
  if (slash != std::string::npos) out.basePath = rest.substr(slash);
  while (!out.basePath.empty() && out.basePath.back() == '/') out.basePath.pop_back();
  return out;
}

// Bucket names that can be the first label of a host name under a wildcard certificate.
bool hostFriendly(const std::string& bucket) {
  // A DNS label holds at most 63 characters and may not begin or end with a hyphen. An empty
  // bucket fails here too, which keeps ListBuckets on the plain host.
  if (bucket.size() < 3 || bucket.size() > 63 || bucket.front() == '-' || bucket.back() == '-') return false;
  // Dots are refused because a wildcard covers a single label: "my.bucket" would add two, so
  // target puts such a name in the path.
  return std::all_of(bucket.begin(), bucket.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

bool retryableStatus(long status) { return status == 500 || status == 502 || status == 503 || status == 504; }

// Complements the status test: a code can ask for a retry under a status that does not, such as
// RequestTimeout with 400, or inside a 200 reply.
bool retryableCode(const std::string& code) {
  return code == "SlowDown" || code == "RequestTimeout" || code == "InternalError";
}

// Stands in for the store's code when the reply has none, as with HEAD, whose replies carry no
// body. A status not listed keeps its number: 409 gives "HTTP409".
std::string codeForStatus(long status) {
  switch (status) {
    case 400: return "BadRequest";
    case 403: return "Forbidden";
    case 404: return "NotFound";
    case 412: return "PreconditionFailed";
    default: return "HTTP" + std::to_string(status);
  }
}

// Prefers what the XML body says and falls back to the status and the x-amz-request-id header, so
// the code is filled in even for an empty or foreign body.
ServiceError errorFromReply(const HttpResponse& response) {
  ServiceError error;
  error.status = response.status;
  error.requestId = response.header("x-amz-request-id").value_or("");
  if (const auto reply = readErrorReply(response.body)) {
    error.code = reply->code.empty() ? codeForStatus(response.status) : reply->code;
    error.message = reply->message.value_or("");
    if (reply->requestId) error.requestId = *reply->requestId;
  } else {
    error.code = codeForStatus(response.status);
  }
  return error;
}

// Made only after send has returned, so an unreadable reply is reported and not retried.
Failure unreadable(const std::string& what, const std::string& why) {
  return TransportError{"the store's reply to " + what + " could not be read: " + why};
}

// Passes a failed send through unchanged and otherwise runs the reader on the body. The reader is
// a plain function pointer, which carries no default arguments, so the error string is handed over
// explicitly.
template <class T>
Outcome<T> readBody(const Outcome<HttpResponse>& response, const std::string& what,
                    std::optional<T> (*reader)(std::string_view, std::string*)) {
  if (!response) return base::fail(response.error());
  std::string why;
  auto value = reader(response->body, &why);
  if (!value) return base::fail(unreadable(what, why));
  return std::move(*value);
}

// Waits a random time between zero and a cap that doubles with each attempt, so that clients
// failing together do not all come back together. With a base delay of 100 ms, attempt 0 waits up
// to 100 ms and attempt 3 up to 800 ms; attempt 8 would reach 25600 ms and is held to 20000.
void sleepBeforeRetry(const RetryPolicy& policy, int attempt) {
  // Limiting the exponent to 20 keeps the shift valid however many retries the policy allows.
  auto cap = policy.baseDelay * (1LL << std::min(attempt, 20));
  cap = std::min<std::chrono::milliseconds>(cap, kMaxRetryDelay);
  std::mt19937_64 random{std::random_device{}()};
  std::uniform_int_distribution<long long> pick(0, std::max<long long>(cap.count(), 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(pick(random)));
}

}  // namespace

S3Service::S3Service(std::shared_ptr<const CredentialSource> credentials, ServiceSettings settings,
                     RetryPolicy retry, HttpClient& http)
    : credentials_(std::move(credentials)), settings_(std::move(settings)), retry_(retry), http_(http) {}

// Asks the source directly without looking at the shutdown flag or sending a request.
base::Result<Credentials, std::string> S3Service::credentials() const { return credentials_->credentials(); }

base::Status<Failure> S3Service::shutdown() {
  // The exchange sets the flag and reads its old value in one step, so of several concurrent
  // callers exactly one succeeds.
  if (shutDown_.exchange(true)) {
    return base::fail(Failure{TransportError{"the S3 service client has already been shut down"}});
  }
  return Done{};
}

// Decides whether the bucket goes into the host or the path. On AWS, bucket "photos" in region
// "eu-west-1" with key "a/b" gives host "photos.s3.eu-west-1.amazonaws.com" and path "/a/b", while
// "my.photos" stays in the path as "/my.photos/a/b".
RequestTarget S3Service::target(const std::string& bucket, const std::string& key) const {
  Endpoint endpoint;
  bool virtualHost = false;
  if (settings_.endpoint && !settings_.endpoint->empty()) {
    endpoint = parseEndpoint(*settings_.endpoint);
    // A custom endpoint gets the bucket in the path unless the setting forces otherwise, whatever
    // the bucket's name looks like.
    virtualHost = settings_.forceVirtualHost;
  } else {
    endpoint.scheme = "https";
    endpoint.host = settings_.region.empty() ? "s3.amazonaws.com" : "s3." + settings_.region + ".amazonaws.com";
    virtualHost = settings_.forceVirtualHost || hostFriendly(bucket);
  }
  RequestTarget out{endpoint.scheme, endpoint.host, endpoint.basePath};
  if (!bucket.empty() && virtualHost) {
    out.host = bucket + "." + endpoint.host;
  } else if (!bucket.empty()) {
    out.path += "/" + uriEncode(bucket);
  }
  if (!key.empty()) {
    out.path += "/" + uriEncodePath(key);
  } else if (out.path.empty()) {
    // A URL path cannot be empty in the signature, so a request on the bare host uses "/".
    out.path = "/";
  }
  return out;
}

// Does one complete attempt. Credentials and date are taken anew here, so a retry after a long
// wait is signed with the current time and with whatever keys the source then gives.
Outcome<HttpResponse> S3Service::sendOnce(const Call& call, bool& delivered) const {
  auto keys = credentials_->credentials();
  if (!keys) return base::fail(Failure{TransportError{keys.error()}});
  const auto where = target(call.bucket, call.key);
  const std::string date =
      amzDate(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count());

  SigningRequest signing;
  signing.method = call.method;
  // The same encoded path goes into the signature and the URL below; encoding it twice or
  // differently would make the store reject the signature.
  signing.encodedPath = where.path;
  signing.query = call.query;
  // An empty body is hashed as well, since the signature needs a payload hash for every request.
  signing.payloadHash = hexLower(sha256(call.body));
  signing.headers = call.headers;
  signing.headers.emplace_back("host", where.host);
  signing.headers.emplace_back("x-amz-date", date);
  signing.headers.emplace_back("x-amz-content-sha256", signing.payloadHash);
  // Temporary keys work only together with their token, and it has to be added before the
  // signature is computed so that it is covered.
  if (keys->sessionToken) signing.headers.emplace_back("x-amz-security-token", *keys->sessionToken);
  const SigningScope scope{keys->accessKeyId, keys->secretAccessKey, settings_.region, "s3", date};

  HttpRequest request;
  request.method = call.method;
  // The URL takes its query from the canonical form, so its order and escaping do not depend on
  // the order in which the operation added its pairs.
  const std::string query = canonicalQuery(call.query);
  request.url = where.scheme + "://" + where.host + where.path + (query.empty() ? "" : "?" + query);
  request.headers = signing.headers;
  // Added last because the signature covers the headers collected above and cannot include itself.
  request.headers.emplace_back("Authorization", authorizationHeader(signing, scope));
  request.body = call.body;
  request.isStopped = call.isStopped;

  auto sent = http_.perform(request, call.consumer, &delivered);
  if (!sent) return base::fail(Failure{sent.error()});
  HttpResponse* response = &sent.value();
  // Anything outside 200 to 299 is a failure, redirects included; none is followed here.
  if (response->status < 200 || response->status >= 300) {
    return base::fail(Failure{errorFromReply(*response)});
  }
  // S3 can start a 200 reply to a long copy or completion before the work is done and then report
  // an error in the body. The status is not copied into the error, so send has the code to go by
  // when it considers a retry.
  if (call.errorMayHide200) {
    if (const auto reply = readErrorReply(response->body)) {
      ServiceError error;
      error.code = reply->code;
      error.message = reply->message.value_or("");
      error.requestId = reply->requestId.value_or("");
      return base::fail(Failure{error});
    }
  }
  return std::move(*response);
}

// Runs attempts until one succeeds, fails for good or uses up the retries. maxRetries counts
// repeats, not sends: with 3, attempts 0 to 3 make up to four requests.
Outcome<HttpResponse> S3Service::send(const Call& call) const {
  if (shutDown_.load()) {
    // Our side ended the connection (a disconnect, a reconnect that replaced this client):
    // for the jobs that still use it, the connection is lost.
    return base::fail(Failure{TransportError{"the S3 service client has been shut down", true}});
  }
  // Without a key, target would address the bucket itself, and a DELETE meant for an object would
  // become a request to delete the bucket.
  if (call.objectCall && call.key.empty()) {
    return base::fail(Failure{TransportError{"the request needs an object key"}});
  }
  for (int attempt = 0;; ++attempt) {
    bool delivered = false;
    auto response = sendOnce(call, delivered);
    if (response) return response;
    const Failure& failure = response.error();
    bool retryable = false;
    if (const auto* transport = std::get_if<TransportError>(&failure)) {
      // Of the transport failures only a lost connection is worth repeating; others, such as
      // missing credentials, are returned at once unless marked lost.
      retryable = transport->lost;
    } else if (const auto* error = std::get_if<ServiceError>(&failure)) {
      retryable = retryableStatus(error->status) || retryableCode(error->code);
    }
    // Bytes already handed on cannot be taken back, so such a download is never repeated.
    if (!retryable || delivered || attempt >= retry_.maxRetries) return response;
    // Checked before the wait, so a stopped caller gets the last failure without sitting through
    // the delay.
    if (call.isStopped && call.isStopped()) return response;
    sleepBeforeRetry(retry_, attempt);
  }
}

// With neither bucket nor key, the request goes to the root of the endpoint.
Outcome<ListBucketsOutput> S3Service::listBuckets() const {
  Call call{.method = "GET"};
  return readBody<ListBucketsOutput>(send(call), "ListBuckets", &readListBuckets);
}

// Fetches one page. While isTruncated is true, the caller repeats the call with the
// nextContinuationToken and the same prefix and delimiter. Without a delimiter the store returns
// every key under the prefix instead of grouping them.
Outcome<ListObjectsV2Output> S3Service::listObjectsV2(const std::string& bucket, const std::string& prefix,
                                                      const std::optional<std::string>& delimiter,
                                                      const std::optional<std::string>& continuationToken) const {
  Call call{.method = "GET", .bucket = bucket};
  call.query = {{"list-type", "2"}, {"prefix", prefix}};
  if (delimiter) call.query.emplace_back("delimiter", *delimiter);
  if (continuationToken) call.query.emplace_back("continuation-token", *continuationToken);
  return readBody<ListObjectsV2Output>(send(call), "ListObjectsV2", &readListObjectsV2);
}

// The answer comes from headers alone. A missing length or date is left unset, and only a length
// that cannot be converted fails the call.
Outcome<HeadObjectOutput> S3Service::headObject(const std::string& bucket, const std::string& key,
                                               const std::function<bool()>& isStopped) const {
  Call call{.method = "HEAD", .bucket = bucket, .key = key, .objectCall = true};
  call.isStopped = isStopped;
  auto response = send(call);
  if (!response) return base::fail(response.error());
  HeadObjectOutput out;
  if (const auto length = response->header("content-length")) {
    try {
      out.contentLength = std::stoll(*length);
    } catch (const std::exception&) {
      // stoll throws both for text that is no number and for one out of range; either ends here as
      // a failure.
      return base::fail(unreadable("HeadObject", "Content-Length is not a number"));
    }
  }
  // An unreadable date gives an absent time and does not fail the call.
  if (const auto modified = response->header("last-modified")) out.lastModified = parseHttpDate(*modified);
  return out;
}

// The body goes to the consumer piece by piece, and a success means only that the transfer
// finished. After a failure the consumer may already hold part of the data, because send does not
// repeat a download that has delivered bytes; the caller can resume with a range such as
// "bytes=100-".
Outcome<Done> S3Service::getObject(const std::string& bucket, const std::string& key,
                                   const std::optional<std::string>& range, const BodyConsumer& consumer,
                                   const std::function<bool()>& isStopped) const {
  Call call{.method = "GET", .bucket = bucket, .key = key, .objectCall = true};
  call.isStopped = isStopped;
  if (range) call.headers.emplace_back("range", *range);
  call.consumer = &consumer;
  auto response = send(call);
  if (!response) return base::fail(response.error());
  return Done{};
}

// Sends the whole body in one request. The caller keeps the bytes unchanged until this returns,
// since a retry reads them again.
Outcome<Done> S3Service::putObject(const std::string& bucket, const std::string& key,
                                   std::span<const std::uint8_t> body,
                                   const std::function<bool()>& isStopped) const {
  Call call{.method = "PUT", .bucket = bucket, .key = key, .objectCall = true, .body = body};
  call.isStopped = isStopped;
  auto response = send(call);
  if (!response) return base::fail(response.error());
  return Done{};
}

// A success can still hold no id, when the reply is the right document without an UploadId, so
// callers must check before uploading parts.
Outcome<std::optional<std::string>> S3Service::createMultipartUpload(const std::string& bucket,
                                                                     const std::string& key,
                                                                     const std::function<bool()>& isStopped) const {
  Call call{.method = "POST", .bucket = bucket, .key = key, .objectCall = true, .query = {{"uploads", ""}}};
  call.isStopped = isStopped;
  return readBody<std::optional<std::string>>(send(call), "CreateMultipartUpload", &readInitiateMultipartUpload);
}

// Gives back the ETag header as received, or nothing if the reply lacks it. The caller keeps it
// with the part number, as completeMultipartUpload needs both.
Outcome<std::optional<std::string>> S3Service::uploadPart(const std::string& bucket, const std::string& key,
                                                          int partNumber, const std::string& uploadId,
                                                          std::span<const std::uint8_t> body,
                                                          const std::function<bool()>& isStopped) const {
  Call call{.method = "PUT", .bucket = bucket, .key = key, .objectCall = true,
            .query = {{"partNumber", std::to_string(partNumber)}, {"uploadId", uploadId}}, .body = body};
  call.isStopped = isStopped;
  auto response = send(call);
  if (!response) return base::fail(response.error());
  return response->header("etag");
}

Outcome<Done> S3Service::completeMultipartUpload(const std::string& bucket, const std::string& key,
                                                 const std::string& uploadId,
                                                 const std::vector<CompletedPart>& parts,
                                                 const std::function<bool()>& isStopped) const {
  // The call holds only a view of this text, so it must live until send returns.
  const auto body = completeMultipartUploadBody(parts);
  if (!body) return base::fail(Failure{TransportError{"an ETag holds a character XML cannot carry"}});
  // errorMayHide200 matters here: without it a failed assembly reported inside a 200 reply would
  // pass for a finished object.
  Call call{.method = "POST", .bucket = bucket, .key = key, .objectCall = true, .query = {{"uploadId", uploadId}},
            .headers = {{"content-type", "application/xml"}}, .body = asBytes(*body), .errorMayHide200 = true};
  call.isStopped = isStopped;
  auto response = send(call);
  if (!response) return base::fail(response.error());
  return Done{};
}

// Takes no stop check, so cleaning up after a cancelled upload is not itself cut short and gets
// the usual retries.
Outcome<Done> S3Service::abortMultipartUpload(const std::string& bucket, const std::string& key,
                                              const std::string& uploadId) const {
  Call call{.method = "DELETE", .bucket = bucket, .key = key, .objectCall = true, .query = {{"uploadId", uploadId}}};
  auto response = send(call);
  if (!response) return base::fail(response.error());
  return Done{};
}

// Fetches one page of unfinished uploads. One key can have several, so the next page is found by
// both markers, taken together from the previous reply.
Outcome<ListMultipartUploadsOutput> S3Service::listMultipartUploads(
    const std::string& bucket, const std::string& prefix, const std::optional<std::string>& keyMarker,
    const std::optional<std::string>& uploadIdMarker, const std::function<bool()>& isStopped) const {
  Call call{.method = "GET", .bucket = bucket, .query = {{"uploads", ""}, {"prefix", prefix}}};
  call.isStopped = isStopped;
  if (keyMarker) call.query.emplace_back("key-marker", *keyMarker);
  if (uploadIdMarker) call.query.emplace_back("upload-id-marker", *uploadIdMarker);
  return readBody<ListMultipartUploadsOutput>(send(call), "ListMultipartUploads", &readListMultipartUploads);
}

// Fetches one page of the parts already stored; the marker from one reply is passed on as text to
// get the next.
Outcome<ListPartsOutput> S3Service::listParts(const std::string& bucket, const std::string& key,
                                              const std::string& uploadId,
                                              const std::optional<std::string>& partNumberMarker,
                                              const std::function<bool()>& isStopped) const {
  Call call{.method = "GET", .bucket = bucket, .key = key, .objectCall = true, .query = {{"uploadId", uploadId}}};
  call.isStopped = isStopped;
  if (partNumberMarker) call.query.emplace_back("part-number-marker", *partNumberMarker);
  return readBody<ListPartsOutput>(send(call), "ListParts", &readListParts);
}

// The copy source goes into the header as given, so the caller supplies it already URL-encoded.
// The data stays within the store.
Outcome<Done> S3Service::copyObject(const std::string& bucket, const std::string& copySource,
                                    const std::string& key) const {
  Call call{.method = "PUT", .bucket = bucket, .key = key, .objectCall = true,
            .headers = {{"x-amz-copy-source", copySource}}, .errorMayHide200 = true};
  auto response = send(call);
  if (!response) return base::fail(response.error());
  return Done{};
}

// The result has three levels: a failed request, a reply that is not a CopyPartResult, and such a
// reply without an ETag. Only when all are passed is there a tag for completing the upload.
Outcome<std::optional<std::optional<std::string>>> S3Service::uploadPartCopy(
    const std::string& bucket, const std::string& copySource, const std::string& range, const std::string& key,
    int partNumber, const std::string& uploadId) const {
  Call call{.method = "PUT", .bucket = bucket, .key = key, .objectCall = true,
            .query = {{"partNumber", std::to_string(partNumber)}, {"uploadId", uploadId}},
            .headers = {{"x-amz-copy-source", copySource}, {"x-amz-copy-source-range", range}},
            .errorMayHide200 = true};
  auto response = send(call);
  if (!response) return base::fail(response.error());
  // A reply that is no CopyPartResult document carries no ETag.
  return readCopyPartResult(response->body);
}

Outcome<Done> S3Service::deleteObject(const std::string& bucket, const std::string& key) const {
  Call call{.method = "DELETE", .bucket = bucket, .key = key, .objectCall = true};
  auto response = send(call);
  if (!response) return base::fail(response.error());
  return Done{};
}

// Success means the store answered, not that each key is gone: refused keys are listed in errors
// and must be checked. The keys go out in a single request, so splitting a long list is up to the
// caller.
Outcome<DeleteObjectsOutput> S3Service::deleteObjects(const std::string& bucket,
                                                      const std::vector<std::string>& keys) const {
  const auto body = deleteObjectsBody(keys);
  if (!body) return base::fail(Failure{TransportError{"a key holds a character XML cannot carry"}});
  // The MD5 and the body come from the same string, so the checksum matches the bytes sent. The
  // request acts on the bucket, hence no key and no objectCall.
  Call call{.method = "POST", .bucket = bucket, .query = {{"delete", ""}},
            .headers = {{"content-type", "application/xml"},
                        {"content-md5", base::base64Encode(md5(asBytes(*body)))}},
            .body = asBytes(*body)};
  return readBody<DeleteObjectsOutput>(send(call), "DeleteObjects", &readDeleteResult);
}

}  // namespace corvanthel::s3_engine
