// A copy or move whose target is its own source under another spelling - with "." in
// the path on every store, and through a link to its folder where the store follows
// links (the local disk, an SFTP server) - fails before anything opens the target and
// before anyone is asked about it, and the file keeps its bytes.

#include <gtest/gtest.h>

#include <filesystem>

#include "file-transfer/ProviderPaths.h"
#include "file-transfer/TransferRun.h"
#include "file-transfer/tests/LocalTestSupport.h"
#include "file-transfer/tests/PeerProviders.h"

namespace corvanthel::file_transfer {
namespace {

using namespace corvanthel::file_transfer::testing;

// A folder "real" holding the file and, where links are followed, "link" beside it
// pointing at the folder: the SFTP server's files are this machine's, so the link made
// here is the server's own. Targets are reached through a second connection to the same
// store, as the other pane of a tab reaches them.
class SameFile : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.provider && pane.provider);
    ASSERT_EQ(peer.provider->origin(), pane.provider->origin());
    ASSERT_TRUE(peer.provider->createDirectory(folder).ok());
    if (followsLinks) std::filesystem::create_directory_symlink(folder, link);
  }

  // Writes the file afresh, then runs one job from it to `target`, Overwrite answered to
  // every question.
  TransferState run(const std::string& target, bool move, ConflictPolicy policy) {
    EXPECT_TRUE(peer.provider->write(source, 0, producerOf(data), CancellationToken()).ok());
    TransferJob job(peer.provider, source, pane.provider, target, data.size(), policy);
    job.deleteSourceOnSuccess = move;
    const JobId id = job.id;
    engine.enqueue(std::move(job));
    engine.processQueue();
    failure = engine.job(id)->failure;
    return engine.job(id)->state;
  }

  PeerProvider peer = connectPeer(GetParam(), "same-file-" + GetParam());
  PeerProvider pane = connectPeer(GetParam(), "same-file-pane-" + GetParam());
  const bool followsLinks = GetParam() == "local" || GetParam() == "sftp";
  const std::string folder = joinPath(peer.base, "real");
  const std::string link = joinPath(peer.base, "link");
  const std::string source = joinPath(folder, "f.bin");
  // Far more than a stream reads ahead, so that it would be writing before it had read
  // the file to its end.
  const std::string data = randomBytes(16'000'017, 21);
  std::vector<std::string> lines;
  // What the last job's row says of why it failed.
  std::string failure;
  int asked = 0;
  TransferEngine engine{runTransferJob,
                        EngineCallbacks{[this](const std::string& l) { lines.push_back(l); },
                                        {},
                                        {},
                                        [this](const TransferJob&) {
                                          ++asked;
                                          return ConflictPolicy::overwrite;
                                        },
                                        {}},
                        [] { return std::chrono::steady_clock::now(); }};
};

TEST_P(SameFile, ACopyOrMoveOntoItselfFailsAndTheFileKeepsItsBytes) {
  struct Case {
    const char* name;
    std::string target;
    bool throughLink;
    bool move;
    ConflictPolicy policy;
    const char* line;
  };
  const Case cases[] = {
      {"copy through a link to its folder", joinPath(link, "f.bin"), true, false,
       ConflictPolicy::overwrite, "\u2717 f.bin: \u201Cf.bin\u201D can't be copied onto itself."},
      {"move through a link to its folder", joinPath(link, "f.bin"), true, true,
       ConflictPolicy::ask, "\u2717 f.bin: \u201Cf.bin\u201D can't be moved onto itself."},
      {"copy with . in the path", folder + "/./f.bin", false, false, ConflictPolicy::ask,
       "\u2717 f.bin: \u201Cf.bin\u201D can't be copied onto itself."},
      {"move with . and a doubled / in the path", folder + "/.//f.bin", false, true,
       ConflictPolicy::overwrite, "\u2717 f.bin: \u201Cf.bin\u201D can't be moved onto itself."},
  };
  const std::string before = sha256(data);
  for (const auto& c : cases) {
    if (c.throughLink && !followsLinks) continue;
    EXPECT_EQ(run(c.target, c.move, c.policy), TransferState::failed) << c.name;
    EXPECT_EQ(lines.back(), c.line) << c.name;
    EXPECT_EQ("\u2717 f.bin: " + failure, c.line) << c.name << ": the row says why";
    EXPECT_EQ(asked, 0) << c.name;
    EXPECT_TRUE(*peer.provider->exists(source)) << c.name;
    EXPECT_EQ(sha256(readAll(*peer.provider, source)), before) << c.name;
  }
}

// Another file of the same folder, under the same other spelling, is a plain overwrite.
TEST_P(SameFile, AnotherFileUnderTheOtherSpellingIsOverwritten) {
  const std::string other = joinPath(folder, "other.bin");
  ASSERT_TRUE(peer.provider->write(other, 0, producerOf("old"), CancellationToken()).ok());
  const std::string spelled = followsLinks ? joinPath(link, "other.bin") : folder + "/./other.bin";
  EXPECT_EQ(run(spelled, false, ConflictPolicy::ask), TransferState::completed) << lines.back();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(sha256(readAll(*peer.provider, other)), sha256(data));
}

INSTANTIATE_TEST_SUITE_P(Stores, SameFile, ::testing::ValuesIn(providerKinds()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace corvanthel::file_transfer
