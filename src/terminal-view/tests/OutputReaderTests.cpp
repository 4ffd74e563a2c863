#include <gtest/gtest.h>

#include <QTest>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/UniqueFd.h"
#include "terminal-view/demo/OutputReader.h"

using terminaldemo::OutputReader;

namespace {

using namespace std::chrono_literals;

void makeNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

struct Pipe {
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    makeNonBlocking(readEnd.get());
  }
  corvanthel::base::UniqueFd readEnd;
  corvanthel::base::UniqueFd writeEnd;
};

// Bytes that show any loss, repetition or reordering: every position holds its own value.
std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return text;
}

// What a reader hands over, and how.
struct Collected {
  explicit Collected(OutputReader& reader) {
    QObject::connect(&reader, &OutputReader::output, [this](const std::string& bytes) {
      EXPECT_EQ(ends, 0) << "output after the end";
      largestBatch = std::max(largestBatch, bytes.size());
      text += bytes;
    });
    QObject::connect(&reader, &OutputReader::ended, [this] { ++ends; });
  }
  std::string text;
  std::size_t largestBatch = 0;
  int ends = 0;
};

void writeAll(int fd, const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n > 0) at += static_cast<std::size_t>(n);
    else if (errno != EINTR) return;
  }
}

}  // namespace

TEST(OutputReaderTest, AFloodArrivesWholeInOrderInBoundedBatchesThenEndsOnce) {
  Pipe pipe;
  const std::string text = pattern(12u << 20);
  OutputReader reader(pipe.readEnd.get());
  Collected got(reader);
  std::thread writer([&] {
    writeAll(pipe.writeEnd.get(), text);
    pipe.writeEnd.reset();
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.ends > 0; }, 10000));
  writer.join();
  QTest::qWait(50);  // a second end would come meanwhile
  EXPECT_EQ(got.ends, 1);
  EXPECT_TRUE(got.text == text) << "got " << got.text.size() << " of " << text.size() << " bytes";
  EXPECT_LE(got.largestBatch, OutputReader::kUnreadLimit + OutputReader::kReadSize);
}

// While nobody takes the output, the reader stops reading: the writer is held back by
// the descriptor instead of the reader's memory growing.
TEST(OutputReaderTest, AnOwnerThatDoesNotTakeTheOutputHoldsTheWriterBack) {
  Pipe pipe;
  makeNonBlocking(pipe.writeEnd.get());
  const long pipeCapacity = ::fcntl(pipe.writeEnd.get(), F_GETPIPE_SZ);
  OutputReader reader(pipe.readEnd.get());
  Collected got(reader);
  const std::string text = pattern(8u << 20);
  std::atomic<std::size_t> written = 0;
  std::atomic<bool> done = false;
  std::thread writer([&] {
    while (!done && written < text.size()) {
      const ssize_t n = ::write(pipe.writeEnd.get(), text.data() + written, text.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      else std::this_thread::sleep_for(1ms);
    }
  });
  std::this_thread::sleep_for(300ms);  // the event loop does not run
  const std::size_t heldAt = written;
  EXPECT_LE(heldAt, OutputReader::kUnreadLimit + OutputReader::kReadSize + pipeCapacity);
  EXPECT_TRUE(QTest::qWaitFor([&] { return got.text.size() == text.size(); }, 10000));
  done = true;
  writer.join();
  EXPECT_TRUE(got.text == text);
  EXPECT_EQ(got.ends, 0) << "the descriptor is still open";
}

// Closing a terminal must not wait for its program: neither for one that says nothing nor
// for one whose output waits untaken.
TEST(OutputReaderTest, DestroyingTheReaderReturnsAtOnceWhetherIdleOrFull) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "full" : "idle");
    Pipe pipe;
    auto reader = std::make_unique<OutputReader>(pipe.readEnd.get());
    if (full) {
      makeNonBlocking(pipe.writeEnd.get());
      const std::string chunk(64 * 1024, 'x');
      for (int i = 0; i < 40; ++i) {
        (void)::write(pipe.writeEnd.get(), chunk.data(), chunk.size());
        std::this_thread::sleep_for(2ms);
      }
    }
    const auto start = std::chrono::steady_clock::now();
    reader.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  }
}

// A pseudo-terminal's master side fails with EIO once the program's side is closed: what
// the program wrote before still arrives, then the end.
TEST(OutputReaderTest, APseudoTerminalClosedByItsProgramGivesItsLastOutputThenTheEnd) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  corvanthel::base::UniqueFd masterFd(master), slaveFd(slave);
  makeNonBlocking(master);
  OutputReader reader(master);
  Collected got(reader);
  writeAll(slave, "last words\n");  // the terminal's output processing adds the return
  slaveFd.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.ends > 0; }, 10000));
  EXPECT_EQ(got.text, "last words\r\n");
}
