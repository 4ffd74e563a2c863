#pragma once
// Cuts the chunks of an upload's producer into parts of a fixed size. The caller hands in
// the buffers to fill and keeps them from part to part, so a long upload writes into the
// same memory again instead of fresh pages for every part.

#include "s3-engine/S3Types.h"

#include <cstddef>

namespace corvanthel::s3_engine {

class PartReader {
 public:
  enum class Fill { full, ended, aborted };

  PartReader(const ChunkProducer& nextChunk, std::size_t partSize);

  // Empties `part` (keeping its capacity) and fills it with the next partSize bytes.
  // `ended`: the data ended first; `part` holds what was left of it, possibly nothing.
  // The producer is asked only while a part is short, and never again once it has ended.
  Fill read(Bytes& part);

 private:
  void takeCarried(Bytes& part);

  const ChunkProducer& nextChunk_;
  std::size_t partSize_;
  Bytes carried_;             // the last chunk, of which carriedFrom_ bytes are used
  std::size_t carriedFrom_ = 0;
  bool ended_ = false;
};

}  // namespace corvanthel::s3_engine
