// The pump between a connection's output stream and the terminal view: batches in order,
// at most about its limit taken from the stream while the view is behind, and nothing
// delivered once it is gone.
#include <gtest/gtest.h>

#include <QObject>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "corvanthel/terminal/OutputPump.h"
#include "corvanthel/terminal/tests/TabTestSupport.h"

namespace {

using corvanthel::terminal::OutputPump;
using corvanthel::terminal::testing::waitFor;
using Stream = corvanthel::ssh_engine::EventStream<corvanthel::ssh_engine::Bytes>;

constexpr std::size_t kChunk = 64 * 1024;

// Chunk `index` of a flood: bytes that show any loss, repetition or reordering.
corvanthel::ssh_engine::Bytes chunkOf(std::size_t index) {
  corvanthel::ssh_engine::Bytes chunk(kChunk);
  for (std::size_t i = 0; i < kChunk; ++i)
    chunk[i] = static_cast<std::uint8_t>((index * 131 + i * 7 + i / 253) & 0xFF);
  return chunk;
}

struct Fed {
  std::string text;
  std::size_t largestBatch = 0;
  int ends = 0;
};

std::unique_ptr<OutputPump> pumpInto(const std::shared_ptr<Stream>& stream, QObject& receiver,
                                     const std::shared_ptr<Fed>& fed) {
  return std::make_unique<OutputPump>(
      stream, &receiver,
      [fed](const std::string& batch) {
        EXPECT_EQ(fed->ends, 0) << "output after the end";
        fed->largestBatch = std::max(fed->largestBatch, batch.size());
        fed->text += batch;
      },
      [fed] { ++fed->ends; });
}

}  // namespace

TEST(OutputPump, AFloodWaitsInTheStreamWhileTheViewIsBehindAndArrivesWholeInOrder) {
  constexpr std::size_t kChunks = 256;  // 16 MiB
  auto stream = std::make_shared<Stream>();
  QObject receiver;
  auto fed = std::make_shared<Fed>();
  auto pump = pumpInto(stream, receiver, fed);
  std::string expected;
  for (std::size_t i = 0; i < kChunks; ++i) {
    const auto chunk = chunkOf(i);
    expected.append(chunk.begin(), chunk.end());
    stream->push(chunk);
  }
  stream->end();
  // The event loop does not run: the pump takes its limit and leaves the rest unread.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_GE(stream->buffered(), kChunks * kChunk - OutputPump::kUnreadLimit - kChunk);
  ASSERT_TRUE(waitFor([&] { return fed->ends > 0; }));
  EXPECT_TRUE(fed->text == expected) << "fed " << fed->text.size() << " of " << expected.size();
  EXPECT_LE(fed->largestBatch, OutputPump::kUnreadLimit + kChunk);
  EXPECT_EQ(fed->ends, 1);
}

TEST(OutputPump, APumpDestroyedWhileItsReaderWaitsForRoomFeedsNothingMore) {
  auto stream = std::make_shared<Stream>();
  QObject receiver;
  auto fed = std::make_shared<Fed>();
  auto pump = pumpInto(stream, receiver, fed);
  for (std::size_t i = 0; i < 64; ++i) stream->push(chunkOf(i));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the reader is held now
  const auto before = std::chrono::steady_clock::now();
  pump.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  stream->end();
  waitFor([] { return false; }, 300);  // anything still posted would run now
  EXPECT_TRUE(fed->text.empty());
  EXPECT_EQ(fed->ends, 0);
}
