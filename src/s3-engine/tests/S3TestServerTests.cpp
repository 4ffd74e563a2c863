// The S3 client against our own test server, which checks every signature and serves
// the multipart operations: multipart uploads and their resumption, part copies,
// credentials of each kind, retries, errors inside 200 replies and exact keys.

#include "s3-engine/S3ProfileResolver.h"
#include "s3-engine/tests/S3TestSupport.h"

#include <algorithm>
#include <fstream>
#include <thread>

namespace corvanthel::s3_engine {
namespace {

using namespace corvanthel::s3_engine::testing;
using nlohmann::json;

constexpr std::size_t MiB = 1024 * 1024;

struct Fixture : ::testing::Test {
  S3Client client{testServerConfig()};
  std::string bucket = uniqueName();
  std::string path(const std::string& key) const { return "/" + bucket + "/" + key; }
  std::vector<json> log() const { return requestLog(bucket); }
  std::vector<json> logOf(const std::string& op) const {
    std::vector<json> out;
    for (const auto& e : log()) {
      if (e["op"] == op) out.push_back(e);
    }
    return out;
  }
};

using TestServer = Fixture;

// The parts of an upload in part order: two of them travel at once, so the server may
// take them in either order.
std::vector<json> inPartOrder(std::vector<json> parts) {
  std::stable_sort(parts.begin(), parts.end(), [](const json& a, const json& b) {
    return std::stoi(a["query"]["partNumber"].get<std::string>()) <
           std::stoi(b["query"]["partNumber"].get<std::string>());
  });
  return parts;
}

TEST_F(TestServer, SmallUploadsAreOnePutObject) {
  for (const std::size_t size : {std::size_t{0}, 10 * std::size_t{1000}, 16 * MiB}) {
    const Bytes data = randomBytes(size, 3);
    const std::string key = "put-" + std::to_string(size);
    ASSERT_TRUE(client.upload(path(key), producerOf(data, MiB)).ok());
    EXPECT_EQ(downloadAll(client, path(key)).value(), data);
  }
  EXPECT_EQ(operations(log()), (std::vector<std::string>{"PutObject", "GetObject", "PutObject", "GetObject",
                                                         "PutObject", "GetObject"}));
  EXPECT_EQ(log()[0]["bodyLength"], 0);
  EXPECT_EQ(log()[4]["bodyLength"], 16 * MiB);
}

TEST_F(TestServer, MultipartUploadOf40MiB) {
  const Bytes data = randomBytes(40 * MiB, 4);
  ASSERT_TRUE(client.upload(path("big.bin"), producerOf(data, MiB)).ok());
  EXPECT_EQ(operations(log()), (std::vector<std::string>{"ListMultipartUploads", "CreateMultipartUpload", "UploadPart",
                                                         "UploadPart", "UploadPart", "CompleteMultipartUpload"}));
  const auto parts = inPartOrder(logOf("UploadPart"));
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0]["bodyLength"], 16 * MiB);
  EXPECT_EQ(parts[1]["bodyLength"], 16 * MiB);
  EXPECT_EQ(parts[2]["bodyLength"], 8 * MiB);
  EXPECT_EQ(parts[2]["query"]["partNumber"], "3");
  EXPECT_EQ(logOf("ListMultipartUploads")[0]["query"]["prefix"], "big.bin");
  EXPECT_EQ(downloadAll(client, path("big.bin")).value(), data);

  const Bytes oneMore = randomBytes(16 * MiB + 1, 5);
  ASSERT_TRUE(client.upload(path("one-more.bin"), producerOf(oneMore, 3 * MiB)).ok());
  auto more = logOf("UploadPart");
  ASSERT_EQ(more.size(), 5u);
  more = inPartOrder({more.begin() + 3, more.end()});
  EXPECT_EQ(more[0]["bodyLength"], 16 * MiB);
  EXPECT_EQ(more[1]["bodyLength"], 1);
  EXPECT_EQ((*client.objectInfo(path("one-more.bin")))->size, oneMore.size());
}

TEST_F(TestServer, ResumesAnInterruptedUploadReusingOnlyMatchingParts) {
  const Bytes data = randomBytes(40 * MiB, 6);
  arrange(bucket, {{"op", "UploadPart"}, {"part", 2}, {"mode", "status:400"}});
  const auto failed = client.upload(path("r.bin"), producerOf(data, MiB));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), S3Error::message("InjectedFailure: arranged by the test"));
  EXPECT_EQ(client.objectInfo(path("r.bin")).value(), std::nullopt);
  const auto before = log().size();

  ASSERT_TRUE(client.upload(path("r.bin"), producerOf(data, MiB)).ok());
  const auto all = log();
  std::vector<std::string> again;
  for (std::size_t i = before; i < all.size(); ++i) {
    again.push_back(all[i]["op"].get<std::string>() +
                    (all[i]["op"] == "UploadPart" ? all[i]["query"]["partNumber"].get<std::string>() : ""));
  }
  // Part 3 was on the wire beside part 2 when part 2 failed, so only part 2 is sent again.
  EXPECT_EQ(again, (std::vector<std::string>{"ListMultipartUploads", "ListParts", "UploadPart2",
                                             "CompleteMultipartUpload"}));
  EXPECT_EQ(downloadAll(client, path("r.bin")).value(), data);

  // A pending upload of other bytes of the same size: its part 1 is not taken.
  arrange(bucket, {{"op", "UploadPart"}, {"part", 2}, {"mode", "status:400"}});
  ASSERT_FALSE(client.upload(path("c.bin"), producerOf(randomBytes(40 * MiB, 7), MiB)).ok());
  const Bytes other = randomBytes(40 * MiB, 8);
  ASSERT_TRUE(client.upload(path("c.bin"), producerOf(other, MiB)).ok());
  const auto sent = logOf("UploadPart");
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(inPartOrder({sent.end() - 3, sent.end()})[0]["query"]["partNumber"], "1");
  EXPECT_EQ(downloadAll(client, path("c.bin")).value(), other);
}

TEST_F(TestServer, AnAbortedUploadIsNeverCompleted) {
  const Bytes data = randomBytes(40 * MiB, 9);
  // Stopped in the first part: nothing at all is written.
  auto stopped = client.upload(path("a.bin"), producerOf(data, MiB, 5 * MiB));
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().kind(), S3Error::Kind::message);
  EXPECT_TRUE(log().empty());
  // Stopped in the third part: parts 1 and 2 stay pending, nothing is completed.
  stopped = client.upload(path("a.bin"), producerOf(data, MiB, 36 * MiB));
  ASSERT_FALSE(stopped.ok());
  EXPECT_TRUE(logOf("CompleteMultipartUpload").empty());
  EXPECT_TRUE(logOf("PutObject").empty());
  EXPECT_EQ(client.objectInfo(path("a.bin")).value(), std::nullopt);
  // The whole data later: both parts are reused.
  ASSERT_TRUE(client.upload(path("a.bin"), producerOf(data, MiB)).ok());
  EXPECT_EQ(logOf("UploadPart").size(), 3u);
  EXPECT_EQ(downloadAll(client, path("a.bin")).value(), data);
}

TEST_F(TestServer, ResumesTheLatestPendingUploadOfExactlyThatKey) {
  const auto& s3 = client.service();
  const Bytes data = randomBytes(20 * MiB, 10);
  const std::string older = **s3.createMultipartUpload(bucket, "k.bin");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string later = **s3.createMultipartUpload(bucket, "k.bin");
  ASSERT_TRUE(s3.uploadPart(bucket, "k.bin", 1, later, std::span(data).first(16 * MiB)).ok());
  const std::string longer = **s3.createMultipartUpload(bucket, "n.bin.bak");

  ASSERT_TRUE(client.upload(path("k.bin"), producerOf(data, MiB)).ok());
  const auto listed = logOf("ListParts");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["query"]["uploadId"], later);
  EXPECT_EQ(logOf("UploadPart").back()["query"]["partNumber"], "2");
  EXPECT_EQ(downloadAll(client, path("k.bin")).value(), data);
  EXPECT_TRUE(s3.listParts(bucket, "k.bin", older, std::nullopt).ok());  // left as it was

  ASSERT_TRUE(client.upload(path("n.bin"), producerOf(data, MiB)).ok());
  EXPECT_EQ(logOf("CreateMultipartUpload").size(), 4u);
  EXPECT_TRUE(s3.listParts(bucket, "n.bin.bak", longer, std::nullopt).ok());
}

TEST_F(TestServer, MissingETagOrUploadIdEndsTheUpload) {
  const Bytes data = randomBytes(40 * MiB, 11);
  arrange(bucket, {{"op", "UploadPart"}, {"part", 3}, {"mode", "noetag"}});
  EXPECT_EQ(client.upload(path("e.bin"), producerOf(data, MiB)).error(),
            S3Error::message("uploadPart returned no ETag for part 3"));
  EXPECT_TRUE(logOf("AbortMultipartUpload").empty());

  arrange(bucket, {{"op", "CreateMultipartUpload"}, {"mode", "noid"}});
  EXPECT_EQ(client.upload(path("x/y.bin"), producerOf(randomBytes(17 * MiB, 12), MiB)).error(),
            S3Error::message("createMultipartUpload returned no uploadId for key x/y.bin"));
}

TEST_F(TestServer, CopiesInPartsAboveTheThreshold) {
  auto config = testServerConfig();
  config.multipartCopyThreshold = 4;
  S3Client small(config);
  const Bytes data = bytesOf("0123456789");
  ASSERT_TRUE(small.upload(path("src"), producerOf(data, 3)).ok());
  ASSERT_TRUE(small.upload(path("four"), producerOf(bytesOf("abcd"), 3)).ok());
  ASSERT_TRUE(small.move(path("src"), path("dst dir/copied+1")).ok());
  std::vector<std::string> ranges;
  for (const auto& e : logOf("UploadPartCopy")) ranges.push_back(e["copyRange"]);
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-3", "bytes=4-7", "bytes=8-9"}));
  EXPECT_EQ(logOf("UploadPartCopy")[0]["copySource"], bucket + "/src");
  EXPECT_EQ(downloadAll(small, path("dst dir/copied+1")).value(), data);
  EXPECT_EQ(small.objectInfo(path("src")).value(), std::nullopt);

  ASSERT_TRUE(small.move(path("four"), path("four-moved")).ok());
  EXPECT_EQ(logOf("CopyObject").size(), 1u);  // exactly the threshold: one CopyObject

  arrange(bucket, {{"op", "UploadPartCopy"}, {"part", 3}, {"mode", "noetag"}});
  EXPECT_EQ(small.move(path("dst dir/copied+1"), path("again")).error(),
            S3Error::message("uploadPartCopy returned no ETag for part 3"));
  EXPECT_EQ(logOf("AbortMultipartUpload").size(), 1u);
  EXPECT_EQ(downloadAll(small, path("dst dir/copied+1")).value(), data);  // the source stays
}

TEST_F(TestServer, ErrorsInsideA200ReplyAreFailures) {
  const auto& s3 = client.service();
  const std::string id = **s3.createMultipartUpload(bucket, "p");
  const auto completed = s3.completeMultipartUpload(bucket, "p", id, {{"\"0123\"", 1}});
  ASSERT_FALSE(completed.ok());
  EXPECT_EQ(S3Client::mapError(completed.error()),
            S3Error::message("InvalidPart: One or more of the specified parts could not be found."));
  EXPECT_EQ(S3Client::mapError(s3.abortMultipartUpload(bucket, "p", "no-such-upload").error()), S3Error::notFound());
}

TEST_F(TestServer, CredentialsOfEachKind) {
  struct Case {
    std::string accessKey, secretKey;
    std::optional<std::string> token;
    std::optional<S3Error> expected;  // nothing: the listing works
  };
  const std::vector<Case> cases = {
      {"TESTKEY", "TESTSECRET", std::nullopt, std::nullopt},
      {"TOKENKEY", "TOKENSECRET", std::string("valid-token"), std::nullopt},
      {"TOKENKEY", "TOKENSECRET", std::string("expired-token"), S3Error::credentialsExpired()},
      {"TOKENKEY", "TOKENSECRET", std::string("garbled"), S3Error::credentialsExpired()},
      {"TESTKEY", "WRONGSECRET", std::nullopt, S3Error::accessDenied()},
      {"NOBODY", "TESTSECRET", std::nullopt, S3Error::accessDenied()},
  };
  for (const auto& c : cases) {
    auto config = testServerConfig();
    config.accessKey = c.accessKey;
    config.secretKey = c.secretKey;
    config.sessionToken = c.token;
    const auto listed = S3Client(config).list("/" + bucket);
    if (c.expected) {
      ASSERT_FALSE(listed.ok()) << c.accessKey;
      EXPECT_EQ(listed.error(), *c.expected) << c.accessKey << " " << c.token.value_or("");
    } else {
      EXPECT_TRUE(listed.ok()) << c.accessKey << ": " << listed.error().text();
    }
  }

  // Keys from the shared files of a chosen folder, used as they come.
  testsupport::TempDir home;
  std::filesystem::create_directories(home.path() / ".aws");
  std::ofstream(home.path() / ".aws/credentials") << "[default]\naws_access_key_id = TESTKEY\naws_secret_access_key = TESTSECRET\n";
  std::ofstream(home.path() / ".aws/config")
      << "[profile temporary]\naws_access_key_id = TOKENKEY\naws_secret_access_key = TOKENSECRET\n"
         "aws_session_token = valid-token\n";
  for (const std::string profile : {"default", "temporary"}) {
    const auto keys = S3ProfileResolver::resolve((home.path() / ".aws/credentials").string(),
                                                 (home.path() / ".aws/config").string(), profile);
    ASSERT_TRUE(keys.ok()) << keys.error().description;
    auto config = testServerConfig();
    config.accessKey = keys->accessKeyId;
    config.secretKey = keys->secretAccessKey;
    config.sessionToken = keys->sessionToken;
    EXPECT_TRUE(S3Client(config).list("/" + bucket).ok()) << profile;
  }
}

// Only a store out of reach or a connection cut mid-reply is a lost connection (what a
// reconnect may cure); a reply that cannot be read is an error of its own, not retried.
TEST_F(TestServer, AnUnreadableReplyIsAnErrorNotALostConnection) {
  arrange(bucket, {{"op", "ListObjectsV2"}, {"mode", "garbage"}});
  const auto listed = client.list(path(""));
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().kind(), S3Error::Kind::message) << listed.error().text();
  EXPECT_EQ(logOf("ListObjectsV2").size(), 1u) << "not sent again";

  S3Client unreachable(S3ClientConfig{"http://127.0.0.1:1", "r", "", true, "k", "s", std::nullopt, 0});
  const auto refused = unreachable.list("/" + bucket + "/");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), S3Error::Kind::notConnected);
}

TEST_F(TestServer, RetriesButNeverRepeatsADownloadThatDeliveredBytes) {
  arrange(bucket, {{"op", "ListObjectsV2"}, {"mode", "status:503"}});
  EXPECT_TRUE(client.list(path("")).ok());
  EXPECT_EQ(logOf("ListObjectsV2").size(), 2u);

  const Bytes data = randomBytes(4 * MiB, 13);
  ASSERT_TRUE(client.upload(path("cut.bin"), producerOf(data, MiB)).ok());
  arrange(bucket, {{"op", "GetObject"}, {"mode", "cut"}});
  std::size_t received = 0;
  const auto cut = client.download(path("cut.bin"), 0, [&](Bytes chunk) {
    received += chunk.size();
    return true;
  });
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().kind(), S3Error::Kind::notConnected);
  EXPECT_GT(received, 0u);
  EXPECT_LT(received, data.size());
  EXPECT_EQ(logOf("GetObject").size(), 1u);
  EXPECT_EQ(logOf("GetObject")[0]["range"], nullptr);
  ASSERT_TRUE(downloadAll(client, path("cut.bin"), 1000).ok());
  EXPECT_EQ(logOf("GetObject")[1]["range"], "bytes=1000-");
}

TEST_F(TestServer, KeysRoundTripExactly) {
  expectKeysRoundTrip(client, bucket, "top",
                      {"sp ace/a b.txt", "dots/../x", "dots/./y", "double//z", "/lead", "trail/",
                       "\xc3\xbcn\xc3\xaf/c\xc3\xb8" "d\xc3\xa9 \xe2\x9c\x93.txt", "xml/<&>\"'.txt",
                       "x</Key></Object><Object><Key>other", "q/?#%+=;,:@$!.txt", "tilde~-_.txt"},
                      true);
  EXPECT_EQ(logOf("DeleteObjects").size(), 2u);  // one after the move, one for the delete
}

TEST_F(TestServer, VirtualHostedAddressingIsSigned) {
  auto config = testServerConfig();
  config.endpoint = "http://s3.localhost:" + std::to_string(testsupport::peerPort("s3test"));
  config.pathStyle = false;
  S3Client vhost(config);
  ASSERT_TRUE(vhost.upload(path("v"), producerOf(bytesOf("v"), 1)).ok());
  const auto put = logOf("PutObject");
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(put[0]["host"], bucket + ".s3.localhost:" + std::to_string(testsupport::peerPort("s3test")));
  EXPECT_EQ(put[0]["path"], "/v");
}

}  // namespace
}  // namespace corvanthel::s3_engine
