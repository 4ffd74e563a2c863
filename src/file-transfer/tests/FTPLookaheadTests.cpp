// Existence asked ahead over FTP, on vsftpd and on pure-ftpd: the SIZE sent ahead and the
// folder listing kept for the next questions answer as exists() alone does, a path the
// provider changes or an answer grown old is asked again, and questions dropped unread
// leave every later command with its own reply. Uploads through the queue use it.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "file-transfer/ProviderPaths.h"
#include "file-transfer/TransferEngine.h"
#include "file-transfer/TransferRun.h"
#include "file-transfer/tests/LocalTestSupport.h"
#include "file-transfer/tests/PeerProviders.h"

namespace corvanthel::file_transfer {
namespace {

using namespace corvanthel::file_transfer::testing;
using namespace std::chrono_literals;

class FTPExistsAhead : public ::testing::TestWithParam<std::string> {
 protected:
  PeerProvider remote = connectPeer(GetParam(), "exists-ahead");
  FileProvider& ftp = *remote.provider;

  std::string at(const std::string& name) const { return joinPath(remote.base, name); }
  void put(const std::string& name, const std::string& data) {
    ASSERT_TRUE(ftp.write(at(name), 0, producerOf(data), CancellationToken()).ok()) << name;
  }
  bool exists(const std::string& name) {
    auto answer = ftp.exists(at(name));
    EXPECT_TRUE(answer.ok()) << name;
    return answer.ok() && *answer;
  }
  // Another question in the folder: the replies of the questions sent ahead are read and
  // the folder's listing is kept.
  void settle() { EXPECT_FALSE(exists("not-there-either")); }
};

TEST_P(FTPExistsAhead, AnswersAsExistsDoesForFilesFoldersAndMissingNames) {
  put("there.txt", "x");
  put("empty", "");
  put(".hidden", "h");
  ASSERT_TRUE(ftp.createDirectory(at("folder")).ok());
  ASSERT_TRUE(ftp.createDirectory(at(".hidden folder")).ok());
  const std::vector<std::string> names = {"there.txt", "empty",          ".hidden",       "folder",
                                          "missing",   ".hidden folder", "folder/missing"};
  std::vector<bool> plain;
  for (const auto& name : names) plain.push_back(exists(name));
  EXPECT_EQ(plain, (std::vector<bool>{true, true, true, true, false, plain[5], false}));

  for (std::size_t i = 0; i < names.size(); ++i) {
    auto ahead = ftp.lookaheadExists(at(names[i]));
    ASSERT_TRUE(ahead) << names[i];
    EXPECT_EQ(exists(names[i]), plain[i]) << names[i];
  }
  // All asked at once, as the queue does for the next jobs, and answered the other way round.
  std::vector<std::unique_ptr<Lookahead>> all;
  for (const auto& name : names) all.push_back(ftp.lookaheadExists(at(name)));
  EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](const auto& a) { return a != nullptr; }));
  for (std::size_t i = names.size(); i-- > 0;) EXPECT_EQ(exists(names[i]), plain[i]) << names[i];
}

TEST_P(FTPExistsAhead, APathTheProviderChangesIsAskedAgain) {
  put("gone.txt", "g");
  put("old.txt", "o");
  const std::vector<std::string> asked = {"made.txt", "gone.txt", "sub", "old.txt", "new.txt"};
  std::vector<std::unique_ptr<Lookahead>> ahead;
  for (const auto& name : asked) ahead.push_back(ftp.lookaheadExists(at(name)));
  settle();
  put("made.txt", "now there");
  ASSERT_TRUE(ftp.deleteEntry(FileEntry{"gone.txt", at("gone.txt"), false, false, 1, {}, {}}).ok());
  ASSERT_TRUE(ftp.createDirectory(at("sub")).ok());
  ASSERT_TRUE(ftp.rename(at("old.txt"), at("new.txt")).ok());
  EXPECT_TRUE(exists("made.txt"));
  EXPECT_FALSE(exists("gone.txt"));
  EXPECT_TRUE(exists("sub"));
  EXPECT_FALSE(exists("old.txt"));
  EXPECT_TRUE(exists("new.txt"));
}

TEST_P(FTPExistsAhead, QuestionsDroppedUnreadLeaveEveryLaterReplyInStep) {
  put("asked.bin", std::string(1234, 'a'));
  put("other.bin", std::string(77, 'o'));
  ASSERT_TRUE(ftp.createDirectory(at("folder")).ok());
  const auto home = ftp.homePath();
  ASSERT_TRUE(home.ok());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    {
      auto a = ftp.lookaheadExists(at("asked.bin"));
      auto b = ftp.lookaheadExists(at("missing"));
      auto c = ftp.lookaheadExists(at("folder"));
      ASSERT_TRUE(a && b && c);
      if (round == 1) settle();  // answered, then dropped untaken
    }
    EXPECT_EQ(ftp.fileSize(at("other.bin")), 77u);
    EXPECT_EQ(*ftp.homePath(), *home);
    EXPECT_EQ(readAll(ftp, at("other.bin")), std::string(77, 'o'));
    EXPECT_FALSE(exists("missing"));
    EXPECT_TRUE(exists("asked.bin"));
    auto listed = ftp.list(remote.base);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed->size(), 3u);
  }
}

// Another connection writes one file and removes another after the questions were
// answered: once the answers are older than the queue accepts, the server is asked again.
TEST_P(FTPExistsAhead, AnAnswerGrownOldIsAskedAgain) {
  PeerProvider other = connectPeer(GetParam(), "exists-ahead-other");
  put("early.txt", "early");
  auto late = ftp.lookaheadExists(at("late.txt"));
  auto early = ftp.lookaheadExists(at("early.txt"));
  ASSERT_TRUE(late && early);
  settle();
  ASSERT_TRUE(other.provider->write(at("late.txt"), 0, producerOf("late"), CancellationToken()).ok());
  ASSERT_TRUE(
      other.provider->deleteEntry(FileEntry{"early.txt", at("early.txt"), false, false, 5, {}, {}}).ok());
  std::this_thread::sleep_for(2100ms);
  EXPECT_TRUE(exists("late.txt"));
  EXPECT_FALSE(exists("early.txt"));
}

// An upload of many small files into a folder that holds some of them already: each
// target's question is asked ahead, the ones there are skipped, the rest arrive whole.
TEST_P(FTPExistsAhead, AQueuedUploadSkipsTheTargetsThereAndWritesTheRest) {
  PeerProvider local = connectPeer("local", "exists-ahead-local");
  std::vector<std::string> data;
  std::vector<TransferJob> jobs;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "f" + std::to_string(i);
    data.push_back(randomBytes(3000 + 100 * i, 60 + i));
    const std::string source = joinPath(local.base, name);
    writeFile(source, data.back());
    if (i % 4 == 1) put(name, "kept");
    jobs.emplace_back(local.provider, source, remote.provider, at(name), data.back().size(),
                      ConflictPolicy::skip);
  }
  std::vector<JobId> ids;
  for (const auto& j : jobs) ids.push_back(j.id);
  TransferEngine engine{runTransferJob, EngineCallbacks{},
                        [] { return std::chrono::steady_clock::now(); }};
  engine.enqueue(std::move(jobs));
  engine.processQueue();
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const bool wasThere = i % 4 == 1;
    EXPECT_EQ(engine.job(ids[i])->state, wasThere ? TransferState::skipped : TransferState::completed);
    EXPECT_EQ(readAll(ftp, at("f" + std::to_string(i))), wasThere ? "kept" : data[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, FTPExistsAhead, ::testing::Values("vsftpd", "pureftpd"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace corvanthel::file_transfer
