/*
 * Performs blocking HTTP requests with libcurl. A request borrows an easy handle from a pool, sets
 * every option anew, runs, and gives the handle back on every way out. While it runs, curl calls
 * the callbacks below, which share one Transfer: they send the request body, collect the headers,
 * and pass the reply body to the caller's consumer or into memory. The outcome is then told apart
 * from curl's result code and the flags the callbacks left in the Transfer.
 */
#include "s3-engine/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <mutex>

namespace corvanthel::s3_engine {
namespace {

// Failures of the connection itself: the store not reached, or the exchange broken off.
bool isConnectionFailure(CURLcode code) {
  // The answer travels with the TransportError, so a caller can tell a broken connection from
  // other failures. Codes not listed count as other failures.
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return true;
    default:
      return false;
  }
}

// Replies that are read into memory (XML documents, error bodies) are capped.
constexpr std::size_t kMaxReplyBody = 64u << 20;
constexpr long kConnectTimeoutSeconds = 30;
// Used with a limit of one byte per second: a transfer that stays below it this long fails with
// CURLE_OPERATION_TIMEDOUT. There is no limit on the total time, so a slow but moving transfer
// goes on.
constexpr long kStallSeconds = 120;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// The state of one perform() call, handed to the callbacks as their user pointer. The pointers are
// borrowed and must stay valid until curl_easy_perform returns.
struct Transfer {
  const HttpRequest* request = nullptr;
  const BodyConsumer* consumer = nullptr;
  CURL* easy = nullptr;
  HttpResponse response;
  std::size_t readOffset = 0;
  bool delivered = false;
  bool tooLarge = false;
};

std::string lower(std::string_view text) {
  std::string out(text);
  // The parameter is unsigned char because tolower is undefined for negative values.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Curl passes one whole header line at a time, without a terminating zero. Returning any other
// number than the bytes received would abort the transfer.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    t->response.headers.clear();  // a new reply (after an interim one) starts here
    return size * count;
  }
  // The blank line that ends the headers has no colon and is passed over.
  const auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
      value.remove_suffix(1);
    }
    t->response.headers.emplace_back(lower(line.substr(0, colon)), std::string(value));
  }
  return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // The status decides where the bytes go: with a consumer set, a 206 reply goes to it, while the
  // body of a 404 is still kept in memory for the caller.
  long status = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
  if (t->consumer != nullptr && status >= 200 && status < 300) {
    if (n == 0) return 0;
    // Set before the consumer runs, so it is true even when the consumer refuses the first piece.
    t->delivered = true;
    if (!(*t->consumer)({reinterpret_cast<const std::uint8_t*>(data), n})) {
      t->response.stoppedByConsumer = true;
      // Accepting fewer bytes than offered makes curl end with CURLE_WRITE_ERROR; the flag tells
      // perform() that this was a wanted stop.
      return 0;
    }
    return n;
  }
  // Tested before appending, so the body never grows past the cap; a reply of exactly 64 MiB still
  // fits.
  if (t->response.body.size() + n > kMaxReplyBody) {
    t->tooLarge = true;
    return 0;
  }
  t->response.body.append(data, n);
  return n;
}

size_t onRead(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const auto body = t->request->body;
  // With 5 bytes of body and 3 already sent, this call gives 2 and the next gives 0, which curl
  // takes as the end.
  const size_t n = std::min(size * count, body.size() - t->readOffset);
  if (n > 0) std::memcpy(buffer, body.data() + t->readOffset, n);
  t->readOffset += n;
  return n;
}

// Curl calls this when it has to send the body again, for example after a reused connection turned
// out to be closed. An offset equal to the body size is valid and leaves nothing to read.
int onSeek(void* user, curl_off_t offset, int origin) {
  auto* t = static_cast<Transfer*>(user);
  if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > t->request->body.size()) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  t->readOffset = static_cast<size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* t = static_cast<Transfer*>(user);
  // A nonzero result makes curl end with CURLE_ABORTED_BY_CALLBACK. perform() installs this
  // callback only when isStopped is set.
  return t->request->isStopped() ? 1 : 0;
}

}  // namespace

// The name must be given in lower case, since onHeader stores names that way. Of repeated headers
// the first is returned.
std::optional<std::string> HttpResponse::header(std::string_view lowerName) const {
  for (const auto& [name, value] : headers) {
    if (name == lowerName) return value;
  }
  return std::nullopt;
}

// Keeps idle handles for reuse and the share object through which they use each other's
// connections, DNS answers and TLS sessions.
struct HttpClient::Pool {
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data; curl names the kind in the lock and unlock calls.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::mutex idleLock;
  std::vector<CURL*> idle;

  Pool() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Pool::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Pool() {
    // The handles go first, because curl refuses to free a share that a handle still uses.
    for (CURL* easy : idle) curl_easy_cleanup(easy);
    curl_share_cleanup(share);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Pool*>(user)->locks[static_cast<size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Pool*>(user)->locks[static_cast<size_t>(data)].unlock();
  }

  CURL* take() {
    {
      std::lock_guard guard(idleLock);
      if (!idle.empty()) {
        CURL* easy = idle.back();
        idle.pop_back();
        // Clears the last request's options, among them pointers to a Transfer and a header list
        // that no longer exist. Open connections survive the reset.
        curl_easy_reset(easy);
        return easy;
      }
    }
    return curl_easy_init();
  }
  void give(CURL* easy) {
    std::lock_guard guard(idleLock);
    idle.push_back(easy);
  }
};

HttpClient& HttpClient::shared() {
  static HttpClient client;
  return client;
}

HttpClient::HttpClient() : pool_(std::make_unique<Pool>()) {}
HttpClient::~HttpClient() = default;

base::Result<HttpResponse, TransportError> HttpClient::perform(const HttpRequest& request,
                                                               const BodyConsumer* consumer, bool* delivered) {
  CURL* easy = pool_->take();
  if (easy == nullptr) return base::fail(TransportError{"could not start an HTTP transfer"});
  // Declared before the transfer state, so its destructor runs last and no other thread can take
  // the handle while that state is still being destroyed.
  struct Giver {
    Pool& pool;
    CURL* easy;
    ~Giver() { pool.give(easy); }
  } giver{*pool_, easy};

  Transfer t;
  t.request = &request;
  t.consumer = consumer;
  t.easy = easy;
  std::array<char, CURL_ERROR_SIZE> errorText{};

  HeaderList headers;
  auto add = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    // On failure curl returns null and leaves the old list as it was, so that list stays owned. On
    // success the old pointer is released first, because the new head may be the same node and
    // must not be freed.
    if (next != nullptr) {
      (void)headers.release();
      headers.reset(next);
    }
  };
  for (const auto& [name, value] : request.headers) add(name + ": " + value);
  // A name with no value removes the header that curl would add itself, so an upload does not wait
  // for a "100 Continue" reply.
  add("Expect:");

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_SHARE, pool_->share);
  // Otherwise curl would shorten a path such as "/a/../b" to "/b" and ask for a different object.
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  // Keeps curl from using signals for its timeouts, which matters in a program with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, 2L * 1024 * 1024);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText.data());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  if (request.isStopped) {
    // Curl calls the progress function only when NOPROGRESS is off, and it is on by default.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
  }

  if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    // Also tells curl not to wait for a body, which a HEAD reply lacks even when it states a
    // length.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method == "PUT" || request.method == "POST") {
    // Upload mode sends PUT and takes the body from onRead. POST uses the same path and changes
    // only the verb.
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &onRead);
    curl_easy_setopt(easy, CURLOPT_READDATA, &t);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &onSeek);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, &t);
    if (request.method == "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "POST");
  } else {
    // Other methods, such as DELETE, go out without the request's body.
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  const CURLcode code = curl_easy_perform(easy);
  // Filled in before the outcome is examined, so the caller learns it for failed transfers too. It
  // is left untouched when no handle could be had.
  if (delivered != nullptr) *delivered = t.delivered;
  // A stop by the consumer is a success with a partial reply. It and an oversized reply both end
  // in a curl write error, so both are handled before the general failure below.
  if (code == CURLE_WRITE_ERROR && t.response.stoppedByConsumer) {
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &t.response.status);
    return std::move(t.response);
  }
  if (t.tooLarge) {
    return base::fail(TransportError{"the store's reply is larger than " + std::to_string(kMaxReplyBody >> 20) +
                                     " MiB"});
  }
  if (code == CURLE_ABORTED_BY_CALLBACK) return base::fail(TransportError{kStoppedRequest});
  if (code != CURLE_OK) {
    // The error buffer has the more exact text when curl filled it; otherwise the code's general
    // description is used.
    const std::string detail = errorText[0] != '\0' ? errorText.data() : curl_easy_strerror(code);
    return base::fail(TransportError{"the request to the store failed: " + detail, isConnectionFailure(code)});
  }
  // An HTTP error status is not a transport failure: a 404 or 503 arrives here as a normal
  // response for the caller to judge.
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &t.response.status);
  return std::move(t.response);
}

}  // namespace corvanthel::s3_engine
