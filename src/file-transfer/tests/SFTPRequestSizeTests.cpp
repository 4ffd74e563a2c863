#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "file-transfer/RemoteSFTPProvider.h"

namespace corvanthel::file_transfer {
namespace {

using ssh_engine::SFTPClient;
using ssh_engine::SFTPLimits;

// An SFTP server in memory that holds one file, answers at once, tells its limits or
// not, serves at most so many bytes per READ, and records the sizes it was asked for.
class MemoryServer : public ssh_engine::SFTPChannel {
 public:
  std::optional<SFTPLimits> limits;
  std::uint32_t serveAtMost = 1u << 30;
  Bytes file;
  std::vector<std::uint32_t> readLengths;
  std::vector<std::size_t> writeLengths;
  SFTPClient* client = nullptr;
  // Answers to WRITEs may be held back until releaseHeld; the most held at once is kept.
  bool holdWrites = false;
  std::size_t mostHeld = 0;

  void releaseHeld() {
    std::lock_guard lock(mutex_);
    for (const auto& reply : held_) client->receive(reply);
    held_.clear();
  }

  std::optional<ssh_engine::SFTPError> send(Bytes packet) override {
    std::lock_guard lock(mutex_);
    at_ = 5;
    const std::uint8_t type = packet[4];
    const std::uint32_t id = u32(packet);
    Bytes reply;
    switch (type) {
      case 3:  // OPEN
        if (packet.size() > 0 && (word(packet, skipString(packet)) & 0x10) != 0) file.clear();
        reply = framed(Out().u8(102).u32(id).str(Bytes{'h'}));
        break;
      case 5: {  // READ
        (void)string(packet);
        const std::uint64_t offset = u64(packet);
        const std::uint32_t length = u32(packet);
        readLengths.push_back(length);
        if (offset >= file.size()) {
          reply = status(id, 1);
          break;
        }
        const std::size_t n = std::min<std::size_t>({length, serveAtMost, file.size() - offset});
        const auto from = file.begin() + static_cast<std::ptrdiff_t>(offset);
        reply =
            framed(Out().u8(103).u32(id).str(Bytes(from, from + static_cast<std::ptrdiff_t>(n))));
        break;
      }
      case 6: {  // WRITE
        (void)string(packet);
        const std::uint64_t offset = u64(packet);
        const Bytes data = string(packet);
        writeLengths.push_back(data.size());
        if (file.size() < offset + data.size()) file.resize(offset + data.size());
        std::copy(data.begin(), data.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
        reply = status(id, 0);
        if (holdWrites) {
          held_.push_back(std::move(reply));
          mostHeld = std::max(mostHeld, held_.size());
          return std::nullopt;
        }
        break;
      }
      case 200: {  // EXTENDED: only the limits are known
        if (!limits) {
          reply = status(id, 8);
          break;
        }
        reply = framed(Out()
                           .u8(201)
                           .u32(id)
                           .u64(limits->maxPacketLength)
                           .u64(limits->maxReadLength)
                           .u64(limits->maxWriteLength)
                           .u64(limits->maxOpenHandles));
        break;
      }
      default:  // CLOSE and the rest
        reply = status(id, 0);
    }
    client->receive(reply);
    return std::nullopt;
  }
  void close() override {}

 private:
  struct Out {
    Bytes b;
    Out& u8(std::uint8_t v) {
      b.push_back(v);
      return *this;
    }
    Out& u32(std::uint32_t v) {
      for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
      return *this;
    }
    Out& u64(std::uint64_t v) {
      for (int s = 56; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
      return *this;
    }
    Out& str(const Bytes& t) {
      u32(static_cast<std::uint32_t>(t.size()));
      b.insert(b.end(), t.begin(), t.end());
      return *this;
    }
  };
  static Bytes framed(const Out& o) {
    Out f;
    f.u32(static_cast<std::uint32_t>(o.b.size()));
    f.b.insert(f.b.end(), o.b.begin(), o.b.end());
    return f.b;
  }
  static Bytes status(std::uint32_t id, std::uint32_t code) {
    return framed(Out().u8(101).u32(id).u32(code).str({}).str({}));
  }
  static std::uint32_t word(const Bytes& p, std::size_t at) {
    return (std::uint32_t{p[at]} << 24) | (std::uint32_t{p[at + 1]} << 16) |
           (std::uint32_t{p[at + 2]} << 8) | p[at + 3];
  }
  std::uint32_t u32(const Bytes& p) {
    const auto v = word(p, at_);
    at_ += 4;
    return v;
  }
  std::uint64_t u64(const Bytes& p) {
    const std::uint64_t high = u32(p);
    return (high << 32) | u32(p);
  }
  Bytes string(const Bytes& p) {
    const std::size_t n = u32(p);
    Bytes out(p.begin() + static_cast<std::ptrdiff_t>(at_),
              p.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    return out;
  }
  // Where the OPEN's flags are: past its file name.
  std::size_t skipString(const Bytes& p) { return 9 + 4 + word(p, 9); }

  std::mutex mutex_;
  std::size_t at_ = 0;
  std::vector<Bytes> held_;
};

Bytes pattern(std::size_t size) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 131 + i / 251);
  return b;
}

struct Served {
  std::shared_ptr<MemoryServer> server = std::make_shared<MemoryServer>();
  std::shared_ptr<SFTPClient> client = std::make_shared<SFTPClient>(server);
  RemoteSFTPProvider provider{client, "memory", "memory"};
  Served() { server->client = client.get(); }
};

struct SizeCase {
  std::string name;
  std::optional<SFTPLimits> limits;
  std::uint32_t serveAtMost;
  std::uint32_t largestRead;  // the most one READ may ask for
  std::size_t writeSlice;     // the size of every WRITE but the last
};

// Request sizes follow what the server tells: the usual ones when it tells nothing,
// its own limits when they are smaller, larger writes when it takes them; every file
// arrives whole either way.
TEST(SFTPRequestSizes, FollowTheServersLimitsAndKeepFilesWhole) {
  const std::vector<SizeCase> cases = {
      {"no limits told, 32 KiB served per READ", std::nullopt, 32768, 262144, 32768},
      {"limits of an OpenSSH server", SFTPLimits{262144, 261120, 261120, 0}, 261120, 261120,
       131072},
      {"limits below the usual sizes", SFTPLimits{65536, 16384, 20000, 0}, 16384, 16384, 20000},
      {"limits of 48 KiB writes", SFTPLimits{0, 0, 49152, 0}, 1u << 30, 262144, 32768},
  };
  for (const auto& c : cases) {
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{261120}, std::size_t{600000}}) {
      SCOPED_TRACE(c.name + ", " + std::to_string(size) + " bytes");
      Served s;
      s.server->limits = c.limits;
      s.server->serveAtMost = c.serveAtMost;
      const Bytes content = pattern(size);
      s.server->file = content;

      Bytes read;
      ASSERT_TRUE(s.provider.read(
          "/f", 0,
          [&](Bytes chunk) {
            read.insert(read.end(), chunk.begin(), chunk.end());
            return true;
          },
          CancellationToken::never()));
      EXPECT_EQ(read, content);
      for (auto n : s.server->readLengths) EXPECT_LE(n, c.largestRead);

      // Written back in the chunks of the local provider.
      std::size_t handedOut = 0;
      ASSERT_TRUE(s.provider.write(
          "/f", 0,
          [&] {
            if (handedOut >= content.size()) return ProducedChunk::end();
            const std::size_t n = std::min<std::size_t>(262144, content.size() - handedOut);
            const auto from = content.begin() + static_cast<std::ptrdiff_t>(handedOut);
            handedOut += n;
            return ProducedChunk::data(Bytes(from, from + static_cast<std::ptrdiff_t>(n)));
          },
          CancellationToken::never()));
      EXPECT_EQ(s.server->file, content);
      for (auto n : s.server->writeLengths) EXPECT_LE(n, c.writeSlice);
      if (size == 600000) {
        EXPECT_EQ(s.server->writeLengths.front(), c.writeSlice);
      }
    }
  }
}

// A server that tells its limits may still answer a READ with less than it holds, before
// the end: the rest is asked for, and the file arrives whole.
TEST(SFTPRequestSizes, AShortAnswerWithinTheToldLimitsIsReadOn) {
  Served s;
  s.server->limits = SFTPLimits{262144, 261120, 261120, 0};
  s.server->serveAtMost = 10000;  // below the told limit
  const Bytes content = pattern(600000);
  s.server->file = content;
  Bytes read;
  ASSERT_TRUE(s.provider.read(
      "/f", 0,
      [&](Bytes chunk) {
        read.insert(read.end(), chunk.begin(), chunk.end());
        return true;
      },
      CancellationToken::never()));
  EXPECT_EQ(read.size(), content.size());
  EXPECT_EQ(read, content);
}

// A small file costs the server a few READs (its bytes, the one sent ahead and the one
// that finds the end), not a full read-ahead window.
TEST(SFTPRequestSizes, ASmallFileIsReadWithFewRequests) {
  Served s;
  s.server->limits = SFTPLimits{262144, 261120, 261120, 0};
  s.server->file = pattern(16384);
  std::size_t got = 0;
  ASSERT_TRUE(s.provider.read(
      "/f", 0,
      [&](Bytes chunk) {
        got += chunk.size();
        return true;
      },
      CancellationToken::never()));
  EXPECT_EQ(got, 16384u);
  EXPECT_LE(s.server->readLengths.size(), RemoteSFTPProvider::kFirstReadAhead + 1);
}

// However slowly the server answers, a write keeps no more than the window of requests
// unanswered, large slices included: the memory a write holds stays bounded.
TEST(SFTPRequestSizes, AWriteToASlowServerKeepsItsWindowOfRequests) {
  Served s;
  s.server->limits = SFTPLimits{262144, 261120, 261120, 0};
  s.server->holdWrites = true;
  const Bytes content = pattern(16 * 1024 * 1024 + 1000);
  std::atomic<bool> done = false;
  std::thread answers([&] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      s.server->releaseHeld();
    }
  });
  std::size_t handedOut = 0;
  const bool written = s.provider
                           .write(
                               "/f", 0,
                               [&] {
                                 if (handedOut >= content.size()) return ProducedChunk::end();
                                 const std::size_t n = std::min<std::size_t>(262144, content.size() - handedOut);
                                 const auto from = content.begin() + static_cast<std::ptrdiff_t>(handedOut);
                                 handedOut += n;
                                 return ProducedChunk::data(Bytes(from, from + static_cast<std::ptrdiff_t>(n)));
                               },
                               CancellationToken::never())
                           .ok();
  done = true;
  answers.join();
  ASSERT_TRUE(written);
  EXPECT_EQ(s.server->file, content);
  EXPECT_LE(s.server->mostHeld, RemoteSFTPProvider::kWriteWindow);
  EXPECT_GT(s.server->mostHeld, 1u);
}

}  // namespace
}  // namespace corvanthel::file_transfer
