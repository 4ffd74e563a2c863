// The receive window over a link with a round trip (a delay relay in front of the test
// server): it grows while the reads in flight keep the path full, stays within its cap,
// and falls back for a reader that stops asking.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <string>
#include <thread>

#include "ssh-engine/ReceiveWindow.h"
#include "ssh-engine/tests/TestSupport.h"
#include "tests/support/DelayRelay.h"

namespace corvanthel::ssh_engine {
namespace {

using namespace corvanthel::ssh_engine::testing;
using namespace std::chrono_literals;
using detail::ReceiveWindow;

constexpr std::string_view kLine = "abcdefghijklmnopqrstuvwxyz0123456789\n";

class DelayedLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    // The window follows what the path carries, and a sanitized engine carries less than
    // the path offers: the growth these tests look for depends on the build's speed there.
    GTEST_SKIP() << "the window's growth is measured in builds without the sanitizers";
#endif
    // 25 ms each way: a round trip of 50 ms.
    relay_ = std::make_unique<benchsupport::DelayRelay>("127.0.0.1", testsupport::peerPort("sshd"),
                                                        benchsupport::LinkShape{25ms, 0us, 0});
    auto spec = keySpec();
    spec.port = relay_->port();
    session_ = SSHSession::create(spec, trustingVerifier());
    auto r = session_->connect();
    ASSERT_TRUE(r.ok()) << r.error().message();
    auto c = session_->openSFTP();
    ASSERT_TRUE(c.ok()) << c.error().message();
    client_ = *c;
    path_ = "/tmp/corvanthel-link-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    if (session_) {
      (void)session_->exec("rm -f '" + path_ + "'", 30);
      session_->disconnect();
    }
  }

  void makeFile(std::uint64_t size) {
    fileSize_ = size;
    auto made = session_->exec("yes " + std::string(kLine.substr(0, kLine.size() - 1)) +
                                   " | head -c " + std::to_string(size) + " > '" + path_ + "'",
                               60);
    ASSERT_TRUE(made.ok());
    ASSERT_EQ(made->exitStatus, 0);
  }

  // Reads the first `size` bytes of the file with `inFlight` READs outstanding, checks
  // every byte and gives the largest window the channel granted meanwhile (or the last).
  std::uint32_t readWith(std::size_t inFlight, std::uint64_t size, bool last = false) {
    // As large as the server serves whole, at most 256 KiB.
    const auto limits = client_->limits();
    const std::uint32_t kRead =
        limits
            ? static_cast<std::uint32_t>(std::min<std::uint64_t>(256 * 1024, limits->maxReadLength))
            : 32768;
    auto handle = client_->openForRead(path_);
    EXPECT_TRUE(handle.ok());
    if (!handle.ok()) return 0;
    std::deque<std::pair<std::uint64_t, SFTPPending<std::optional<Bytes>>>> pending;
    std::uint64_t next = 0, checked = 0;
    std::uint32_t largest = 0;
    auto refill = [&] {
      while (next < size && pending.size() < inFlight) {
        pending.emplace_back(next, client_->startRead(*handle, next, kRead));
        next += kRead;
      }
    };
    refill();
    while (!pending.empty()) {
      auto [offset, reply] = std::move(pending.front());
      pending.pop_front();
      auto data = reply.wait();
      EXPECT_TRUE(data.ok() && data->has_value());
      if (!data.ok() || !data->has_value()) return 0;
      const Bytes& bytes = **data;
      // Whole reads, but at the end of the file.
      EXPECT_TRUE(bytes.size() == kRead || offset + bytes.size() == fileSize_) << offset;
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != static_cast<std::uint8_t>(kLine[(offset + i) % kLine.size()])) {
          ADD_FAILURE() << "byte " << offset + i << " differs";
          return 0;
        }
      }
      checked += bytes.size();
      largest = last ? client_->receiveWindow() : std::max(largest, client_->receiveWindow());
      refill();
    }
    EXPECT_GE(checked, size);
    EXPECT_TRUE(client_->close(*handle).ok());
    return largest;
  }

  std::unique_ptr<benchsupport::DelayRelay> relay_;
  std::shared_ptr<SSHSession> session_;
  std::shared_ptr<SFTPClient> client_;
  std::string path_;
  std::uint64_t fileSize_ = 0;
};

TEST_F(DelayedLinkTest, TheWindowGrowsWhileReadsKeepThePathFullAndStaysWithinItsCap) {
  constexpr std::uint64_t kSize = 96ull * 1024 * 1024;
  makeFile(kSize);
  // Some 16 MiB asked for per round trip: the library's 1.28 MB would carry a tenth of it.
  const std::uint32_t largest = readWith(64, kSize);
  EXPECT_GE(largest, 4 * ReceiveWindow::kLibraryWindow);
  EXPECT_LE(largest, ReceiveWindow::kCap);
}

TEST_F(DelayedLinkTest, AReaderThatStopsAskingFallsBackToTheLibrarysWindow) {
  constexpr std::uint64_t kSize = 48ull * 1024 * 1024;
  makeFile(kSize);
  ASSERT_GE(readWith(64, kSize), 4 * ReceiveWindow::kLibraryWindow);
  // The reader takes nothing for a while (ten round trips); the window granted next is
  // the library's own again, and one READ at a time does not grow it.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(readWith(1, 4 * 1024 * 1024, true), ReceiveWindow::kLibraryWindow);
}

}  // namespace
}  // namespace corvanthel::ssh_engine
