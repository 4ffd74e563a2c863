/*
 * Copies files through streamFile inside one temporary directory and compares the bytes on disk
 * with the reported outcome and, where a copy ends without an error, with verifyCopy. A StreamEnds
 * names the two providers, the two paths and the offset to start from, and a ChunkPipe carries the
 * chunks and can be closed to stop a stream early. FaultyLocal serves twice: as a source that is
 * not a plain local provider it forces the streamed path, and its two settings make either end
 * fail on order.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "file-transfer/FileStream.h"
#include "file-transfer/LocalCopy.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/tests/LocalTestSupport.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::file_transfer {
namespace {

using namespace corvanthel::file_transfer::testing;

// The local provider with faults to order: a read that fails after some chunks, a
// write that fails at its first chunk.
class FaultyLocal : public FileProvider {
 public:
  explicit FaultyLocal(const std::string& root) : local_(root, false) {}
  // Number of chunks let through before the read fails; -1 means no fault. The fault needs one
  // more chunk to arrive, so with 3 a file of three chunks still reads to its end and one of four
  // fails.
  int failReadAfterChunks = -1;
  // When set, nothing reaches the disk: the destination file is not even created.
  bool failWrite = false;

  std::string label() const override { return "faulty"; }
  std::string origin() const override { return "faulty"; }
  ProviderResult<std::string> homePath() override { return local_.homePath(); }
  ProviderResult<std::vector<FileEntry>> list(const std::string& f) override {
    return local_.list(f);
  }
  ProviderStatus createDirectory(const std::string& p) override {
    return local_.createDirectory(p);
  }
  ProviderStatus deleteEntry(const FileEntry& e) override { return local_.deleteEntry(e); }
  ProviderStatus rename(const std::string& a, const std::string& b) override {
    return local_.rename(a, b);
  }
  ProviderStatus setPermissions(const std::string& p, std::uint16_t m) override {
    return local_.setPermissions(p, m);
  }
  ProviderResult<bool> exists(const std::string& p) override { return local_.exists(p); }
  std::optional<std::uint64_t> fileSize(const std::string& p) override {
    return local_.fileSize(p);
  }
  ProviderStatus read(const std::string& p, std::uint64_t o, const ChunkConsumer& c,
                      const CancellationToken& t) override {
    // Counted per call, so a second read on the same provider gets its full number of chunks
    // again.
    int handed = 0;
    bool failed = false;
    auto s = local_.read(
        p, o,
        [&](Bytes chunk) {
          // The comma expression sets the flag and then returns false, which asks the local read
          // to stop without handing this chunk on.
          if (failReadAfterChunks >= 0 && handed == failReadAfterChunks)
            return failed = true, false;
          ++handed;
          return c(std::move(chunk));
        },
        t);
    // The flag tells the ordered fault from a stop that the real consumer asked for: only the
    // first becomes EIO, the second keeps the status of the local read.
    if (failed) return posixFailure(EIO);
    return s;
  }
  ProviderStatus write(const std::string& p, std::uint64_t o, const ChunkProducer& n,
                       const CancellationToken& t) override {
    if (!failWrite) return local_.write(p, o, n, t);
    // One chunk is taken and dropped, so the failure comes after the writing end has begun to draw
    // from the source.
    n();
    return posixFailure(ENOSPC);
  }

 private:
  LocalFileProvider local_;
};

class FileStreamTest : public ::testing::Test {
 protected:
  std::string p(const std::string& rel) const { return (dir_.path() / rel).string(); }
  testsupport::TempDir dir_;
};

// Between two local providers the kernel copies; any other source is streamed, where up
// to six chunks fit in the pipe before the writer has to run beside the reader.
TEST_F(FileStreamTest, CopiesAndVerifies) {
  LocalFileProvider local(p(""), false);
  FaultyLocal streamed(p(""));
  // The sizes sit on chunk edges: empty, one byte, one full chunk, six chunks (1572864 bytes), a
  // seventh chunk of a single byte, and 3000001 bytes, which is eleven full chunks and 116417
  // bytes.
  for (FileProvider* source :
       {static_cast<FileProvider*>(&local), static_cast<FileProvider*>(&streamed)})
    for (std::size_t size :
         {std::size_t(0), std::size_t(1), std::size_t(262144), std::size_t(6 * 262144),
          std::size_t(6 * 262144 + 1), std::size_t(3000001)}) {
      SCOPED_TRACE(source->label() + ", " + std::to_string(size) + " bytes");
      const std::string data = randomBytes(size, static_cast<unsigned>(size));
      writeFile(p("src"), data);
      ChunkPipe pipe;
      std::atomic<std::uint64_t> reported{0};
      // The destination is left over from the round before. The second source starts with size 0
      // over a file of 3000001 bytes, so a write from offset 0 has to drop the old contents.
      StreamEnds ends{source, p("src"), &local, p("dst"), 0};
      auto outcome =
          streamFile(ends, pipe, CancellationToken(), [&](std::uint64_t n) { reported += n; });
      ASSERT_TRUE(outcome.ok()) << outcome.error().description();
      EXPECT_TRUE(outcome->sourceComplete);
      EXPECT_EQ(outcome->bytesWritten, size);
      // The callback gets increments, not running totals, or this sum would come out too large for
      // files of several chunks.
      EXPECT_EQ(reported.load(), size);
      EXPECT_EQ(readFile(p("dst")), data) << size;
      EXPECT_TRUE(verifyCopy(ends, *outcome, size).complete);
      // A copy one byte short of the expected size must not pass.
      EXPECT_FALSE(verifyCopy(ends, *outcome, size + 1).complete);
    }
}

TEST_F(FileStreamTest, ResumesAtAnOffset) {
  LocalFileProvider local(p(""), false);
  const std::string data = randomBytes(1000000, 7);
  writeFile(p("src"), data);
  // 400000 is no multiple of 262144, so the resume starts in the middle of a chunk.
  writeFile(p("dst"), data.substr(0, 400000));
  ChunkPipe pipe;
  StreamEnds ends{&local, p("src"), &local, p("dst"), 400000};
  auto outcome = streamFile(ends, pipe, CancellationToken(), {});
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(readFile(p("dst")), data);
  // The expected size is that of the whole file, 1000000, not the 600000 bytes that were still to
  // go.
  EXPECT_TRUE(verifyCopy(ends, *outcome, data.size()).complete);
}

TEST_F(FileStreamTest, ClosedPipeEndsEarlyAndIsNotComplete) {
  LocalFileProvider local(p(""), false);
  FaultyLocal streamed(p(""));
  const std::string data = randomBytes(3 * kLocalCopyChunk, 3);
  writeFile(p("src"), data);
  for (FileProvider* source :
       {static_cast<FileProvider*>(&local), static_cast<FileProvider*>(&streamed)}) {
    SCOPED_TRACE(source->label());
    ChunkPipe pipe;
    StreamEnds ends{source, p("src"), &local, p("dst"), 0};
    int reports = 0;
    auto outcome = streamFile(ends, pipe, CancellationToken(), [&](std::uint64_t) {
      // Closing at the second report leaves part of the three-chunk file uncopied, on the kernel
      // path as well as on the streamed one.
      if (++reports == 2) pipe.close(ChunkPipe::CloseReason::aborted);
    });
    // A closed pipe is no error: the call succeeds, and only sourceComplete says that the file is
    // unfinished.
    ASSERT_TRUE(outcome.ok());
    EXPECT_FALSE(outcome->sourceComplete);
    EXPECT_LT(outcome->bytesWritten, data.size());
    // What was counted is exactly what is on disk, with no gap or extra tail.
    EXPECT_EQ(readFile(p("dst")), data.substr(0, outcome->bytesWritten));
    auto check = verifyCopy(ends, *outcome, data.size());
    EXPECT_FALSE(check.complete);
    EXPECT_EQ(check.destSize, outcome->bytesWritten);
  }
}

TEST_F(FileStreamTest, FailuresOfEitherSide) {
  const std::string data = randomBytes(10 * 262144, 4);
  writeFile(p("src"), data);
  FaultyLocal source(p(""));
  source.failReadAfterChunks = 3;
  LocalFileProvider local(p(""), false);
  ChunkPipe pipe;
  StreamEnds ends{&source, p("src"), &local, p("dst"), 0};
  auto failedSource = streamFile(ends, pipe, CancellationToken(), {});
  ASSERT_FALSE(failedSource.ok());
  EXPECT_EQ(failedSource.error(), ProviderError(PosixError{EIO}));
  EXPECT_EQ(readFile(p("dst")), data.substr(0, 3 * 262144));  // what was read is written

  // A failing destination is the error, whether the file fits in the pipe or not.
  writeFile(p("small"), data.substr(0, 262144));
  for (const char* source : {"src", "small"}) {
    FaultyLocal dest(p(""));
    dest.failWrite = true;
    ChunkPipe pipe2;
    StreamEnds ends2{&local, p(source), &dest, p("dst2"), 0};
    auto failedDest = streamFile(ends2, pipe2, CancellationToken(), {});
    ASSERT_FALSE(failedDest.ok()) << source;
    // The ten chunks of src do not fit in the pipe, so the reader still has data to hand over when
    // the write gives up, and the call must return all the same. With small, the read can be
    // finished by then, and its success must not hide the failed write.
    EXPECT_EQ(failedDest.error(), ProviderError(PosixError{ENOSPC})) << source;
  }

  CancellationToken cancelled;
  // Cancelled before the stream starts. Unlike a closed pipe, this comes back as an error.
  cancelled.cancel();
  ChunkPipe pipe3;
  auto cancelledStream =
      streamFile(StreamEnds{&local, p("src"), &local, p("dst3"), 0}, pipe3, cancelled, {});
  ASSERT_FALSE(cancelledStream.ok());
  EXPECT_TRUE(cancelledStream.error().isCancelled());
}

}  // namespace
}  // namespace corvanthel::file_transfer
