// The behaviour every provider promises, checked against each kind on its real server.

#include <gtest/gtest.h>

#include "file-transfer/ProviderPaths.h"
#include "file-transfer/tests/LocalTestSupport.h"
#include "file-transfer/tests/PeerProviders.h"

namespace corvanthel::file_transfer {
namespace {

using namespace corvanthel::file_transfer::testing;

class ProviderContract : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    peer_ =
        connectPeer(GetParam(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(peer_.provider);
  }
  FileProvider& p() { return *peer_.provider; }
  std::string at(const std::string& name) const { return joinPath(peer_.base, name); }
  bool isS3() const { return peer_.kind == "s3rver"; }
  void put(const std::string& path, const std::string& bytes, std::uint64_t offset = 0) {
    auto s = p().write(path, offset, producerOf(bytes, 65536), CancellationToken());
    ASSERT_TRUE(s.ok()) << s.error().description();
  }
  std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> out;
    auto listed = p().list(folder);
    EXPECT_TRUE(listed.ok()) << (listed.ok() ? "" : listed.error().description());
    if (listed)
      for (auto& e : *listed) out.push_back(e.name);
    return out;
  }
  PeerProvider peer_;
};

TEST_P(ProviderContract, WritesReadsAndListsFiles) {
  const std::string data = randomBytes(700000, 11);
  put(at("a file.bin"), data);
  put(at("empty"), "");
  ASSERT_TRUE(p().createDirectory(at("Sub")).ok());
  put(at("Sub/inner.txt"), "inner");

  EXPECT_EQ(readAll(p(), at("a file.bin")), data);
  EXPECT_EQ(readAll(p(), at("a file.bin"), 123457), data.substr(123457));
  // A transfer resumed when all of it had arrived reads nothing, without an error.
  EXPECT_EQ(readAll(p(), at("a file.bin"), data.size()), "");
  EXPECT_EQ(readAll(p(), at("empty")), "");
  EXPECT_EQ(p().fileSize(at("a file.bin")), data.size());
  EXPECT_EQ(p().fileSize(at("empty")), 0u);
  EXPECT_TRUE(*p().exists(at("a file.bin")));
  EXPECT_FALSE(*p().exists(at("missing")));

  auto listed = p().list(peer_.base);
  ASSERT_TRUE(listed.ok()) << listed.error().description();
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0].name, "Sub");
  EXPECT_TRUE((*listed)[0].isDirectory);
  EXPECT_EQ((*listed)[0].path, at("Sub"));
  EXPECT_EQ((*listed)[1].name, "a file.bin");
  EXPECT_EQ((*listed)[1].size, data.size());
  EXPECT_FALSE((*listed)[1].isDirectory);
  EXPECT_EQ(names(at("Sub")), (std::vector<std::string>{"inner.txt"}));
  // The remote "du" counts whole kilobytes, and the folders themselves.
  const std::uint64_t total = *p().folderSize(peer_.base, CancellationToken());
  EXPECT_GE(total, data.size() + 5);
  EXPECT_LE(total, data.size() + 5 + (peer_.kind == "sftp" ? 16 * 1024 : 0));

  // A consumer that stops ends the read without an error.
  int chunks = 0;
  EXPECT_TRUE(
      p().read(
             at("a file.bin"), 0, [&](Bytes) { return ++chunks, false; }, CancellationToken())
          .ok());
  EXPECT_EQ(chunks, 1);
  // The provider still serves requests after a stopped read.
  EXPECT_EQ(p().fileSize(at("a file.bin")), data.size());
}

TEST_P(ProviderContract, NamesWithSpacesAndNonAsciiLetters) {
  std::vector<std::string> wanted = {"with spaces .txt",
                                     "r\xC3\xA9sum\xC3\xA9 \xE2\x86\x92 \xE6\x97\xA5.txt"};
  const std::string raw = "latin1 caf\xE9 \xFF.bin";
  // Where names may be any bytes, a listed name must be the stored bytes, so that the
  // path made from it names the same file again.
  if (peer_.namesMayBeAnyBytes()) wanted.push_back(raw);
  for (const auto& n : wanted) put(at(n), n);
  auto listed = names(peer_.base);
  std::sort(listed.begin(), listed.end());
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(listed, wanted);
  auto entries = p().list(peer_.base);
  ASSERT_TRUE(entries.ok());
  for (const auto& e : *entries) EXPECT_EQ(readAll(p(), e.path), e.name);
}

TEST_P(ProviderContract, ContinuesAnInterruptedWriteAtAnOffset) {
  const std::string data = randomBytes(300000, 5);
  if (isS3()) {
    // Objects are written whole: an offset is refused instead of leaving a headless object.
    auto refused = p().write(at("f"), 10, producerOf("x"), CancellationToken());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), ProviderError(FileProviderError::unsupported()));
    return;
  }
  put(at("f"), data.substr(0, 100000));
  put(at("f"), data.substr(100000), 100000);
  EXPECT_EQ(readAll(p(), at("f")), data);
  // Offset 0 replaces the whole file.
  put(at("f"), "short");
  EXPECT_EQ(readAll(p(), at("f")), "short");
}

TEST_P(ProviderContract, RenamesAndDeletesTrees) {
  put(at("one"), "1");
  ASSERT_TRUE(p().rename(at("one"), at("two")).ok());
  EXPECT_FALSE(*p().exists(at("one")));
  EXPECT_EQ(readAll(p(), at("two")), "1");

  ASSERT_TRUE(p().createDirectory(at("tree")).ok());
  ASSERT_TRUE(p().createDirectory(at("tree/deeper")).ok());
  put(at("tree/deeper/x"), "x");
  put(at("tree/y"), "y");
  ASSERT_TRUE(p().deleteEntry(FileEntry{"tree", at("tree"), true, false, 0, {}, {}}).ok());
  EXPECT_EQ(names(peer_.base), (std::vector<std::string>{"two"}));
  ASSERT_TRUE(p().deleteEntry(FileEntry{"two", at("two"), false, false, 1, {}, {}}).ok());
  EXPECT_TRUE(names(peer_.base).empty());
}

TEST_P(ProviderContract, PermissionsWhereSupported) {
  put(at("f"), "data");
  auto changed = p().setPermissions(at("f"), 0640);
  if (!p().capabilitiesAt(peer_.base).canSetPermissions) {
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.error(), ProviderError(FileProviderError::unsupported()));
    return;
  }
  ASSERT_TRUE(changed.ok()) << changed.error().description();
  auto listed = p().list(peer_.base);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  if ((*listed)[0].posixPermissions) {
    EXPECT_EQ(*(*listed)[0].posixPermissions & 0777, 0640);
  }
}

TEST_P(ProviderContract, MissingPathsFailAndAnswerNothing) {
  // FTP servers and S3 list a missing folder as empty.
  if (peer_.namesMayBeAnyBytes()) {
    EXPECT_FALSE(p().list(at("missing/folder")).ok());
  }
  EXPECT_FALSE(p().read(
                      at("missing"), 0, [](Bytes) { return true; }, CancellationToken())
                   .ok());
  EXPECT_FALSE(p().fileSize(at("missing")).has_value());
  if (!isS3()) {
    EXPECT_FALSE(p().rename(at("missing"), at("other")).ok());
  }
  if (!isS3()) {
    EXPECT_FALSE(p().write(at("no/such/folder/f"), 0, producerOf("x"), CancellationToken()).ok());
  }
}

// Work ahead for the next read, as the queue asks for it while a transfer runs: every
// file still arrives whole, a file that vanished fails only its own read, and work
// ahead that is dropped unused leaves the store as it was.
TEST_P(ProviderContract, ReadsWithWorkAheadArriveWholeAndDroppedWorkLeavesNoTrace) {
  const std::vector<std::string> data = {randomBytes(16 * 1024, 1), randomBytes(2 * 1024 * 1024, 2),
                                         "", randomBytes(16 * 1024, 3)};
  for (std::size_t i = 0; i < data.size(); ++i) put(at("f" + std::to_string(i)), data[i]);
  const auto before = names(peer_.base);

  auto next = p().lookaheadRead(at("f0"), 0);
  for (std::size_t i = 0; i < data.size(); ++i) {
    auto after = i + 1 < data.size() ? p().lookaheadRead(at("f" + std::to_string(i + 1)), 0) : nullptr;
    EXPECT_TRUE(readAll(p(), at("f" + std::to_string(i))) == data[i]) << "f" << i;
    next = std::move(after);
  }

  auto gone = p().lookaheadRead(at("vanished"), 0);
  EXPECT_EQ(readAll(p(), at("f0")), data[0]);
  EXPECT_FALSE(p().read(at("vanished"), 0, [](Bytes) { return true; }, CancellationToken()).ok());
  gone.reset();

  auto unused = p().lookaheadRead(at("f3"), 0);
  auto asked = p().lookaheadExists(at("never"));
  EXPECT_EQ(readAll(p(), at("f0")), data[0]);
  unused.reset();
  asked.reset();
  EXPECT_FALSE(*p().exists(at("never")));
  EXPECT_EQ(names(peer_.base), before);
  EXPECT_EQ(p().fileSize(at("f1")), data[1].size());
}

TEST_P(ProviderContract, FreeSpaceWhereTheStoreKnowsIt) {
  const bool knows = peer_.kind == "local" || peer_.kind == "sftp";
  EXPECT_EQ(p().freeSpace(peer_.base).has_value(), knows);
}

INSTANTIATE_TEST_SUITE_P(Providers, ProviderContract, ::testing::ValuesIn(providerKinds()),
                         [](const auto& info) { return info.param; });

// The stores that keep file modes: a file nobody may read is refused. The remote servers
// log in an ordinary test account; on the local disk the test's own thread obeys the
// modes (see FileModesApply), also as root.
class ProviderWithModes : public ProviderContract {};

TEST_P(ProviderWithModes, RefusedPermissionIsAnError) {
  put(at("locked"), "secret");
  ASSERT_TRUE(p().setPermissions(at("locked"), 0).ok());
  {
    FileModesApply modes;
    EXPECT_FALSE(p().read(
                        at("locked"), 0, [](Bytes) { return true; }, CancellationToken())
                     .ok());
  }
  // The refusal is about that file alone: the provider goes on serving.
  EXPECT_TRUE(*p().exists(at("locked")));
  EXPECT_EQ(p().fileSize(at("locked")), 6u);
}

INSTANTIATE_TEST_SUITE_P(Providers, ProviderWithModes,
                         ::testing::Values("local", "sftp", "vsftpd", "pureftpd"),
                         [](const auto& info) { return info.param; });

// The stores reached over a connection.
class RemoteProvider : public ProviderContract {};

TEST_P(RemoteProvider, ALostConnectionFailsRequests) {
  put(at("f"), "data");
  peer_.dropConnection();
  EXPECT_FALSE(p().list(peer_.base).ok());
  EXPECT_FALSE(p().read(
                      at("f"), 0, [](Bytes) { return true; }, CancellationToken())
                   .ok());
  EXPECT_FALSE(p().write(at("g"), 0, producerOf("x"), CancellationToken()).ok());
  EXPECT_FALSE(p().fileSize(at("f")).has_value());
}

INSTANTIATE_TEST_SUITE_P(Providers, RemoteProvider,
                         ::testing::Values("sftp", "vsftpd", "pureftpd", "s3rver"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace corvanthel::file_transfer
