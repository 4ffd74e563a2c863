// The S3 client against s3rver on loopback: listings, data, folders, copies, moves,
// deletes, totals, exact keys and refused credentials.

#include "s3-engine/tests/S3TestSupport.h"
#include "s3-engine/S3Path.h"

#include <set>
#include <thread>

namespace corvanthel::s3_engine {
namespace {

using namespace corvanthel::s3_engine::testing;

// Runs the client against a live s3rver whose buckets must exist beforehand, since the tests do
// not create them. The buckets are shared, so tests that write put their keys under a name from
// uniqueName and look just below it, which keeps them from depending on each other's leftovers. A
// typical test uploads through a producer, changes something, and then reads the state back with
// list, objectInfo or a download, so the result is judged by what the store holds and not by the
// return value alone.
const std::string kBucket = "corvanthel-data";
const std::string kFolders = "corvanthel-folders";

TEST(S3rver, ListsTheBuckets) {
  S3Client client(s3rverConfig());
  const auto entries = client.list("/");
  ASSERT_TRUE(entries.ok()) << entries.error().text();
  std::set<std::string> names;
  for (const auto& e : *entries) {
    EXPECT_TRUE(e.isDirectory);
    EXPECT_EQ(e.size, 0u);
    EXPECT_TRUE(e.modified.has_value());
    names.insert(e.name);
  }
  // Looks for three names and does not compare the whole set, so other buckets on the server do no
  // harm.
  EXPECT_TRUE(names.count("corvanthel-list") && names.count(kBucket) && names.count(kFolders));
}

TEST(S3rver, PutGetRangeAndInfo) {
  S3Client client(s3rverConfig());
  const std::string path = "/" + kBucket + "/" + uniqueName() + "/one.bin";
  // The 17 odd bytes leave a remainder, so a cut or doubled tail shows in the size and in the
  // comparison.
  const Bytes data = randomBytes(3 * 1024 * 1024 + 17, 1);
  ASSERT_TRUE(client.upload(path, producerOf(data, 100000)).ok());

  const auto info = client.objectInfo(path);
  ASSERT_TRUE(info.ok() && info->has_value());
  EXPECT_EQ((*info)->size, data.size());
  EXPECT_TRUE((*info)->modified.has_value());

  EXPECT_EQ(downloadAll(client, path).value(), data);
  // The offset counts from 0, so the bytes expected start at index 1000.
  EXPECT_EQ(downloadAll(client, path, 1000).value(), Bytes(data.begin() + 1000, data.end()));

  int calls = 0;
  // The callback returns 1 < 1, which is false, on its first chunk. That stops the download, and a
  // stop asked for by the receiver still counts as success.
  EXPECT_TRUE(client.download(path, 0, [&](Bytes) { return ++calls < 1; }).ok());
  EXPECT_EQ(calls, 1);

  const std::string empty = "/" + kBucket + "/" + uniqueName() + "/empty";
  ASSERT_TRUE(client.upload(empty, producerOf({}, 10)).ok());
  EXPECT_EQ((*client.objectInfo(empty))->size, 0u);
  calls = 0;
  EXPECT_TRUE(client.download(empty, 0, [&](Bytes) { return ++calls > 0; }).ok());
  // An empty object succeeds without a call, so a receiver cannot rely on getting at least one
  // chunk.
  EXPECT_EQ(calls, 0);

  const std::string missing = "/" + kBucket + "/" + uniqueName() + "/missing";
  // A missing object is an empty answer from objectInfo but an error from download.
  EXPECT_EQ(client.objectInfo(missing).value(), std::nullopt);
  EXPECT_EQ(client.download(missing, 0, [](Bytes) { return true; }).error(), S3Error::notFound());
  const auto pastEnd = client.download(path, data.size() + 10, [](Bytes) { return true; });
  ASSERT_FALSE(pastEnd.ok());
  // A start beyond the end is reported as a message, neither as notFound nor as an empty success.
  EXPECT_EQ(pastEnd.error().kind(), S3Error::Kind::message);
  EXPECT_EQ(client.list("/no-such-bucket-here").error(), S3Error::notFound());
}

TEST(S3rver, PagesListingsTotalsAndDeletesInBatches) {
  S3Client client(s3rverConfig());
  const std::string top = uniqueName();
  const std::string folder = "/" + kFolders + "/" + top;
  // 1001 keys: the marker, 999 files and one file in a subfolder, which lists last.
  // (s3rver fails a batch whose deletions empty a folder of its file store in parallel,
  // so the last batch holds the one key of the subfolder.)
  ASSERT_TRUE(client.createFolder(folder).ok());
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  // Writer t takes t, t + 4, t + 8 and so on, so the four cover 0 to 998 once, sharing one client.
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = t; i < 999; i += 4) {
        char name[16];
        std::snprintf(name, sizeof name, "/f%04d", i);
        const Bytes body = bytesOf(std::to_string(i));
        // Failures are counted and checked after the join, because an ASSERT in here would leave
        // just the lambda.
        if (!client.upload(folder + name, producerOf(body, 4)).ok()) ++failures;
      }
    });
  }
  // The join must come before the ASSERT below: returning from the test with a joinable thread
  // would end the process.
  for (auto& w : writers) w.join();
  ASSERT_EQ(failures.load(), 0);
  ASSERT_TRUE(client.upload(folder + "/sub/x", producerOf(bytesOf("12345"), 5)).ok());

  const auto entries = client.list(folder);
  ASSERT_TRUE(entries.ok()) << entries.error().text();
  std::size_t files = 0, folders = 0;
  std::uint64_t listed = 0;
  for (const auto& e : *entries) {
    (e.isDirectory ? folders : files)++;
    listed += e.size;
    EXPECT_NE(e.name, top);  // the folder's own marker is not listed inside it
  }
  // The marker, 999 files and one common prefix are 1001 entries, while an S3 page holds at most
  // 1000, so a full count needs the second page.
  EXPECT_EQ(files, 999u);
  EXPECT_EQ(folders, 1u);

  const auto total = client.totalSize(folder, {});
  ASSERT_TRUE(total.ok());
  // The bodies are decimal numbers of 1 to 3 digits: 10 + 180 + 2697 = 2887 bytes. The listing
  // does not include the 5 bytes of sub/x, but the total does.
  EXPECT_EQ(*total, listed + 5);
  // The path is taken as a folder, and no key lies below f0007/, so a file gives 0.
  EXPECT_EQ(client.totalSize(folder + "/f0007", {}).value(), 0u);

  // A batch delete takes at most 1000 keys, so the 1001 keys need a second batch.
  ASSERT_TRUE(client.deleteItem(folder, true).ok());
  EXPECT_TRUE(client.list(folder)->empty());
  EXPECT_EQ(client.objectInfo("/" + kFolders + "/" + top + "/").value(), std::nullopt);
}

TEST(S3rver, FolderMarkersAndFolderDeletes) {
  S3Client client(s3rverConfig());
  const std::string base = "/" + kFolders + "/" + uniqueName();
  ASSERT_TRUE(client.createFolder(base + "/a/new").ok());
  auto inA = client.list(base + "/a");
  ASSERT_TRUE(inA.ok());
  // Folder a has no marker of its own; it shows up because a key lies below it.
  ASSERT_EQ(inA->size(), 1u);
  EXPECT_EQ((*inA)[0], (S3Entry{"new", true, 0, std::nullopt, S3Path::prefix(base + "/a/new")}));
  EXPECT_TRUE(client.list(base + "/a/new")->empty());

  ASSERT_TRUE(client.upload(base + "/a/b/c", producerOf(bytesOf("c"), 1)).ok());
  // The name ab begins like a, so deleting folder a by a prefix without its closing slash would
  // take this file too.
  ASSERT_TRUE(client.upload(base + "/ab/x", producerOf(bytesOf("x"), 1)).ok());
  ASSERT_TRUE(client.deleteItem(base + "/a", true).ok());
  EXPECT_TRUE(client.list(base + "/a")->empty());
  EXPECT_TRUE((*client.objectInfo(base + "/ab/x")).has_value());
  ASSERT_TRUE(client.deleteItem(base + "/ab/x", false).ok());
  EXPECT_EQ(client.objectInfo(base + "/ab/x").value(), std::nullopt);
}

TEST(S3rver, CopiesAndMovesFilesAndFolders) {
  S3Client client(s3rverConfig());
  const std::string base = "/" + kBucket + "/" + uniqueName();
  const Bytes data = randomBytes(200000, 2);
  ASSERT_TRUE(client.upload(base + "/f.bin", producerOf(data, 65536)).ok());
  ASSERT_TRUE(client.move(base + "/f.bin", base + "/g.bin").ok());
  EXPECT_EQ(client.objectInfo(base + "/f.bin").value(), std::nullopt);
  EXPECT_EQ(downloadAll(client, base + "/g.bin").value(), data);

  ASSERT_TRUE(client.createFolder(base + "/a").ok());
  ASSERT_TRUE(client.upload(base + "/a/y/z", producerOf(bytesOf("zz"), 1)).ok());
  // The folder consists of its marker and one file further down, and both have to arrive under x.
  ASSERT_TRUE(client.move(base + "/a", base + "/x").ok());
  EXPECT_TRUE(client.list(base + "/a")->empty());
  EXPECT_EQ(downloadAll(client, base + "/x/y/z").value(), bytesOf("zz"));
  EXPECT_EQ(client.objectInfo(base + "/x/").value(), std::nullopt);  // a folder is no object…
  EXPECT_EQ(client.list(base)->size(), 2u);                          // …but its marker moved: g.bin and x

  // The target lies inside the source, so the copies would land among the keys being moved. The
  // check below shows that the refusal left the contents alone.
  EXPECT_EQ(client.move(base + "/x", base + "/x/inside").error(), S3Error::unsupported());
  EXPECT_EQ(downloadAll(client, base + "/x/y/z").value(), bytesOf("zz"));
  // A source without keys counts as a successful move of nothing.
  EXPECT_TRUE(client.move(base + "/empty-folder", base + "/elsewhere").ok());
}

TEST(S3rver, KeysRoundTripExactly) {
  // s3rver keeps objects as files, so it cannot hold keys with "." or ".." segments or
  // doubled slashes; it decodes copy sources only partly ("%26" stays) and fails batch
  // deletes that empty one of its folders from several deletions at once. Our own test
  // server takes those keys, moves and deletes (S3TestServerTests).
  S3Client client(s3rverConfig());
  // The keys mix spaces, UTF-8, XML markup and URL delimiters. The last has dots inside its
  // segments, but no segment that is just dots. One literal is split before d because a hex escape
  // would otherwise swallow that letter.
  expectKeysRoundTrip(client, kBucket, uniqueName(),
                      {"sp ace/a b.txt", "\xc3\xbcn\xc3\xaf/c\xc3\xb8" "d\xc3\xa9 \xe2\x9c\x93.txt", "xml/<&>\"'.txt",
                       "q/?#%+=;,:@$!.txt", "tilde~-_.txt", "a..b/..c"},
                      false);
}

TEST(S3rver, VirtualHostedAddressing) {
  auto config = s3rverConfig();
  // The bucket is put in front of this name, giving corvanthel-data.s3.localhost, which has to
  // resolve to loopback on the machine running the test.
  config.endpoint = "http://s3.localhost:" + std::to_string(testsupport::peerPort("s3rver"));
  config.pathStyle = false;
  S3Client client(config);
  const std::string path = "/" + kBucket + "/" + uniqueName() + "/v.txt";
  ASSERT_TRUE(client.upload(path, producerOf(bytesOf("virtual"), 3)).ok());
  EXPECT_EQ(downloadAll(client, path).value(), bytesOf("virtual"));
}

TEST(S3rver, UnknownAccessKeyIsRefused) {
  auto config = s3rverConfig();
  config.accessKey = "NOT-A-KEY";
  S3Client client(config);
  EXPECT_EQ(client.list("/" + kBucket).error(), S3Error::accessDenied());
  // The refusal must come out as an error here; an empty answer would make a forbidden object look
  // like a missing one.
  EXPECT_EQ(client.objectInfo("/" + kBucket + "/x").error(), S3Error::accessDenied());
}

}  // namespace
}  // namespace corvanthel::s3_engine
