/*
 * Fills each part first with the bytes the last chunk left over, then with new chunks, until the
 * part is full or the producer ends or aborts.
 */
#include "s3-engine/PartReader.h"

#include <algorithm>

namespace corvanthel::s3_engine {

PartReader::PartReader(const ChunkProducer& nextChunk, std::size_t partSize)
    : nextChunk_(nextChunk), partSize_(partSize) {}

PartReader::Fill PartReader::read(Bytes& part) {
  part.clear();
  part.reserve(partSize_);
  takeCarried(part);
  while (part.size() < partSize_) {
    if (ended_) return Fill::ended;
    ProducedChunk chunk = nextChunk_();
    if (chunk.state == ProducedChunk::State::aborted) return Fill::aborted;
    if (chunk.state == ProducedChunk::State::end) {
      ended_ = true;
      return Fill::ended;
    }
    carried_ = std::move(chunk.bytes);
    carriedFrom_ = 0;
    takeCarried(part);
  }
  return Fill::full;
}

void PartReader::takeCarried(Bytes& part) {
  // With a part size of 10, 8 bytes already in the part and a chunk of 5, n is 2; the other 3 open
  // the next part.
  const std::size_t n = std::min(partSize_ - part.size(), carried_.size() - carriedFrom_);
  const auto from = carried_.begin() + static_cast<std::ptrdiff_t>(carriedFrom_);
  part.insert(part.end(), from, from + static_cast<std::ptrdiff_t>(n));
  carriedFrom_ += n;
}

}  // namespace corvanthel::s3_engine
