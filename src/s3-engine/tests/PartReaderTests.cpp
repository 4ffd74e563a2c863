// Cutting a producer's chunks into upload parts.

#include "s3-engine/PartReader.h"

#include <gtest/gtest.h>

#include <numeric>

namespace corvanthel::s3_engine {
namespace {

// Hands out `data` in chunks of the given sizes, in turn; then the end, or an abort in
// place of the end when `abortAtEnd`. Counts how often it is asked.
struct Producer {
  Bytes data;
  std::vector<std::size_t> chunkSizes;
  bool abortAtEnd = false;
  std::size_t offset = 0;
  std::size_t calls = 0;
  std::size_t callsAfterEnd = 0;
  // Counts the data chunks handed out; taken modulo the length of chunkSizes, it starts the list
  // again when it runs out, so {5, 7} gives 5, 7, 5 and so on.
  std::size_t turn = 0;
  bool ended = false;

  ProducedChunk next() {
    ++calls;
    if (offset >= data.size()) {
      // The first call at the end sets ended; a further one is counted, which lets a test see a
      // reader that asks again after the end.
      if (ended) ++callsAfterEnd;
      ended = true;
      return abortAtEnd ? ProducedChunk::aborted() : ProducedChunk::end();
    }
    // The last chunk is cut to what is left: 19 bytes in chunks of 3 give six of 3 and one of 1. A
    // size of 0 yields an empty data chunk, which is not the end. chunkSizes must not be empty
    // while data remains, because of the modulo.
    const std::size_t n = std::min(chunkSizes[turn++ % chunkSizes.size()], data.size() - offset);
    Bytes chunk(data.begin() + static_cast<std::ptrdiff_t>(offset),
                data.begin() + static_cast<std::ptrdiff_t>(offset + n));
    offset += n;
    return ProducedChunk::data(std::move(chunk));
  }
};

Bytes numbered(std::size_t size) {
  Bytes out(size);
  // Bytes count up from 1 and would wrap to 0 after 255; the sizes used here stay at 32 or below,
  // so a lost, doubled or swapped byte shows in a comparison.
  std::iota(out.begin(), out.end(), std::uint8_t{1});
  return out;
}

TEST(PartReader, CutsAnyChunkSizesIntoWholePartsAndARest) {
  struct Case {
    const char* name;
    std::size_t size;
    std::vector<std::size_t> chunks;
    std::vector<std::size_t> parts;  // the sizes read until the first empty part
  };
  const std::vector<Case> cases = {
      {"no data", 0, {3}, {}},
      {"shorter than a part", 3, {2}, {3}},
      {"exactly one part", 8, {8}, {8}},
      {"small chunks over two parts and a rest", 19, {3}, {8, 8, 3}},
      {"chunks across part boundaries", 16, {5, 7}, {8, 8}},
      {"one chunk of several parts", 20, {20}, {8, 8, 4}},
      {"empty chunks between data", 9, {0, 4, 0, 5}, {8, 1}},
  };
  for (const auto& c : cases) {
    Producer producer{numbered(c.size), c.chunks};
    const ChunkProducer next = [&] { return producer.next(); };
    PartReader reader(next, 8);
    Bytes part;
    Bytes joined;
    std::vector<std::size_t> sizes;
    for (;;) {
      const auto fill = reader.read(part);
      ASSERT_NE(fill, PartReader::Fill::aborted) << c.name;
      // A full part has exactly 8 bytes; a shorter rest comes with ended, as does an empty part.
      EXPECT_EQ(fill == PartReader::Fill::full, part.size() == 8) << c.name;
      // Data of exactly 8 bytes gives one full part and then an empty one, so the end is found by
      // one more read.
      if (part.empty()) break;
      sizes.push_back(part.size());
      joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(sizes, c.parts) << c.name;
    EXPECT_EQ(joined, producer.data) << c.name;
    // Reading past the end must repeat ended from the reader's own state, without going back to
    // the producer.
    EXPECT_EQ(reader.read(part), PartReader::Fill::ended) << c.name;
    EXPECT_EQ(producer.callsAfterEnd, 0u) << c.name << ": the producer was asked again after its end";
  }
}

TEST(PartReader, WholePartsLeftInAChunkAreReadWithoutAskingTheProducer) {
  Producer producer{numbered(24), {24}};
  const ChunkProducer next = [&] { return producer.next(); };
  PartReader reader(next, 8);
  Bytes part;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(reader.read(part), PartReader::Fill::full);
  // One call delivered 24 bytes, enough for three parts of 8; a second call would mean the reader
  // asked while it still held a whole part.
  EXPECT_EQ(producer.calls, 1u);
}

TEST(PartReader, AnAbortIsReportedEvenAfterWholeParts) {
  // Chunks of 5, 5 and 2 bytes: the first part takes 5 + 3, then 4 bytes remain when the abort
  // arrives. They must not come out as a short last part, or a broken upload would look finished.
  Producer producer{numbered(12), {5}, true};
  const ChunkProducer next = [&] { return producer.next(); };
  PartReader reader(next, 8);
  Bytes part;
  EXPECT_EQ(reader.read(part), PartReader::Fill::full);
  EXPECT_EQ(reader.read(part), PartReader::Fill::aborted);
}

TEST(PartReader, ReusesTheBufferItIsGiven) {
  Producer producer{numbered(32), {3}};
  const ChunkProducer next = [&] { return producer.next(); };
  PartReader reader(next, 8);
  Bytes part;
  ASSERT_EQ(reader.read(part), PartReader::Fill::full);
  const auto* memory = part.data();
  ASSERT_EQ(reader.read(part), PartReader::Fill::full);
  // The same address after the second read means the vector's memory was filled again and not
  // allocated anew. The second part starts at the ninth byte, whose value is 9.
  EXPECT_EQ(part.data(), memory);
  EXPECT_EQ(part.front(), 9);
}

}  // namespace
}  // namespace corvanthel::s3_engine
