#pragma once
// What the integration tests of the S3 client share: clients for the two test servers,
// whole-object uploads and downloads, and the request log of our own test server.

#include "s3-engine/Digest.h"
#include "s3-engine/S3Client.h"
#include "tests/support/PeerInfo.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <set>

namespace corvanthel::s3_engine::testing {

inline S3ClientConfig s3rverConfig() {
  const int port = testsupport::peerPort("s3rver");
  return {"http://127.0.0.1:" + std::to_string(port), "us-east-1", "", true,
          testsupport::peerValue("s3rver", "access_key"), testsupport::peerValue("s3rver", "secret_key"),
          std::nullopt, 5368709120ULL};
}

inline S3ClientConfig testServerConfig() {
  const int port = testsupport::peerPort("s3test");
  return {"http://127.0.0.1:" + std::to_string(port), testsupport::peerValue("s3test", "region"), "", true,
          testsupport::peerValue("s3test", "access_key"), testsupport::peerValue("s3test", "secret_key"),
          std::nullopt, 5368709120ULL};
}

// A name that no other test uses (tests run side by side against one server).
inline std::string uniqueName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "-" + info->name();
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

inline Bytes randomBytes(std::size_t n, unsigned seed) {
  Bytes out(n);
  std::mt19937 random(seed);
  for (std::size_t i = 0; i + 4 <= n; i += 4) {
    const auto v = random();
    std::memcpy(out.data() + i, &v, 4);
  }
  for (std::size_t i = n - n % 4; i < n; ++i) out[i] = static_cast<std::uint8_t>(random());
  return out;
}

// A producer over a buffer in chunks of `chunk` bytes; it can stop with an abort after
// `abortAfter` bytes.
inline ChunkProducer producerOf(const Bytes& data, std::size_t chunk, std::size_t abortAfter = SIZE_MAX) {
  auto offset = std::make_shared<std::size_t>(0);
  return [&data, chunk, abortAfter, offset]() {
    if (*offset >= abortAfter) return ProducedChunk::aborted();
    if (*offset >= data.size()) return ProducedChunk::end();
    const auto n = std::min({chunk, data.size() - *offset, abortAfter - *offset});
    Bytes bytes(data.begin() + static_cast<std::ptrdiff_t>(*offset),
                data.begin() + static_cast<std::ptrdiff_t>(*offset + n));
    *offset += n;
    return ProducedChunk::data(std::move(bytes));
  };
}

inline base::Result<Bytes, S3Error> downloadAll(const S3Client& client, const std::string& path,
                                               std::uint64_t offset = 0) {
  Bytes all;
  auto done = client.download(path, offset, [&](Bytes chunk) {
    all.insert(all.end(), chunk.begin(), chunk.end());
    return true;
  });
  if (!done) return base::fail(done.error());
  return all;
}

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Our test server's record of the requests for one bucket.
inline std::vector<nlohmann::json> requestLog(const std::string& bucket) {
  const auto run = testsupport::runCommand("curl -s http://127.0.0.1:" + std::to_string(testsupport::peerPort("s3test")) +
                                           "/_control/log/" + bucket);
  std::vector<nlohmann::json> out;
  std::istringstream in(run.output);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

inline std::vector<std::string> operations(const std::vector<nlohmann::json>& log) {
  std::vector<std::string> out;
  for (const auto& entry : log) out.push_back(entry["op"].get<std::string>());
  return out;
}

// Arranges a failure on our test server: {"op": ..., "part": n, "mode": ..., "times": n}.
inline void arrange(const std::string& bucket, const nlohmann::json& fault, const std::string& what = "fault") {
  const auto run = testsupport::runCommand("curl -s -X POST --data-binary '" + fault.dump() + "' http://127.0.0.1:" +
                                           std::to_string(testsupport::peerPort("s3test")) + "/_control/" + what +
                                           "/" + bucket);
  ASSERT_EQ(run.status, 0);
}

// Writes one object per name under `top`, each holding its own key, and checks that the
// listing, the reads, a folder move and a folder delete (or, with `withMoves` false,
// single deletes) keep every key exactly.
inline void expectKeysRoundTrip(S3Client& client, const std::string& bucket, const std::string& top,
                                const std::vector<std::string>& names, bool withMoves) {
  const auto& s3 = client.service();
  for (const auto& n : names) {
    const std::string key = top + "/" + n;
    const auto put = s3.putObject(bucket, key, asBytes(key));
    ASSERT_TRUE(put.ok()) << key << ": " << describe(put.error());
  }
  auto listed = s3.listObjectsV2(bucket, top + "/", std::nullopt, std::nullopt);
  ASSERT_TRUE(listed.ok());
  std::set<std::string> keys;
  for (const auto& c : listed->contents) keys.insert(*c.key);
  for (const auto& n : names) {
    const std::string key = top + "/" + n;
    EXPECT_TRUE(keys.count(key)) << key;
    Bytes got;
    const auto read = s3.getObject(bucket, key, std::nullopt, [&](std::span<const std::uint8_t> b) {
      got.insert(got.end(), b.begin(), b.end());
      return true;
    });
    ASSERT_TRUE(read.ok()) << key;
    EXPECT_EQ(std::string(got.begin(), got.end()), key);
  }
  if (!withMoves) {
    for (const auto& n : names) ASSERT_TRUE(s3.deleteObject(bucket, top + "/" + n).ok()) << n;
    EXPECT_TRUE(s3.listObjectsV2(bucket, top + "/", std::nullopt, std::nullopt)->contents.empty());
    return;
  }
  ASSERT_TRUE(client.move("/" + bucket + "/" + top, "/" + bucket + "/" + top + "-moved").ok());
  listed = s3.listObjectsV2(bucket, top + "-moved/", std::nullopt, std::nullopt);
  ASSERT_TRUE(listed.ok());
  std::set<std::string> moved;
  for (const auto& c : listed->contents) moved.insert(c.key->substr(top.size() + 7));
  EXPECT_EQ(moved, std::set<std::string>(names.begin(), names.end()));
  EXPECT_TRUE(s3.listObjectsV2(bucket, top + "/", std::nullopt, std::nullopt)->contents.empty());
  ASSERT_TRUE(client.deleteItem("/" + bucket + "/" + top + "-moved", true).ok());
  EXPECT_TRUE(s3.listObjectsV2(bucket, top + "-moved/", std::nullopt, std::nullopt)->contents.empty());
}

}  // namespace corvanthel::s3_engine::testing
