#pragma once
// Small helpers for tests that put files on the local disk.

#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "file-transfer/FileProvider.h"

namespace filetransfer::testing {

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

// Permission refusals do not happen to root (as under CI).
inline bool runningAsRoot() { return ::geteuid() == 0; }

// All of a provider's file, read through its streaming call.
inline std::string readAll(FileProvider& provider, const std::string& path,
                           std::uint64_t offset = 0) {
  std::string out;
  auto status = provider.read(
      path, offset,
      [&](Bytes chunk) {
        out.append(chunk.begin(), chunk.end());
        return true;
      },
      CancellationToken());
  if (!status) return "<failed: " + status.error().description() + ">";
  return out;
}

// A producer that hands out `bytes` in chunks of `chunkSize`.
inline ChunkProducer producerOf(const std::string& bytes, std::size_t chunkSize = 100000) {
  auto position = std::make_shared<std::size_t>(0);
  return [bytes, chunkSize, position]() {
    if (*position >= bytes.size()) return ProducedChunk::end();
    std::size_t n = std::min(chunkSize, bytes.size() - *position);
    Bytes chunk(bytes.begin() + static_cast<std::ptrdiff_t>(*position),
                bytes.begin() + static_cast<std::ptrdiff_t>(*position + n));
    *position += n;
    return ProducedChunk::data(std::move(chunk));
  };
}

}  // namespace filetransfer::testing
