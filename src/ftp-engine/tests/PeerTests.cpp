// The client against real servers on loopback: vsftpd (listings by LIST, FTPS) and
// pure-ftpd (listings by MLSD).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "PeerSupport.h"
#include "tests/support/PeerInfo.h"

namespace {

using namespace std::chrono_literals;
using corvanthel::ftp_engine::FTPError;
using corvanthel::ftp_engine::FTPSecurity;
using ftptest::connectOrFail;
using ftptest::fetch;
using ftptest::peerConfig;
using ftptest::put;

// The process id separates parallel runs and the clock's last six digits separate names within a
// run, so leftovers of an aborted test are unlikely to collide with a new one.
std::string uniqueName(const std::string& stem) {
  return stem + "-" + std::to_string(::getpid()) + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);
}

// The result points into `entries`: it is valid only as long as that vector lives unchanged, and
// null when no entry has the name.
const corvanthel::ftp_engine::FTPEntry* find(const std::vector<corvanthel::ftp_engine::FTPEntry>& entries, const std::string& name) {
  for (const auto& entry : entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Both servers: the commands of a file manager, on the test account.
class OnEachServer : public testing::TestWithParam<std::string> {};

// The steps depend on each other: the folder made first holds the file that is then continued,
// renamed, listed and deleted, and the folder can go only once it is empty.
TEST_P(OnEachServer, LogsInAndRunsEveryCommand) {
  const std::string peer = GetParam();
  auto client = connectOrFail(peerConfig(peer, "port", false));
  ASSERT_TRUE(client);
  auto cwd = client->pwd();
  ASSERT_TRUE(cwd) << cwd.error().message();
  EXPECT_EQ(*cwd, testsupport::peerValue(peer, "home"));

  const std::string dir = uniqueName("folder");
  ASSERT_TRUE(client->mkdir(dir));
  ASSERT_TRUE(put(*client, dir + "/a.txt", "0123456789"));
  EXPECT_EQ(*client->size(dir + "/a.txt"), 10u);
  // A missing file is a successful call with an empty value, not an error: the first dereference
  // opens the result, and what it holds is the nullopt.
  EXPECT_EQ(*client->size(dir + "/missing"), std::nullopt);

  // Upload from an offset continues the file there; download from an offset starts there.
  ASSERT_TRUE(put(*client, dir + "/a.txt", "ABCDE", 5));
  // Five letters written at offset 5 replace "56789" and leave "01234" alone. Reading that file
  // from offset 3 skips "012" and gives the remaining seven characters.
  EXPECT_EQ(*fetch(*client, dir + "/a.txt"), "01234ABCDE");
  EXPECT_EQ(*fetch(*client, dir + "/a.txt", 3), "34ABCDE");

  ASSERT_TRUE(client->rename(dir + "/a.txt", dir + "/b.txt"));
  ASSERT_TRUE(client->chmod(dir + "/b.txt", 0600));
  auto refused = client->chmod(dir + "/missing", 0600);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), FTPError::Kind::response);
  EXPECT_GE(refused.error().code(), 500);

  auto entries = client->list(dir);
  ASSERT_TRUE(entries) << entries.error().message();
  ASSERT_EQ(entries->size(), 1u);
  const auto& entry = entries->front();
  EXPECT_EQ(entry.name, "b.txt");
  EXPECT_EQ(entry.size, 10u);
  EXPECT_FALSE(entry.isDirectory);
  // The mask leaves only the nine permission bits, and value_or(0) makes a listing without
  // permissions fail the comparison instead of throwing.
  EXPECT_EQ(entry.permissions.value_or(0) & 0777, 0600);
  // pure-ftpd answers MLSD, vsftpd refuses it and answers LIST: both carry times.
  EXPECT_TRUE(entry.modified.has_value());

  // The empty path lists the current directory, which is where the relative name in mkdir put the
  // folder.
  auto parent = client->list("");
  ASSERT_TRUE(parent);
  const auto* folder = find(*parent, dir);
  ASSERT_NE(folder, nullptr);
  EXPECT_TRUE(folder->isDirectory);

  auto failedRename = client->rename(dir + "/nothing", dir + "/c.txt");
  EXPECT_EQ(failedRename.error().kind(), FTPError::Kind::response);
  EXPECT_EQ(client->rmdir(dir).error().kind(), FTPError::Kind::response);  // not empty
  ASSERT_TRUE(client->deleteFile(dir + "/b.txt"));
  ASSERT_TRUE(client->rmdir(dir));
  // The connection has just carried two refused commands and two successful ones; a second delete
  // of the same file must still get its own 550.
  EXPECT_EQ(client->deleteFile(dir + "/b.txt").error().code(), 550);
  EXPECT_TRUE(client->close());
}

TEST_P(OnEachServer, RefusesAWrongPasswordWithTheServersText) {
  auto config = peerConfig(GetParam(), "port", false);
  // Only the password is changed, so the user name stays valid and the refusal comes from the
  // password.
  config.password = "wrong";
  auto client = corvanthel::ftp_engine::FTPConnector::connect(config);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().kind(), FTPError::Kind::authFailed) << client.error().message();
  EXPECT_FALSE(client.error().text().empty());
}

TEST_P(OnEachServer, LogsInAnonymously) {
  auto client = connectOrFail(peerConfig(GetParam(), "port", true));
  ASSERT_TRUE(client);
  EXPECT_TRUE(client->pwd());
  EXPECT_TRUE(client->list("/"));
  EXPECT_FALSE(client->mkdir(uniqueName("anonymous-may-not")));
}

// Downloads announced ahead, one after the other on one connection: every file arrives
// whole, a vanished one fails alone, and a withdrawn announcement leaves the connection
// usable for listings and uploads. Run with large files too, so that the EPSV sent ahead
// meets a transfer still under way (pure-ftpd refuses it then; vsftpd answers it later).
TEST_P(OnEachServer, DownloadsAnnouncedAheadArriveWholeAndKeepTheConnectionInStep) {
  auto client = connectOrFail(peerConfig(GetParam(), "port", false));
  ASSERT_TRUE(client);
  const std::string dir = uniqueName("ahead");
  ASSERT_TRUE(client->mkdir(dir));
  std::vector<std::string> contents;
  // The sizes mix small files with one of 3 MiB and include the edge cases of an empty file and a
  // single byte.
  for (size_t size : {size_t{16} * 1024, size_t{3} * 1024 * 1024, size_t{16} * 1024, size_t{0}, size_t{1}}) {
    std::string content(size, '\0');
    // The file's index shifts the pattern, so two files of equal size still differ: byte 0 is 0 in
    // f0 and 2 in f2. A download that delivered the wrong file would be noticed.
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7 + contents.size()) & 0xFF);
    ASSERT_TRUE(put(*client, dir + "/f" + std::to_string(contents.size()), content, 0, 256 * 1024));
    contents.push_back(std::move(content));
  }
  const auto path = [&](size_t i) { return dir + "/f" + std::to_string(i); };

  // The second round runs on the same connection, so anything the first one left unread would
  // upset it.
  for (int round = 0; round < 2; ++round) {
    auto next = client->announceDownload(path(0), 0);
    for (size_t i = 0; i < contents.size(); ++i) {
      // File i+1 is announced while file i is itself announced but not yet fetched. In the last
      // step there is nothing left to announce, hence the null handle.
      auto after = i + 1 < contents.size() ? client->announceDownload(path(i + 1), 0) : nullptr;
      auto got = fetch(*client, path(i));
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_TRUE(*got == contents[i]) << path(i);
      // The handle must live until its file has been fetched, because dropping it withdraws the
      // announcement. The assignment releases the handle of file i, now used up, and keeps that of
      // file i+1 for the next turn.
      next = std::move(after);
    }
  }

  {  // announced, then vanished before its turn
    auto gone = client->announceDownload(dir + "/gone", 0);
    // Another file is fetched first, so the announcement of the absent file is pending during a
    // whole transfer and must not make that transfer fail.
    ASSERT_TRUE(fetch(*client, path(1)));
    auto missing = fetch(*client, dir + "/gone");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), FTPError::Kind::response);
    EXPECT_EQ(missing.error().code(), 550);
  }
  {  // announced, then withdrawn: the next commands get their own replies
    auto withdrawn = client->announceDownload(path(0), 0);
    ASSERT_TRUE(fetch(*client, path(1)));
    // Destroying the handle is what withdraws the announcement. The size, listing, upload and
    // download that follow would get wrong answers if a reply to the withdrawn download were still
    // in the way.
    withdrawn.reset();
    EXPECT_EQ(*client->size(path(0)), contents[0].size());
    auto entries = client->list(dir);
    ASSERT_TRUE(entries) << entries.error().message();
    // The failed and withdrawn downloads leave nothing behind in the folder: it holds exactly the
    // five uploaded files.
    EXPECT_EQ(entries->size(), contents.size());
    ASSERT_TRUE(put(*client, dir + "/g", "uploaded"));
    EXPECT_EQ(*fetch(*client, dir + "/g"), "uploaded");
  }

  for (size_t i = 0; i < contents.size(); ++i) ASSERT_TRUE(client->deleteFile(path(i)));
  ASSERT_TRUE(client->deleteFile(dir + "/g"));
  ASSERT_TRUE(client->rmdir(dir));
  EXPECT_TRUE(client->close());
}

INSTANTIATE_TEST_SUITE_P(Servers, OnEachServer, testing::Values("vsftpd", "pureftpd"));

TEST(Vsftpd, AnonymousDownloadsTheReadOnlyArea) {
  auto client = connectOrFail(peerConfig("vsftpd", "port", true));
  ASSERT_TRUE(client);
  auto entries = client->list("/");
  ASSERT_TRUE(entries);
  ASSERT_NE(find(*entries, "readme.txt"), nullptr);
  EXPECT_EQ(*fetch(*client, "/readme.txt"), "hello from the anonymous area\n");
}

TEST(Vsftpd, AStalledDownloadEndsWithTheServersNegativeCompletion) {
  // This server gives up on a data connection that stalls for a second.
  const std::string home = testsupport::peerValue("vsftpd", "home");
  const std::string name = uniqueName("big") + ".bin";
  {
    // The file is written straight into the server's home directory on this machine, without FTP.
    // 64 blocks of 1 MiB leave the server with plenty still to send while the consumer sleeps.
    std::ofstream out(home + "/" + name, std::ios::binary);
    const std::string block(1 << 20, 'b');
    for (int i = 0; i < 64; ++i) out << block;
  }
  ::chmod((home + "/" + name).c_str(), 0644);
  auto client = connectOrFail(peerConfig("vsftpd", "slow_port", false));
  ASSERT_TRUE(client);
  bool first = true;
  auto done = client->download(name, 0, [&](std::span<const uint8_t>) {
    // Only the first block stalls. Later ones are taken at full speed, so the test soon reaches
    // the point where the server gave up.
    if (first) std::this_thread::sleep_for(5s);  // several of the server's one-second checks
    first = false;
    return true;
  });
  // The file goes before the checks, because a failing ASSERT leaves the test at once and would
  // keep 64 MiB on the disk.
  std::remove((home + "/" + name).c_str());
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind(), FTPError::Kind::response) << done.error().message();
  // A reply in the 400s is a temporary failure sent on the control connection. It must win over
  // the plain end of the data, which would otherwise look like a complete file.
  EXPECT_GE(done.error().code(), 400);
  EXPECT_LT(done.error().code(), 500);
}

TEST(Vsftpd, AConsumerThatStopsEndsTheDownloadWithoutErrorAndTheConnectionGoesOn) {
  const std::string home = testsupport::peerValue("vsftpd", "home");
  const std::string name = uniqueName("stop") + ".bin";
  {
    std::ofstream out(home + "/" + name, std::ios::binary);
    out << std::string(8 << 20, 's');
  }
  ::chmod((home + "/" + name).c_str(), 0644);
  auto client = connectOrFail(peerConfig("vsftpd", "port", false));
  ASSERT_TRUE(client);
  size_t got = 0;
  auto done = client->download(name, 0, [&](std::span<const uint8_t> chunk) {
    got += chunk.size();
    // Returning false on the first block asks the client to stop. The download then counts as
    // successful although only part of the 8 MiB arrived.
    return false;
  });
  EXPECT_TRUE(done) << done.error().message();
  EXPECT_GT(got, 0u);
  // The right size here shows that the replies belonging to the stopped transfer were dealt with:
  // a leftover one would be taken as the answer to this command.
  EXPECT_EQ(*client->size(name), uint64_t(8 << 20));
  EXPECT_TRUE(client->deleteFile(name));
}

// close() from another thread while a transfer runs, on each server and over TLS.
struct CloseCase {
  std::string peer;
  FTPSecurity security;
};

// googletest finds this function by argument-dependent lookup, so it must stay in the namespace of
// CloseCase; without it a failing case is printed as raw bytes.
void PrintTo(const CloseCase& c, std::ostream* out) {
  *out << c.peer << " " << corvanthel::ftp_engine::securityText(c.security);
}

// A test's transfer callback calls markStarted() and then pace() for its blocks, while
// closeWhileRunning() waits for the start and closes the client from another thread. The members
// below are shared by these threads, which is why the flags are atomic.
class CloseDuringATransfer : public testing::TestWithParam<CloseCase> {
 protected:
  std::unique_ptr<corvanthel::ftp_engine::FTPClient> connect() {
    auto config = peerConfig(GetParam().peer, "port", false, GetParam().security);
    // Any certificate is accepted because these cases are about closing. The callback is also set
    // when the case uses no TLS.
    config.trust = [](auto&&...) { return corvanthel::ftp_engine::FTPTrustDecision::accept; };
    return connectOrFail(config);
  }

  // Runs the transfer on a thread of its own and closes the client once the transfer
  // says it got going. A close that waits for the transfer fails the test; `release`
  // then lets the transfer end by itself.
  corvanthel::ftp_engine::FTPStatus closeWhileRunning(corvanthel::ftp_engine::FTPClient& client,
                                   const std::function<corvanthel::ftp_engine::FTPStatus()>& transfer) {
    auto running = std::async(std::launch::async, transfer);
    // The wait is limited so that a transfer that fails early, before calling markStarted(), is
    // reported and does not block the test for good.
    if (started.get_future().wait_for(30s) != std::future_status::ready) {
      ADD_FAILURE() << "the transfer never got going";
    }
    // close() gets a thread of its own too, so that a close that blocks can be noticed after ten
    // seconds while this thread can still set `release`.
    auto closing = std::async(std::launch::async, [&] {
      // The flag is set before close() is entered, since pace() holds the transfer back until it
      // sees the flag. Set afterwards, it would not show a close that waits for the transfer.
      closeCalled = true;
      return client.close();
    });
    if (closing.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "close() waited for the running transfer";
      release = true;
    }
    EXPECT_TRUE(closing.get());
    // Both futures are collected before returning, so neither thread outlives the client and the
    // callbacks it refers to.
    return running.get();
  }

  void markStarted() {
    // Setting a promise twice throws, and the callback runs for many blocks. exchange() returns
    // the old value, so only the first call gets through.
    if (!startedOnce.exchange(true)) started.set_value();
  }
  // After the start, each block takes a while, so that the transfer is still running
  // long after close() was called.
  void pace() const {
    // The loop waits at most 1000 times 10 ms, about ten seconds, for close() to be called. After
    // that each block costs only the 20 ms below, and nothing once `release` is set.
    for (int i = 0; i < 1000 && !closeCalled && !release; ++i) std::this_thread::sleep_for(10ms);
    if (!release) std::this_thread::sleep_for(20ms);
  }
  void removeOnTheServer(const std::string& name) {
    // The client under test is closed by now, so the removal needs a connection of its own. The
    // result of the delete is ignored, as the file may never have been created.
    if (auto cleaner = connect()) (void)cleaner->deleteFile(name);
  }

  std::promise<void> started;
  std::atomic<bool> startedOnce = false;
  std::atomic<bool> closeCalled = false;
  std::atomic<bool> release = false;
};

TEST_P(CloseDuringATransfer, AnUploadThatWouldNeverEndIsCutAndFailsAsInterrupted) {
  auto client = connect();
  ASSERT_TRUE(client);
  const std::string name = uniqueName("endless") + ".bin";
  const std::vector<uint8_t> block(256 * 1024, 'u');
  int blocks = 0;
  auto status = closeWhileRunning(*client, [&] {
    return client->upload(name, 0, [&]() -> std::optional<std::vector<uint8_t>> {
      // Ending the data here lets the upload finish normally when close() turned out to wait for
      // it; otherwise the source never runs dry.
      if (release) return std::nullopt;
      // The first eight blocks, 2 MiB together, go out at full speed. The start is reported with
      // the ninth, when data is really flowing.
      if (++blocks > 8) {
        markStarted();
        pace();
      }
      return block;
    });
  });
  // Cleaning up comes before the assertions, which may leave the test early.
  removeOnTheServer(name);
  ASSERT_FALSE(status);
  // Kind and text are both compared, so another transport error, such as a time-out, would not
  // pass.
  EXPECT_EQ(status.error(), FTPError::transport(std::string(corvanthel::ftp_engine::transferInterruptedText)))
      << status.error().message();
  EXPECT_FALSE(client->pwd()) << "the client is not usable after close";
}

TEST_P(CloseDuringATransfer, ADownloadIsCutAndFailsAsInterruptedInsteadOfLookingComplete) {
  const std::string home = testsupport::peerValue(GetParam().peer, "home");
  const std::string name = uniqueName("long") + ".bin";
  constexpr size_t fileSize = 32u << 20;
  {
    std::ofstream out(home + "/" + name, std::ios::binary);
    out << std::string(fileSize, 'd');
  }
  ::chmod((home + "/" + name).c_str(), 0644);
  auto client = connect();
  ASSERT_TRUE(client);
  size_t received = 0;
  auto status = closeWhileRunning(*client, [&] {
    return client->download(name, 0, [&](std::span<const uint8_t> chunk) {
      received += chunk.size();
      markStarted();
      pace();
      return true;
    });
  });
  std::remove((home + "/" + name).c_str());
  ASSERT_FALSE(status) << "a download cut short was reported complete";
  EXPECT_EQ(status.error(), FTPError::transport(std::string(corvanthel::ftp_engine::transferInterruptedText)))
      << status.error().message();
  // Fewer bytes than the 32 MiB of the file prove that the transfer was still running when it was
  // cut, and so that the error reported above is the right outcome.
  EXPECT_LT(received, fileSize);
}

INSTANTIATE_TEST_SUITE_P(Servers, CloseDuringATransfer,
                         testing::Values(CloseCase{"vsftpd", FTPSecurity::none},
                                         CloseCase{"pureftpd", FTPSecurity::none},
                                         CloseCase{"vsftpd", FTPSecurity::explicitTLS}),
                         [](const auto& info) {
                           // googletest allows only letters, digits and underscores in these
                           // names, so the parts are joined by an underscore and not by the space
                           // PrintTo uses.
                           return info.param.peer + "_" +
                                  std::string(corvanthel::ftp_engine::securityText(info.param.security));
                         });

// FTPS against vsftpd with its self-signed certificate.
struct TrustLog {
  int calls = 0;
  std::vector<std::pair<std::string, int64_t>> endpoints;
  std::vector<uint8_t> leaf;
  // Starts as true so that a test expecting false also proves that the callback ran and reported
  // an untrusted certificate.
  bool verdict = true;
  corvanthel::ftp_engine::FTPTrustDecision answer = corvanthel::ftp_engine::FTPTrustDecision::accept;

  corvanthel::ftp_engine::FTPTrustCallback callback() {
    // The callback keeps a pointer to this object, so the log must outlive each client using it;
    // the tests declare it before the client. `leaf` and `verdict` hold the last handshake only,
    // while `calls` and `endpoints` cover all of them.
    return [this](const std::string& host, int64_t port, const std::vector<uint8_t>& der, bool trusted) {
      ++calls;
      endpoints.emplace_back(host, port);
      leaf = der;
      verdict = trusted;
      return answer;
    };
  }
};

class FTPS : public testing::TestWithParam<FTPSecurity> {
 protected:
  std::string portFile() const { return GetParam() == FTPSecurity::implicitTLS ? "implicit_port" : "port"; }
};

TEST_P(FTPS, AcceptingTheSelfSignedCertificateWorksWithSessionReuseOnData) {
  TrustLog trust;
  auto config = peerConfig("vsftpd", portFile(), false, GetParam());
  config.trust = trust.callback();
  auto client = connectOrFail(config);
  ASSERT_TRUE(client);
  EXPECT_TRUE(client->tlsActive());
  EXPECT_EQ(trust.calls, 1);
  const auto serverCertificate = ftptest::certificateDer((testsupport::peerDir("vsftpd") / "cert.pem").string());
  ASSERT_FALSE(serverCertificate.empty());
  EXPECT_EQ(trust.leaf, serverCertificate);
  // The certificate is self-signed, so the verdict handed to the callback is negative; the
  // connection works only because the callback accepts it anyway.
  EXPECT_FALSE(trust.verdict);

  // The explicit server requires TLS session reuse on every data connection.
  const std::string name = uniqueName("secure") + ".txt";
  ASSERT_TRUE(put(*client, name, std::string(300000, 'q'))) << "upload over TLS failed";
  auto entries = client->list("");
  ASSERT_TRUE(entries) << entries.error().message();
  ASSERT_NE(find(*entries, name), nullptr);
  // Offset 299990 of 300000 bytes leaves the last ten.
  auto content = fetch(*client, name, 299990);
  ASSERT_TRUE(content) << content.error().message();
  EXPECT_EQ(*content, std::string(10, 'q'));
  EXPECT_TRUE(client->deleteFile(name));
  EXPECT_EQ(trust.calls, 4);  // the control connection and each of the three data connections
  // Data connections run on other ports, yet the callback is given the host and port of the
  // configuration for them as well, so one stored decision can cover them all.
  for (const auto& endpoint : trust.endpoints) EXPECT_EQ(endpoint, std::make_pair(config.host, config.port));
}

TEST_P(FTPS, RejectingTheCertificateFailsBeforeAnyFTPByte) {
  TrustLog trust;
  trust.answer = corvanthel::ftp_engine::FTPTrustDecision::reject;
  auto config = peerConfig("vsftpd", portFile(), false, GetParam());
  config.trust = trust.callback();
  auto client = corvanthel::ftp_engine::FTPConnector::connect(config);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error(), FTPError::transport("control connection error: the server certificate was rejected"));
  // One call shows that the rejection is final and no second handshake is tried.
  EXPECT_EQ(trust.calls, 1);
}

TEST_P(FTPS, WithoutATrustCallbackEveryHandshakeFails) {
  auto client = corvanthel::ftp_engine::FTPConnector::connect(peerConfig("vsftpd", portFile(), false, GetParam()));
  ASSERT_FALSE(client);
  // rfind with position 0 tests only for the prefix; the wording after it is left open.
  EXPECT_EQ(client.error().text().rfind("control connection error: ", 0), 0u) << client.error().text();
}

INSTANTIATE_TEST_SUITE_P(Vsftpd, FTPS, testing::Values(FTPSecurity::explicitTLS, FTPSecurity::implicitTLS),
                         [](const auto& info) { return std::string(corvanthel::ftp_engine::securityText(info.param)); });

TEST(FTPSWithoutTLS, AServerWithoutTLSGivesTheTLSRequiredText) {
  TrustLog trust;
  auto config = peerConfig("pureftpd", "port", false, FTPSecurity::explicitTLS);
  config.trust = trust.callback();
  auto client = corvanthel::ftp_engine::FTPConnector::connect(config);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error(), FTPError::tlsRequired());
  EXPECT_EQ(client.error().message(), "The server rejected the TLS upgrade (AUTH TLS).");
  // The server refuses AUTH TLS, so no handshake begins and there is no certificate to ask about.
  EXPECT_EQ(trust.calls, 0);
}

}  // namespace
