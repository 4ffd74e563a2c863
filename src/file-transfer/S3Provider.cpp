/*
 * Turns file operations on bucket paths into requests of one S3 client and translates its results
 * and errors into the provider's own. Reads and existence checks first try to take up a request
 * that the lookahead methods sent earlier, and ask the store themselves when there is none to use.
 * Deleting, renaming and writing drop such requests for their paths first, so that no later call
 * is served from a reply older than the change. Cancellation is polled through callbacks handed to
 * the client and is reported apart from store failures.
 */
#include "file-transfer/S3Provider.h"

#include "file-transfer/ProviderPaths.h"
#include "s3-engine/S3Path.h"

namespace corvanthel::file_transfer {

namespace {

ProviderStatus passOn(const base::Status<s3_engine::S3Error>& status) {
  if (!status) return providerFailure(status.error());
  return base::Done{};
}

bool hasBucket(const std::string& path) { return s3_engine::S3Path::bucket(path).has_value(); }

// Maps the entry's path back to a key and accepts the entry only if that gives the listed key
// exactly; folders are compared as prefixes, objects as plain keys.
bool reachableByPath(const std::string& folder, const s3_engine::S3Entry& entry) {
  if (entry.name.empty()) return false;
  const std::string path = joinPath(folder, entry.name);
  return entry.key ==
         (entry.isDirectory ? s3_engine::S3Path::prefix(path) : s3_engine::S3Path::key(path));
}

}  // namespace

// The lookaheads copy client_, not the moved-from parameter; this relies on client_ being declared
// before ahead_.
S3Provider::S3Provider(std::shared_ptr<s3_engine::S3ClientProtocol> client, std::string label,
                       std::string origin)
    : client_(std::move(client)),
      label_(std::move(label)),
      origin_(std::move(origin)),
      ahead_(client_) {}

ProviderCapabilities S3Provider::capabilities() const {
  return {true, false, true, false, false, true, true, true};
}

ProviderCapabilities S3Provider::capabilitiesAt(const std::string& path) const {
  // Without a bucket the first, third and sixth flags are switched off compared with
  // capabilities().
  if (!hasBucket(path)) return {false, false, false, false, false, false, true, true};
  return capabilities();
}

ProviderResult<std::vector<FileEntry>> S3Provider::list(const std::string& folder) {
  auto listed = client_->list(folder);
  if (!listed) return providerFailure(listed.error());
  std::vector<FileEntry> entries;
  entries.reserve(listed->size());
  // At the root the entries are buckets, so the key comparison below is not applied to them.
  const bool atRoot = !hasBucket(folder);
  for (const auto& e : *listed) {
    // Paths skip empty key segments, so the path of an entry listed for "a//x" would
    // name another folder ("a/a/"): such an entry is left out rather than aliased.
    if (!atRoot && !reachableByPath(folder, e)) continue;
    FileEntry entry;
    entry.name = e.name;
    entry.path = joinPath(folder, e.name);
    entry.isDirectory = e.isDirectory;
    entry.size = e.size;
    if (e.modified)
      entry.modified = std::chrono::time_point_cast<std::chrono::seconds>(*e.modified);
    entries.push_back(std::move(entry));
  }
  sortDirectoriesFirst(entries);
  return entries;
}

ProviderStatus S3Provider::createDirectory(const std::string& path) {
  return passOn(client_->createFolder(path));
}

ProviderStatus S3Provider::deleteEntry(const FileEntry& entry) {
  ahead_.forget(entry.path);
  return passOn(client_->deleteItem(entry.path, entry.isDirectory));
}

ProviderStatus S3Provider::rename(const std::string& from, const std::string& to) {
  // A prefix moved into itself would have its copies deleted along with the originals.
  if (isSameOrInside(to, from)) {
    return providerFailure(
        FileProviderError::message(quotedName(from) + " can't be moved into itself."));
  }
  // Both ends change: a held GET of the source and a HEAD that found the target missing would both
  // be out of date.
  ahead_.forget(from);
  ahead_.forget(to);
  return passOn(client_->move(from, to));
}

ProviderStatus S3Provider::setPermissions(const std::string&, std::uint16_t) {
  return providerFailure(FileProviderError::unsupported());
}

ProviderResult<bool> S3Provider::exists(const std::string& path) {
  // This tests whether an answer was there, not what it was: a held "false" is returned without
  // asking again.
  if (auto asked = ahead_.takeExists(path)) return *asked;
  auto info = client_->objectInfo(path);
  if (!info) return providerFailure(info.error());
  return info->has_value();
}

ProviderStatus S3Provider::read(const std::string& path, std::uint64_t offset,
                                const ChunkConsumer& onChunk, const CancellationToken& cancel) {
  // A range that starts at the end is refused by the store, yet nothing is left to read.
  if (offset > 0) {
    // With a size of 100, offset 100 ends here without a chunk while 99 goes on. An unknown size
    // also goes on, leaving the verdict to the store.
    if (auto size = fileSize(path); size && *size <= offset) return base::Done{};
  }
  bool cancelled = false;
  const s3_engine::ChunkConsumer consumer = [&](s3_engine::Bytes chunk) {
    // The flag is needed because a read ahead that its consumer stops answers success, so a cancel
    // would otherwise pass for a complete read.
    if (cancel.isCancelled()) return cancelled = true, false;
    if (chunk.empty()) return true;
    return onChunk(std::move(chunk));
  };
  // An empty answer means no chunk has reached the consumer, so the download can start at the same
  // offset without repeating bytes.
  auto ahead = ahead_.takeRead(path, offset, consumer);
  // A stalled store is given up within a second of a cancel, not after its time-out.
  auto status = ahead ? std::move(*ahead)
                      : client_->download(path, offset, consumer,
                                          [&cancel] { return cancel.isCancelled(); });
  // A failure counts as cancelled once the token is set, but a transfer that finished before
  // noticing the cancel stays a success.
  if (cancelled || (!status && cancel.isCancelled())) return providerFailure(Cancelled{});
  return passOn(status);
}

ProviderStatus S3Provider::write(const std::string& path, std::uint64_t offset,
                                 const ChunkProducer& nextChunk, const CancellationToken& cancel) {
  if (offset != 0) return providerFailure(FileProviderError::unsupported());
  ahead_.forget(path);
  bool cancelled = false;
  auto status = client_->upload(path, [&]() {
    // Checked before the producer is asked, so a cancelled upload takes no further chunk from it.
    if (cancel.isCancelled()) {
      cancelled = true;
      return s3_engine::ProducedChunk::aborted();
    }
    ProducedChunk chunk = nextChunk();
    switch (chunk.state) {
      case ProducedChunk::State::data:
        return s3_engine::ProducedChunk::data(std::move(chunk.bytes));
      case ProducedChunk::State::end:
        return s3_engine::ProducedChunk::end();
      case ProducedChunk::State::aborted:
        return s3_engine::ProducedChunk::aborted();
    }
    // A state outside the enum aborts the upload rather than ending it as if all bytes had been
    // handed over.
    return s3_engine::ProducedChunk::aborted();
  }, [&cancel] { return cancel.isCancelled(); });
  if (cancelled || (!status && cancel.isCancelled())) return providerFailure(Cancelled{});
  return passOn(status);
}

std::optional<std::uint64_t> S3Provider::fileSize(const std::string& path) {
  auto info = client_->objectInfo(path);
  // A failed request and a missing object both become an unknown size.
  if (!info || !*info) return std::nullopt;
  return (*info)->size;
}

ProviderResult<std::uint64_t> S3Provider::folderSize(const std::string& folder,
                                                     const CancellationToken& cancel) {
  auto total = client_->totalSize(folder, [&] { return cancel.isCancelled(); });
  if (!total) {
    if (std::holds_alternative<s3_engine::OperationCancelled>(total.error()))
      return providerFailure(Cancelled{});
    return providerFailure(std::get<s3_engine::S3Error>(total.error()));
  }
  return *total;
}

std::unique_ptr<Lookahead> S3Provider::lookaheadRead(const std::string& path,
                                                     std::uint64_t offset) {
  if (!hasBucket(path)) return nullptr;
  return ahead_.startRead(path, offset);
}

std::unique_ptr<Lookahead> S3Provider::lookaheadExists(const std::string& path) {
  if (!hasBucket(path)) return nullptr;
  return ahead_.startExists(path);
}

void S3Provider::disconnect() {
  // Runs before the shutdown so that waiting requests are told to stop first; one already taken up
  // by a read has left the table and is not reached.
  ahead_.forget("/");
  (void)client_->shutdown();
}

}  // namespace corvanthel::file_transfer
