// Claiming the support folder: the first claim holds it and serves the socket beside it, a
// later claim over the same folder hands over to it, and a claim after the holder has
// gone holds the folder again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <QSignalSpy>
#include <QtTest/QTest>
#include <fstream>
#include <optional>
#include <thread>

#include "corvanthel/shell/InstanceClaim.h"
#include "tests/support/PeerInfo.h"

namespace {

using corvanthel::shell::claimSupportFolder;
using corvanthel::shell::InstanceClaim;
using corvanthel::shell::instanceSocketPath;

// The usual folder gives a socket path of 37 + 16 = 53 bytes, which fits the 108 of sun_path on
// Linux. The two deep folders would give 161 and 162, so for them a path elsewhere has to be
// chosen.
TEST(InstanceClaimTest, TheSocketLivesBesideTheVaultWhenItsPathFits) {
  const std::string deep = "/home/someone/" + std::string(120, 'd') + "/Corvanthel";
  const std::string deeper = "/home/someone/" + std::string(121, 'd') + "/Corvanthel";
  struct Case {
    const char* name;
    std::filesystem::path folder;
    bool beside;
  };
  const Case cases[] = {
      {"the usual folder", "/home/someone/.local/share/Corvanthel", true},
      {"a folder too deep for a socket", deep, false},
      {"another folder too deep", deeper, false},
  };
  for (const Case& c : cases) {
    const QString path = instanceSocketPath(c.folder);
    // Strictly less, so a terminating null still fits, and measured in encoded bytes because that
    // is what the kernel stores.
    EXPECT_LT(path.toLocal8Bit().size(), static_cast<qsizetype>(sizeof(sockaddr_un::sun_path)))
        << c.name;
    EXPECT_EQ(path == QString::fromStdString((c.folder / "instance.socket").string()), c.beside)
        << c.name << ": " << path.toStdString();
    EXPECT_EQ(instanceSocketPath(c.folder), path) << c.name << ": every start finds the same one";
  }
  // The two names differ by a single letter near the end, so a fallback path cut to length would
  // be the same for both and let one folder's holder answer for the other.
  EXPECT_NE(instanceSocketPath(deep), instanceSocketPath(deeper)) << "two folders, two holders";
}

TEST(InstanceClaimTest, ALaterClaimHandsOverToTheHolder) {
  testsupport::TempDir dir;
  const auto folder = dir.path() / "data" / "Corvanthel";
  InstanceClaim first = claimSupportFolder(folder);
  ASSERT_EQ(first.kind, InstanceClaim::Kind::holder) << first.problem.toStdString();
  ASSERT_TRUE(first.server);
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // The mask keeps the setuid, setgid and sticky bits as well, so the mode has to be exactly 0700.
  EXPECT_EQ(info.st_mode & 07777, 0700u) << "the folder is made private before anything is in it";

  QSignalSpy raised(first.server.get(), &corvanthel::platform::InstanceServer::raiseRequested);
  // A later start is another process; here another thread, while this one serves.
  std::optional<InstanceClaim::Kind> later;
  std::thread start([&] { later = claimSupportFolder(folder).kind; });
  // The wait runs this thread's event loop, which lets the first claim's server answer the claim
  // in the other thread. Joining straight away would leave that loop stopped.
  EXPECT_TRUE(QTest::qWaitFor([&] { return later.has_value(); }, 10000));
  start.join();
  EXPECT_EQ(later, InstanceClaim::Kind::handedOver);
  EXPECT_EQ(raised.count(), 1);

  // Assigning an empty claim destroys the old lock and server, which is how a holder lets go.
  first = InstanceClaim{};
  const InstanceClaim next = claimSupportFolder(folder);
  EXPECT_EQ(next.kind, InstanceClaim::Kind::holder) << "the holder quit: the folder is free";
}

TEST(InstanceClaimTest, AFolderThatCannotBeMadeIsRefusedWithItsReason) {
  testsupport::TempDir dir;
  // A plain file stands where a parent folder is needed, so creating the folder fails whatever the
  // user's rights are.
  std::ofstream(dir.path() / "blocker") << "x";
  const InstanceClaim claim = claimSupportFolder(dir.path() / "blocker" / "Corvanthel");
  EXPECT_EQ(claim.kind, InstanceClaim::Kind::refused);
  EXPECT_FALSE(claim.lock);
  EXPECT_TRUE(claim.problem.contains("blocker")) << claim.problem.toStdString();
}

}  // namespace
