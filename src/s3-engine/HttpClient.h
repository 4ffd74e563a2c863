#pragma once
// The process-wide HTTP client of the S3 layer: libcurl with one shared connection
// cache, DNS cache and TLS session cache, and a pool of reusable transfer handles.
// Calls block the calling thread and may be made from any number of threads at once.

#include "base/Result.h"
#include "s3-engine/S3Error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanthel::s3_engine {

struct HttpRequest {
  std::string method;  // GET, HEAD, PUT, POST or DELETE
  std::string url;     // sent exactly as given: no "." or ".." folding
  std::vector<std::pair<std::string, std::string>> headers;
  std::span<const std::uint8_t> body;
  // Answers true once nobody waits for the reply any more: the transfer is then given up
  // within about a second, even while it waits for the store.
  std::function<bool()> isStopped;
};

struct HttpResponse {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;            // the body, unless it was streamed to a consumer
  bool stoppedByConsumer = false;

  std::optional<std::string> header(std::string_view lowerName) const;
};

// Receives the body of a successful (2xx) reply as it arrives; false stops the transfer.
using BodyConsumer = std::function<bool(std::span<const std::uint8_t>)>;

// The description of the failure of a request given up through HttpRequest::isStopped.
inline constexpr const char* kStoppedRequest = "the request to the store was stopped";

class HttpClient {
 public:
  // The one client of the process, made on first use and never closed by its users.
  static HttpClient& shared();

  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends one request. A 2xx body goes to `consumer` when one is given; other bodies are
  // kept in the response (up to a cap). `delivered` is set when any body byte reached the
  // consumer, so that the caller knows whether the request can be sent again.
  base::Result<HttpResponse, TransportError> perform(const HttpRequest& request, const BodyConsumer* consumer,
                                                     bool* delivered = nullptr);

 private:
  struct Pool;
  std::unique_ptr<Pool> pool_;
};

}  // namespace corvanthel::s3_engine
