// A request whose caller stops waiting is given up while it still waits for the store's
// reply, and is never sent again.

#include "s3-engine/S3Service.h"

#include <gtest/gtest.h>

#include <chrono>

#include "s3-engine/tests/SilentListener.h"

namespace corvanthel::s3_engine {
namespace {

using namespace std::chrono_literals;
using testing::SilentListener;

// Answers true from `after` on.
std::function<bool()> stopsAfter(std::chrono::milliseconds after) {
  const auto at = std::chrono::steady_clock::now() + after;
  return [at] { return std::chrono::steady_clock::now() >= at; };
}

TEST(StoppedRequest, AWaitingGetOrHeadIsGivenUpOnceAndNotRetried) {
  SilentListener store;
  ServiceSettings settings;
  settings.region = "us-east-1";
  settings.endpoint = "http://127.0.0.1:" + std::to_string(store.port());
  S3Service service(std::make_shared<StaticCredentialSource>(Credentials{"AK", "SK", std::nullopt}),
                    settings, RetryPolicy{std::chrono::milliseconds(10), 4}, HttpClient::shared());
  for (bool get : {true, false}) {
    SCOPED_TRACE(get ? "GET" : "HEAD");
    const int before = store.connections();
    const auto started = std::chrono::steady_clock::now();
    std::optional<Failure> failure;
    if (get) {
      const BodyConsumer consumer = [](std::span<const std::uint8_t>) { return true; };
      auto got = service.getObject("bucket", "key", std::nullopt, consumer, stopsAfter(200ms));
      ASSERT_FALSE(got.ok());
      failure = got.error();
    } else {
      auto head = service.headObject("bucket", "key", stopsAfter(200ms));
      ASSERT_FALSE(head.ok());
      failure = head.error();
    }
    // Without the stop the request would wait for the store's stall limit of minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    const auto* transport = std::get_if<TransportError>(&*failure);
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->description, kStoppedRequest);
    EXPECT_EQ(store.connections() - before, 1);
  }
}

}  // namespace
}  // namespace corvanthel::s3_engine
