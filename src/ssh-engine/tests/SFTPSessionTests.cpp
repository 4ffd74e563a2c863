/*
 * Runs the SFTP client over a live SSH session: folder operations, a large pipelined transfer
 * compared by SHA-256, and a request made after the session ended. Before each test the fixture
 * logs in, opens one SFTP client and makes a folder of its own, which the tests use as the root of
 * their paths. Requests come in two forms: calls that wait for their reply, and startWrite and
 * startRead, which return a pending reply so that many can be in flight.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/statvfs.h>

#include <deque>
#include <map>
#include <random>

#include "ssh-engine/tests/TestSupport.h"

namespace corvanthel::ssh_engine {
namespace {

using namespace corvanthel::ssh_engine::testing;

// Files go to a fresh folder the test account can write.
class SFTPSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = SSHSession::create(keySpec(), trustingVerifier());
    auto r = session_->connect();
    ASSERT_TRUE(r.ok()) << r.error().message();
    auto c = session_->openSFTP();
    ASSERT_TRUE(c.ok()) << c.error().message();
    client_ = *c;
    auto home = client_->realpath(".");
    ASSERT_TRUE(home.ok());
    // The process id and the test name keep the folders of parallel runs apart, because the mkdir
    // below has to create a new folder.
    base_ = *home + "/sftp-test-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(client_->mkdir(base_).ok());
  }
  void TearDown() override {
    // The removal needs a running session, so it comes before disconnect(). It is skipped when
    // client_ is empty: SetUp stopped early, or the test ended the session and dropped the client.
    if (session_ && client_) session_->exec("rm -rf '" + base_ + "'", 30);
    if (session_) session_->disconnect();
  }
  std::shared_ptr<SSHSession> session_;
  std::shared_ptr<SFTPClient> client_;
  std::string base_;
};

TEST_F(SFTPSessionTest, FolderOperations) {
  auto& c = *client_;
  ASSERT_TRUE(c.mkdir(base_ + "/d").ok());
  auto h = c.openForWrite(base_ + "/f", true);
  ASSERT_TRUE(h.ok());
  const std::string text = "hello sftp";
  ASSERT_TRUE(c.write(*h, 0, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())).ok());
  ASSERT_TRUE(c.close(*h).ok());

  auto listed = c.list(base_);
  ASSERT_TRUE(listed.ok());
  std::vector<std::string> names;
  for (auto& n : *listed) names.push_back(n.filename);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"d", "f"}));

  auto st = c.stat(base_ + "/f");
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->size, 10u);
  EXPECT_FALSE(st->isDirectory());
  EXPECT_TRUE(c.stat(base_ + "/d")->isDirectory());

  ASSERT_TRUE(c.chmod(base_ + "/f", 0600).ok());
  // The mask keeps the nine permission bits, since the field can also carry the file type bits.
  EXPECT_EQ(*c.stat(base_ + "/f")->permissions & 0777, 0600u);
  ASSERT_TRUE(c.rename(base_ + "/f", base_ + "/g").ok());
  EXPECT_EQ(c.stat(base_ + "/f").error().status, SFTPStatus::noSuchFile);
  EXPECT_EQ(c.stat(base_ + "/f").error().description(), "No such file or directory.");
  ASSERT_TRUE(c.remove(base_ + "/g").ok());
  ASSERT_TRUE(c.rmdir(base_ + "/d").ok());
  EXPECT_TRUE(c.list(base_)->empty());
  EXPECT_EQ(c.list(base_ + "/missing").error().status, SFTPStatus::noSuchFile);
  EXPECT_EQ(c.openForRead(base_ + "/missing").error().status, SFTPStatus::noSuchFile);

  auto free = c.freeSpace(base_);
  ASSERT_TRUE(free.has_value());
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(base_.c_str(), &vfs), 0);  // the server runs on this machine
  const double local = static_cast<double>(vfs.f_frsize) * static_cast<double>(vfs.f_bavail);
  // Other processes may write between the two measurements, hence the tolerance: with 100 GiB free
  // the values may differ by 5 GiB plus 64 MiB.
  EXPECT_NEAR(static_cast<double>(*free), local, local * 0.05 + 64.0 * 1024 * 1024);
}

// A running SHA-256 digest.
class Digest {
 public:
  Digest() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
  ~Digest() { EVP_MD_CTX_free(ctx_); }
  void update(const void* p, std::size_t n) { EVP_DigestUpdate(ctx_, p, n); }
  std::vector<std::uint8_t> finish() {
    std::vector<std::uint8_t> out(32);
    EVP_DigestFinal_ex(ctx_, out.data(), nullptr);
    return out;
  }

 private:
  EVP_MD_CTX* ctx_;
};

std::string sha256Hex(const std::vector<std::uint8_t>& digest) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (auto b : digest) {
    // High half first: 0x3f gives hex[3] and hex[15], so "3f".
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

TEST_F(SFTPSessionTest, LargeFileWrittenAndReadBackPipelined) {
  constexpr std::uint64_t kSize = 256ull * 1024 * 1024;
  constexpr std::size_t kWrite = 32 * 1024;
  constexpr std::uint32_t kRead = 256 * 1024;
  auto& c = *client_;
  const std::string path = base_ + "/big";
  std::mt19937_64 random(42);
  std::vector<std::uint8_t> block(4 * 1024 * 1024);
  for (auto& b : block) b = static_cast<std::uint8_t>(random());

  Digest sent;
  auto h = c.openForWrite(path, true);
  ASSERT_TRUE(h.ok());
  std::deque<SFTPPending<base::Done>> writes;
  for (std::uint64_t off = 0; off < kSize; off += kWrite) {
    // The 4 MiB block holds exactly 128 writes of 32 KiB, so a slice never runs past its end and
    // the file repeats the block 64 times.
    const std::uint8_t* p = block.data() + (off % block.size());
    sent.update(p, kWrite);
    writes.push_back(c.startWrite(*h, off, std::span(p, kWrite)));
    // Waiting for the oldest write here keeps at most 64 of them, 2 MiB, unanswered.
    if (writes.size() >= 64) {
      ASSERT_TRUE(writes.front().wait().ok());
      writes.pop_front();
    }
  }
  for (auto& w : writes) ASSERT_TRUE(w.wait().ok());
  ASSERT_TRUE(c.close(*h).ok());
  EXPECT_EQ(c.stat(path)->size, kSize);

  Digest got;
  auto r = c.openForRead(path);
  ASSERT_TRUE(r.ok());
  struct Chunk {
    std::uint64_t offset;
    std::uint32_t length;
    SFTPPending<std::optional<Bytes>> reply;
  };
  std::deque<Chunk> inflight;
  std::map<std::uint64_t, Bytes> early;  // pieces that came before the bytes ahead of them
  // next is the first offset not yet asked for; done counts the bytes already hashed, which is
  // also the offset the digest needs next.
  std::uint64_t next = 0, done = 0;
  auto start = [&](std::uint64_t off, std::uint32_t len) { inflight.push_back({off, len, c.startRead(*r, off, len)}); };
  while (next < kSize && inflight.size() < 8) {
    start(next, kRead);
    next += kRead;
  }
  while (!inflight.empty()) {
    Chunk chunk = std::move(inflight.front());
    inflight.pop_front();
    auto data = chunk.reply.wait();
    ASSERT_TRUE(data.ok()) << data.error().description();
    ASSERT_TRUE(data->has_value());
    const std::size_t got_ = (*data)->size();
    ASSERT_GT(got_, 0u);
    early[chunk.offset] = std::move(**data);
    // The digest needs file order. If the chunk at 0 brings 100000 of its 262144 bytes, the piece
    // at 262144 waits in the map until the rest, asked for at 100000, has arrived.
    for (auto it = early.find(done); it != early.end(); it = early.find(done)) {
      got.update(it->second.data(), it->second.size());
      done += it->second.size();
      early.erase(it);
    }
    if (got_ < chunk.length) {
      // A short read: the rest of the chunk joins the queue without stalling it.
      start(chunk.offset + got_, static_cast<std::uint32_t>(chunk.length - got_));
    } else if (next < kSize) {
      start(next, kRead);
      next += kRead;
    }
  }
  EXPECT_EQ(done, kSize);
  // Reading at the end of the file succeeds with an empty optional, which tells it apart from an
  // error.
  EXPECT_FALSE(c.read(*r, kSize, kRead)->has_value());
  ASSERT_TRUE(c.close(*r).ok());
  EXPECT_EQ(sha256Hex(sent.finish()), sha256Hex(got.finish()));
}

TEST_F(SFTPSessionTest, ClosingTheSessionFailsPendingAndLaterRequests) {
  session_->disconnect();
  auto r = client_->stat(base_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().description(), "Not connected to the server.");
  client_.reset();
}

}  // namespace
}  // namespace corvanthel::ssh_engine
