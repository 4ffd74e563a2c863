/*
 * Checks two decisions that file transfers rest on: which free name a kept-both copy gets, and
 * which errors mean that the connection itself is gone. The naming tests first run the pure path
 * function over a table, then the search that asks a provider about names already taken, against
 * real files in a temporary folder. The last test feeds one error of many kinds to the classifier
 * and compares its verdict.
 */
#include <gtest/gtest.h>

#include "file-transfer/ConnectionLoss.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/TargetNames.h"
#include "file-transfer/tests/LocalTestSupport.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::file_transfer {
namespace {

TEST(KeepBothPathTest, MarkerGoesBeforeTheLastExtension) {
  struct Case {
    const char* path;
    const char* expected;
  };
  // The last two cases cover a trailing slash, which is dropped before the marker goes in, and
  // UTF-8 bytes, which pass through unchanged.
  const Case cases[] = {{"/data/report.pdf", "/data/report (1).pdf"},
                        {"/data/archive.tar.gz", "/data/archive.tar (1).gz"},
                        {"/data/README", "/data/README (1)"},
                        {"/data/.profile", "/data/.profile (1)"},
                        {"/data/.config.json", "/data/.config (1).json"},
                        {"/report.pdf", "/report (1).pdf"},
                        {"/data/report (1).pdf", "/data/report (1) (1).pdf"},
                        {"/data/a.txt/", "/data/a (1).txt"},
                        {"/d/r\xC3\xA9sum\xC3\xA9.txt", "/d/r\xC3\xA9sum\xC3\xA9 (1).txt"}};
  for (const auto& c : cases) EXPECT_EQ(keepBothPath(c.path), c.expected) << c.path;
  EXPECT_EQ(keepBothPath("/d/a.txt", 12), "/d/a (12).txt");
}

// An earlier keep-both left "report (1).pdf": the next copy must not overwrite it.
TEST(KeepBothPathTest, EveryCandidateIsChecked) {
  testsupport::TempDir dir;
  const std::string d = dir.path().string();
  // With the plain name, (1) and (2) all taken, the first free candidate is (3).
  for (auto n : {"report.pdf", "report (1).pdf", "report (2).pdf"})
    testing::writeFile(d + "/" + n, n);
  LocalFileProvider local(d, false);
  auto free = freeKeepBothPath(local.root() + "/report.pdf", local);
  ASSERT_TRUE(free.ok());
  EXPECT_EQ(*free, local.root() + "/report (3).pdf");
  // The plain name other.pdf is free here, yet the search still starts at (1).
  EXPECT_EQ(*freeKeepBothPath(local.root() + "/other.pdf", local), local.root() + "/other (1).pdf");
}

TEST(ConnectionLossTest, DecidesByKindAlone) {
  using ssh_engine::SFTPError;
  using ssh_engine::SFTPStatus;
  struct Case {
    ProviderError error;
    bool lost;
  };
  // Several texts mislead on purpose: an SFTP failure saying "connection lost" is no loss, while a
  // transport error saying "anything" is one. An FTP 426 is a reply, so the control connection
  // still carried it.
  const Case cases[] = {
      {Cancelled{}, false},
      {FileProviderError::notConnected(), true},
      {FileProviderError::unsupported(), false},
      {FileProviderError::outsideRoot(), false},
      {SFTPError{SFTPStatus::connectionLost, "SFTP channel closed"}, true},
      {SFTPError{SFTPStatus::noConnection, ""}, true},
      {SFTPError{SFTPStatus::failure, "connection lost"}, false},
      {ftp_engine::FTPError::transport("anything"), true},
      {ftp_engine::FTPError::notConnected(), true},
      {ftp_engine::FTPError::response(426, "Connection closed; transfer aborted."), false},
      {ftp_engine::FTPError::dataChannelSecurity(), false},
      // A data connection that failed leaves the control connection as it was.
      {ftp_engine::FTPError::dataConnection("data connection timed out"), false},
      {ftp_engine::FTPError::listingTooLarge(), false},
      {s3_engine::S3Error::message("Could not connect"), false},
      {s3_engine::S3Error::notConnected(), true},
      {PosixError{ECONNRESET}, true},
      {PosixError{EPIPE}, true},
      {PosixError{ETIMEDOUT}, true},
      {PosixError{ECONNREFUSED}, false},
      {PosixError{ENOSPC}, false},
  };
  // The index is printed because descriptions alone may not tell two rows apart.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(isConnectionLoss(cases[i].error), cases[i].lost)
        << i << ": " << cases[i].error.description();
  }
}

}  // namespace
}  // namespace corvanthel::file_transfer
