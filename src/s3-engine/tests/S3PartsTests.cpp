// Paths, the error mapping, copy sources, addressing, XML replies and bodies.

#include "s3-engine/S3Client.h"
#include "s3-engine/S3Path.h"
#include "s3-engine/S3Replies.h"
#include "s3-engine/Xml.h"

#include <gtest/gtest.h>

namespace corvanthel::s3_engine {
namespace {

// Checks the parts of the S3 code that can be judged without a server, mostly by comparing static
// functions and reply readers with literal values. Where a client object is needed, its calls
// either compute an address or are decided from the path, the cancel callback or the shutdown
// state before a request goes out. The reply tests feed XML text to the readers and look at which
// fields are present, and the last test sends a request body back through parseXml to see that it
// means what was put in.
TEST(S3Path, SplitsPathsIntoBucketKeyPrefixAndName) {
  // The root has no bucket, which is nullopt, while a bucket without a key gives an empty string
  // in the key check below.
  EXPECT_EQ(S3Path::bucket("/"), std::nullopt);
  EXPECT_EQ(S3Path::bucket("/b"), "b");
  EXPECT_EQ(S3Path::bucket("b"), "b");
  EXPECT_EQ(S3Path::key("/b"), "");
  // Empty segments are dropped, so a doubled or trailing slash in a path does not reach the key:
  // b, a, c gives a/c.
  EXPECT_EQ(S3Path::key("/b/a//c/"), "a/c");
  EXPECT_EQ(S3Path::prefix("/b"), "");
  // The prefix of a folder ends in a slash, so that a/ does not also match keys under ab/. The
  // bucket itself has an empty prefix, which matches all its keys.
  EXPECT_EQ(S3Path::prefix("/b/a"), "a/");
  EXPECT_EQ(S3Path::prefix("/b/a/"), "a/");
  EXPECT_EQ(S3Path::prefix("//b//dir"), "dir/");
  EXPECT_EQ(S3Path::name("/b/a/c.txt"), "c.txt");
  EXPECT_EQ(S3Path::name("photos/2024/"), "2024");
  EXPECT_EQ(S3Path::name("/"), "");
}

// Builds a store error; the default message is for cases whose expected result does not contain
// it.
ServiceError reply(long status, std::string code, std::string message = "m") {
  return ServiceError{status, std::move(code), std::move(message), ""};
}

TEST(S3ClientMapping, StatusFirstThenCode) {
  struct Case {
    Failure failure;
    S3Error expected;
  };
  // The first two cases contradict themselves on purpose: status 404 or 403 wins over the code.
  // With status 0 or 400 the code decides, and its case counts, so expiredtoken stays a plain
  // message. NoSuchUpload is notFound through its 404 alone. An empty message is replaced by a
  // sentence with the status. A TransportError becomes connectionLost just when its flag is set,
  // and an S3Error passes through unchanged.
  const std::vector<Case> cases = {
      {reply(404, "AccessDenied"), S3Error::notFound()},
      {reply(403, "NoSuchKey"), S3Error::accessDenied()},
      {reply(400, "NoSuchBucket"), S3Error::notFound()},
      {reply(0, "NotFound"), S3Error::notFound()},
      {reply(400, "SignatureDoesNotMatch"), S3Error::accessDenied()},
      {reply(0, "AllAccessDisabled"), S3Error::accessDenied()},
      {reply(400, "ExpiredToken"), S3Error::credentialsExpired()},
      {reply(400, "InvalidToken"), S3Error::credentialsExpired()},
      {reply(400, "ExpiredTokenException"), S3Error::credentialsExpired()},
      {reply(400, "TokenRefreshRequired"), S3Error::credentialsExpired()},
      {reply(400, "expiredtoken", "The token expired."), S3Error::message("expiredtoken: The token expired.")},
      {reply(404 + 0 * 0, "NoSuchUpload", "The specified upload does not exist."), S3Error::notFound()},
      {reply(400, "NoSuchUpload", "The specified upload does not exist."),
       S3Error::message("NoSuchUpload: The specified upload does not exist.")},
      {reply(400, "Odd", ""), S3Error::message("Odd: the store answered with status 400 (Odd)")},
      {TransportError{"the request to the store failed: Connection refused", true},
       S3Error::connectionLost("the request to the store failed: Connection refused")},
      {TransportError{"the store's reply to ListObjectsV2 could not be read: no XML"},
       S3Error::message("the store's reply to ListObjectsV2 could not be read: no XML")},
      {S3Error::message("partial delete failure (1 object(s)): x"),
       S3Error::message("partial delete failure (1 object(s)): x")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(S3Client::mapError(c.failure), c.expected) << describe(c.failure);
  }
}

TEST(S3Client, RootPathCopySourceAndAddressing) {
  S3ClientConfig config{"", "eu-west-1", "", false, "k", "s", std::nullopt, 5368709120ULL};
  EXPECT_EQ(S3Client(config).rootPath(), "/");
  config.defaultBucket = "photos";
  EXPECT_EQ(S3Client(config).rootPath(), "/photos/");

  // Slashes and unreserved characters such as ~ stay, and other bytes are percent-encoded. The
  // plus sign becomes %2B because a decoder may read a bare one as a space. In the next check é is
  // two UTF-8 bytes and so gives two escapes, %C3%A9.
  EXPECT_EQ(S3Client::copySource("b", "dir one/a+b~x.txt"), "b/dir%20one/a%2Bb~x.txt");
  EXPECT_EQ(S3Client::copySource("b", "résumé.txt"), "b/r%C3%A9sum%C3%A9.txt");
  // Here the key is taken as it is, unlike in S3Path::key: b, a joining slash and /a//b/ give
  // b//a//b/. Collapsing slashes would name another object.
  EXPECT_EQ(S3Client::copySource("b", "/a//b/"), "b//a//b/");

  // Standard endpoint of the region.
  auto where = S3Client(config).service().target("b", "k");
  // With no endpoint set, the host is built from the region, with the bucket in front.
  EXPECT_EQ(where.host, "b.s3.eu-west-1.amazonaws.com");
  EXPECT_EQ(where.path, "/k");
  // A custom endpoint, virtual-hosted and path-style.
  config.endpoint = "http://store.example:9000";
  where = S3Client(config).service().target("b", "k");
  EXPECT_EQ(where.scheme, "http");
  // The bucket goes in front of the host and the port stays behind it.
  EXPECT_EQ(where.host, "b.store.example:9000");
  EXPECT_EQ(where.path, "/k");
  config.pathStyle = true;
  where = S3Client(config).service().target("b", "a/../k");
  EXPECT_EQ(where.host, "store.example:9000");
  // The dots are part of the key. Resolving them as a file path would turn /b/a/../k into /b/k,
  // another object.
  EXPECT_EQ(where.path, "/b/a/../k");
  // Without bucket and key the path is still a slash, as a request to the service itself needs.
  EXPECT_EQ(S3Client(config).service().target("", "").path, "/");
}

TEST(S3Client, SecondShutdownFails) {
  S3Client client(S3ClientConfig{"http://127.0.0.1:1", "r", "", true, "k", "s", std::nullopt, 0});
  EXPECT_TRUE(client.shutdown().ok());
  EXPECT_FALSE(client.shutdown().ok());
}

TEST(S3Client, RefusesBeforeAnyRequest) {
  // Nothing listens on port 1: a request sent would fail (after its retries).
  S3Client client(S3ClientConfig{"http://127.0.0.1:1", "r", "", true, "k", "s", std::nullopt, 0});
  // The root is no object, which is a successful answer of nothing and not an error.
  EXPECT_EQ(client.objectInfo("/").value(), std::nullopt);
  EXPECT_EQ(client.download("/", 0, [](Bytes) { return true; }).error(), S3Error::notFound());
  bool asked = false;
  EXPECT_EQ(client.upload("/", [&] { asked = true; return ProducedChunk::end(); }).error(), S3Error::notFound());
  // The producer must be left untouched when the path is refused, since data taken from it could
  // not be put back.
  EXPECT_FALSE(asked);
  EXPECT_EQ(client.deleteItem("/", false).error(), S3Error::notFound());
  // A bucket is neither deleted nor created through these calls, not even with the recursive flag.
  EXPECT_EQ(client.deleteItem("/b", true).error(), S3Error::unsupported());
  EXPECT_EQ(client.createFolder("/").error(), S3Error::unsupported());
  EXPECT_EQ(client.createFolder("/b").error(), S3Error::unsupported());
  // Source and target lie in different buckets; in the next check the source is a whole bucket.
  // Both are refused.
  EXPECT_EQ(client.move("/b/x", "/c/x").error(), S3Error::unsupported());
  EXPECT_EQ(client.move("/b", "/b/x").error(), S3Error::unsupported());
  // Both paths come down to key x in bucket b once the slashes are collapsed, so there is nothing
  // to move and the call succeeds.
  EXPECT_TRUE(client.move("/b/x", "/b//x/").ok());
  // The bytes differ, c3 a9 against e with cc 81, so a plain byte comparison would take these for
  // two names and go on to send requests.
  EXPECT_TRUE(client.move("/b/caf\xc3\xa9", "/b/cafe\xcc\x81").ok());  // same text, other normal form
  // An empty cancel callback is accepted.
  EXPECT_EQ(client.totalSize("/", {}).value(), 0u);
  // The callback is asked before the first request; otherwise this would end in a connection
  // failure and not in OperationCancelled.
  const auto cancelled = client.totalSize("/b", [] { return true; });
  ASSERT_FALSE(cancelled.ok());
  EXPECT_TRUE(std::holds_alternative<OperationCancelled>(cancelled.error()));
}

TEST(S3Replies, ObjectSizesAddUpOrOverflowToNothing) {
  // A single size is signed and at most 2^63 - 1, while the sum is unsigned. Two of the largest
  // make 2^64 - 2, so a start of 1 just reaches UINT64_MAX and a start of 2 would wrap to 0, which
  // must give nothing.
  constexpr std::int64_t kMax = INT64_MAX;
  constexpr std::uint64_t kAll = UINT64_MAX;
  struct Case {
    std::string name;
    std::uint64_t start;
    std::vector<std::optional<std::int64_t>> sizes;
    std::optional<std::uint64_t> expected;
  };
  const std::vector<Case> cases = {
      {"empty", 7, {}, 7u},
      {"absent and negative count nothing", 0, {std::nullopt, -5, 0, 10}, 10u},
      {"two largest sizes fit", 0, {kMax, kMax}, 2 * static_cast<std::uint64_t>(kMax)},
      {"up to the last value", 1, {kMax, kMax}, kAll},
      {"one past", 2, {kMax, kMax}, std::nullopt},
      {"three largest", 0, {kMax, kMax, kMax}, std::nullopt},
      {"a start near the top", kAll - 3, {4}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<ObjectItem> objects;
    for (const auto& size : c.sizes) objects.push_back(ObjectItem{"k", size, std::nullopt});
    EXPECT_EQ(addObjectSizes(c.start, objects), c.expected) << c.name;
  }
}

TEST(S3Replies, ReadsListingsWithOrWithoutNamespace) {
  const auto page = readListObjectsV2(
      R"(<?xml version="1.0"?><ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">
      <IsTruncated>true</IsTruncated><NextContinuationToken>t&amp;1</NextContinuationToken>
      <Contents><Key>a&lt;b&gt;&amp;&quot;&apos;</Key><Size>5</Size><LastModified>2024-01-02T03:04:05.678Z</LastModified></Contents>
      <Contents><Key>d/</Key></Contents><Contents><Size>-3</Size></Contents>
      <CommonPrefixes><Prefix>p/</Prefix></CommonPrefixes><CommonPrefixes/></ListBucketResult>)");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->isTruncated, true);
  EXPECT_EQ(page->nextContinuationToken, "t&1");
  // Entries with missing fields are kept, so a caller has to expect a Contents without Key or
  // Size.
  ASSERT_EQ(page->contents.size(), 3u);
  EXPECT_EQ(page->contents[0].key, "a<b>&\"'");
  EXPECT_EQ(page->contents[0].size, 5);
  EXPECT_TRUE(page->contents[0].lastModified.has_value());
  EXPECT_EQ(page->contents[1].size, std::nullopt);
  EXPECT_EQ(page->contents[2].key, std::nullopt);
  // The empty CommonPrefixes element adds no entry, not even an empty string.
  EXPECT_EQ(page->commonPrefixes, std::vector<std::string>{"p/"});

  std::string why;
  // Well-formed XML with another root is refused too, and the reason names the root that was
  // expected.
  EXPECT_FALSE(readListObjectsV2("<ListAllMyBucketsResult/>", &why));
  EXPECT_NE(why.find("ListBucketResult"), std::string::npos);
  EXPECT_FALSE(readListObjectsV2("<ListBucketResult>", &why));
  EXPECT_FALSE(readListObjectsV2(R"(<!DOCTYPE x [<!ENTITY a "b">]><ListBucketResult/>)", &why));
  EXPECT_NE(why.find("document type"), std::string::npos);
}

TEST(S3Replies, ReadsErrorsAndTheOtherReplies) {
  const auto error = readErrorReply("<Error><Code>InternalError</Code><Message>We encountered an internal error.</Message>"
                                    "<RequestId>R1</RequestId></Error>");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, "InternalError");
  EXPECT_EQ(error->requestId, "R1");
  // S3 can answer a completion with status 200 and an Error body, so this reader must give nothing
  // for a real result.
  EXPECT_FALSE(readErrorReply("<CompleteMultipartUploadResult/>"));

  const auto uploads = readListMultipartUploads(
      "<ListMultipartUploadsResult><IsTruncated>false</IsTruncated><Upload><Key>k</Key><UploadId>u</UploadId>"
      "<Initiated>2024-01-01T00:00:00.000Z</Initiated></Upload><Upload><Key>k</Key></Upload></ListMultipartUploadsResult>");
  ASSERT_TRUE(uploads);
  ASSERT_EQ(uploads->uploads.size(), 2u);
  // The upload without an id stays in the list with the field absent.
  EXPECT_EQ(uploads->uploads[1].uploadId, std::nullopt);

  const auto parts = readListParts("<ListPartsResult><Part><PartNumber>1</PartNumber><Size>16777216</Size>"
                                   "<ETag>\"abc\"</ETag></Part><Part><PartNumber>x</PartNumber></Part></ListPartsResult>");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->parts[0].eTag, "\"abc\"");
  // A part number that is no number becomes an absent field and does not spoil the whole reply.
  EXPECT_EQ(parts->parts[1].partNumber, std::nullopt);

  // The outer optional tells whether the reply could be read, the inner one whether it held the
  // element. The CopyPartResult below is the case of a readable reply without a tag.
  EXPECT_EQ(readInitiateMultipartUpload("<InitiateMultipartUploadResult><UploadId>u1</UploadId></InitiateMultipartUploadResult>"),
            std::optional<std::optional<std::string>>(std::string("u1")));
  const auto noTag = readCopyPartResult("<CopyPartResult/>");
  ASSERT_TRUE(noTag.has_value());
  EXPECT_FALSE(noTag->has_value());

  const auto deleted = readDeleteResult("<DeleteResult><Deleted><Key>a</Key></Deleted><Error><Key>a/x.txt</Key>"
                                        "<Code>AccessDenied</Code></Error><Error><Code>InternalError</Code></Error></DeleteResult>");
  ASSERT_TRUE(deleted);
  // Just the Error elements count; the Deleted one is passed over. An error without a key is kept,
  // so that failure is not lost.
  ASSERT_EQ(deleted->errors.size(), 2u);
  EXPECT_EQ(deleted->errors[0].key, "a/x.txt");
  EXPECT_EQ(deleted->errors[1].key, std::nullopt);

  EXPECT_TRUE(parseHttpDate("Tue, 15 Nov 1994 08:12:31 GMT").has_value());
  EXPECT_FALSE(parseHttpDate("not a date").has_value());
}

TEST(S3Replies, BodiesEscapeKeysAndRefuseUncarriableCharacters) {
  // Unescaped, the first key would close its own element and add an object named other to the
  // batch, which would then be deleted as well.
  const auto body = deleteObjectsBody({"x</Key></Object><Object><Key>other", "a&b"});
  ASSERT_TRUE(body);
  EXPECT_NE(body->find("<Key>x&lt;/Key&gt;&lt;/Object&gt;&lt;Object&gt;&lt;Key&gt;other</Key>"), std::string::npos);
  // Without Quiet, S3 also lists the keys it did delete.
  EXPECT_EQ(body->find("Quiet"), std::string::npos);
  const auto root = parseXml(*body);
  ASSERT_TRUE(root);
  // Two keys went in and two objects come out, the first with its markup as plain text.
  ASSERT_EQ(root->all("Object").size(), 2u);
  EXPECT_EQ(root->all("Object")[0]->childText("Key"), "x</Key></Object><Object><Key>other");
  // One key that XML cannot carry refuses the whole body; leaving out the character would name a
  // different object.
  EXPECT_FALSE(deleteObjectsBody({std::string("bell\x07")}));
  // The quotes of an ETag are escaped, and the parts appear in the order given.
  EXPECT_EQ(completeMultipartUploadBody({{"\"e1\"", 1}, {"\"e2\"", 2}}),
            "<CompleteMultipartUpload xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Part><ETag>&quot;e1&quot;"
            "</ETag><PartNumber>1</PartNumber></Part><Part><ETag>&quot;e2&quot;</ETag><PartNumber>2</PartNumber>"
            "</Part></CompleteMultipartUpload>");
}

}  // namespace
}  // namespace corvanthel::s3_engine
