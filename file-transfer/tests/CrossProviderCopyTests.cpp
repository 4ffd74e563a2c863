// Copies between every pair of provider kinds through the streaming path, each checked
// byte for byte and by the copy check.

#include <gtest/gtest.h>

#include "file-transfer/FileStream.h"
#include "file-transfer/ProviderPaths.h"
#include "file-transfer/tests/LocalTestSupport.h"
#include "file-transfer/tests/PeerProviders.h"

namespace filetransfer {
namespace {

using namespace filetransfer::testing;

using Pair = std::tuple<std::string, std::string>;

// The parameter holds the source kind first and the destination kind second.
class CrossProviderCopy : public ::testing::TestWithParam<Pair> {};

TEST_P(CrossProviderCopy, CopiesWithEqualBytes) {
  const auto& [from, to] = GetParam();
  // The tags carry the role and both kinds, so even a pair of equal kinds gets two different ones.
  auto source = connectPeer(from, "src-" + from + "-" + to);
  auto dest = connectPeer(to, "dst-" + from + "-" + to);
  ASSERT_TRUE(source.provider && dest.provider);
  struct File {
    std::string name;
    std::size_t size;
  };
  // The empty file covers a stream without data; 1300007 bytes make producerOf hand out 13 full
  // chunks of 100000 and one of 7.
  std::vector<File> files{{"empty", 0}, {"one byte", 1}, {"r\xC3\xA9sum\xC3\xA9 big.bin", 1300007}};
  // The bytes FE and FF never occur in valid UTF-8, so this name is tried only when both sides
  // take arbitrary bytes.
  if (source.namesMayBeAnyBytes() && dest.namesMayBeAnyBytes())
    files.push_back({"raw \xFE\xFF name", 4097});
  for (const auto& f : files) {
    // Seeding from the size gives each file its own content, the same on every run.
    const std::string data = randomBytes(f.size, static_cast<unsigned>(f.size + 3));
    ASSERT_TRUE(source.provider
                    ->write(joinPath(source.base, f.name), 0, producerOf(data), CancellationToken())
                    .ok());
    StreamEnds ends{source.provider.get(), joinPath(source.base, f.name), dest.provider.get(),
                    joinPath(dest.base, f.name), 0};
    // A pipe serves one stream, because streamFile closes it when the source ends.
    ChunkPipe pipe;
    auto outcome = streamFile(ends, pipe, CancellationToken(), {});
    ASSERT_TRUE(outcome.ok()) << f.name << ": " << outcome.error().description();
    // The copy check compares sizes only; the bytes are compared by reading the destination back.
    EXPECT_TRUE(verifyCopy(ends, *outcome, f.size).complete) << f.name;
    EXPECT_EQ(readAll(*dest.provider, ends.destPath), data) << f.name;
  }
}

std::vector<Pair> allPairs() {
  // Pairs of a kind with itself are included, so n kinds give n times n tests.
  std::vector<Pair> out;
  for (const auto& a : providerKinds())
    for (const auto& b : providerKinds()) out.emplace_back(a, b);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Pairs, CrossProviderCopy, ::testing::ValuesIn(allPairs()),
                         [](const auto& info) {
                           return std::get<0>(info.param) + "_to_" + std::get<1>(info.param);
                         });

}  // namespace
}  // namespace filetransfer
