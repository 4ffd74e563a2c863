/*
 * Drives a pipe that hands chunks from one thread to another and pins down when each side blocks.
 * It holds six chunks: a seventh put waits until a take makes room, and a take on an empty pipe
 * waits for a put. The side expected to block runs under std::async, and its future timing out is
 * the sign that it is waiting. Closing wakes both sides and refuses later puts.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "file-transfer/ChunkPipe.h"

namespace corvanthel::file_transfer {
namespace {

using namespace std::chrono_literals;

Bytes chunk(std::uint8_t tag) { return Bytes{tag}; }

TEST(ChunkPipeTest, SeventhPutWaitsForATakeAndOrderHolds) {
  ChunkPipe pipe;
  for (std::uint8_t i = 0; i < 6; ++i) EXPECT_TRUE(pipe.put(chunk(i)));
  auto seventh = std::async(std::launch::async, [&] { return pipe.put(chunk(6)); });
  EXPECT_EQ(seventh.wait_for(50ms), std::future_status::timeout);
  EXPECT_EQ(pipe.take().bytes, chunk(0));
  EXPECT_TRUE(seventh.get());
  for (std::uint8_t i = 1; i < 7; ++i) EXPECT_EQ(pipe.take().bytes, chunk(i));
}

TEST(ChunkPipeTest, TakeWaitsForPut) {
  ChunkPipe pipe;
  auto taken = std::async(std::launch::async, [&] { return pipe.take(); });
  EXPECT_EQ(taken.wait_for(30ms), std::future_status::timeout);
  EXPECT_TRUE(pipe.put(chunk(9)));
  EXPECT_EQ(taken.get().bytes, chunk(9));
}

TEST(ChunkPipeTest, CloseReleasesWaitersAndKeepsBufferedChunks) {
  ChunkPipe waitingTake;
  auto taken = std::async(std::launch::async, [&] { return waitingTake.take(); });
  std::this_thread::sleep_for(10ms);
  waitingTake.close(ChunkPipe::CloseReason::aborted);
  EXPECT_EQ(taken.get().state, ProducedChunk::State::aborted);

  ChunkPipe pipe;
  for (std::uint8_t i = 0; i < 6; ++i) pipe.put(chunk(i));
  auto waitingPut = std::async(std::launch::async, [&] { return pipe.put(chunk(6)); });
  std::this_thread::sleep_for(10ms);
  pipe.close(ChunkPipe::CloseReason::complete);
  pipe.close(ChunkPipe::CloseReason::aborted);  // the first close decides
  EXPECT_FALSE(waitingPut.get());
  EXPECT_FALSE(pipe.put(chunk(7)));
  // Chunks accepted before the close outlive it; only the drained pipe reports its end, and a
  // repeated take reports it again.
  for (std::uint8_t i = 0; i < 6; ++i) EXPECT_EQ(pipe.take().bytes, chunk(i));
  EXPECT_EQ(pipe.take().state, ProducedChunk::State::end);
  EXPECT_EQ(pipe.take().state, ProducedChunk::State::end);
}

}  // namespace
}  // namespace corvanthel::file_transfer
