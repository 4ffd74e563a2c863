#pragma once
// The one file-system interface over every kind of storage: a pane lists through it,
// an editor loads and saves through it, and the transfer engine streams a file from
// one provider into another through it. Every call blocks its thread; providers are
// shared and any number of calls may run on one at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file-transfer/Cancellation.h"
#include "file-transfer/FileEntry.h"
#include "file-transfer/ProviderError.h"

namespace corvanthel::file_transfer {

using Bytes = std::vector<std::uint8_t>;

// Takes one chunk of a read; false stops the read (which is no failure).
using ChunkConsumer = std::function<bool(Bytes chunk)>;

// What a write's producer hands over next: bytes, the end of the data, or word that
// the data will not be complete (paused, cancelled, the source failed). A provider
// whose store commits a file as a whole (S3) never commits an aborted one.
struct ProducedChunk {
  enum class State { data, end, aborted };
  State state = State::end;
  Bytes bytes;

  static ProducedChunk data(Bytes bytes) { return {State::data, std::move(bytes)}; }
  static ProducedChunk end() { return {State::end, {}}; }
  static ProducedChunk aborted() { return {State::aborted, {}}; }
  bool hasData() const { return state == State::data; }
};
using ChunkProducer = std::function<ProducedChunk()>;

// Network work a provider does ahead for a transfer the queue runs soon: the source
// opened for reading with its first bytes fetched, a target's existence asked, a new
// target made (lookaheadCreate). The provider's own read(), exists() and write() of the
// same path take the answers up when that transfer runs; dropping the object unused
// gives back what it holds (a handle opened ahead is closed, bytes fetched ahead are
// freed, a file made ahead is removed).
class Lookahead {
 public:
  virtual ~Lookahead() = default;
};

class FileProvider {
 public:
  virtual ~FileProvider() = default;

  virtual std::string label() const = 0;
  // The connection behind the provider; the same again after a reconnect.
  virtual std::string origin() const = 0;
  virtual ProviderResult<std::string> homePath() = 0;
  virtual ProviderCapabilities capabilities() const { return ProviderCapabilities::all(); }
  virtual ProviderCapabilities capabilitiesAt(const std::string& /*path*/) const {
    return capabilities();
  }

  virtual ProviderResult<std::vector<FileEntry>> list(const std::string& folder) = 0;
  virtual ProviderStatus createDirectory(const std::string& path) = 0;
  // A file, a link (never its target), or a folder with everything in it.
  virtual ProviderStatus deleteEntry(const FileEntry& entry) = 0;
  virtual ProviderStatus rename(const std::string& from, const std::string& to) = 0;
  virtual ProviderStatus setPermissions(const std::string& path, std::uint16_t mode) = 0;
  virtual ProviderResult<bool> exists(const std::string& path) = 0;
  // Whether the path's last name is a symbolic link (never followed); false where the
  // store has none or cannot tell.
  virtual bool isSymbolicLink(const std::string& /*path*/) { return false; }
  // What the file at `path` is to the store, so that two paths of one origin are known to
  // reach the same file when their answers are equal. By default the path in its one
  // spelling (normalizedPath), for a store without links; a store with links answers
  // with what it resolves the path to.
  virtual ProviderResult<std::string> fileIdentity(const std::string& path);

  // Streams the file from `offset` to its end into `onChunk`, in order, without gaps.
  virtual ProviderStatus read(const std::string& path, std::uint64_t offset,
                              const ChunkConsumer& onChunk, const CancellationToken& cancel) = 0;
  // Writes what `nextChunk` hands over from `offset` (0 creates or truncates the file;
  // more continues an earlier write) and completes the file. Success means the store
  // confirmed the data (closed handle, completion reply, committed object).
  virtual ProviderStatus write(const std::string& path, std::uint64_t offset,
                               const ChunkProducer& nextChunk, const CancellationToken& cancel) = 0;
  // Writes the whole new content of an existing file so that a write that fails or is cut
  // off leaves the old content in place: the bytes go to a new file beside it, which
  // takes the old one's permission bits and then replaces it in one step. A path that
  // does not exist yet is simply written. Fails with FileProviderError::unsupported where
  // the store or this file does not allow it; the caller may then write in place.
  virtual ProviderStatus replaceContents(const std::string& path, const ChunkProducer& nextChunk,
                                         const CancellationToken& cancel);

  // Whether a write at an offset above 0 continues the file. A store that commits files
  // whole (S3) answers false: an interrupted upload there is taken up by writing the
  // file again from byte 0, and the store reuses the parts it already holds.
  virtual bool continuesWritesAtOffset() const { return true; }

  // Whether a successful write from byte 0 leaves the file holding exactly the bytes
  // handed over, so that no question about its size is needed afterwards: the store
  // truncated the file and confirmed every byte and the file's end.
  virtual bool writeProvesSize() const { return false; }

  // Work ahead for a read of `path` from `offset`, or for the question whether `path`
  // exists; nothing where the provider has none to do. Cheap to call: it only starts
  // the requests, never waits for them.
  virtual std::unique_ptr<Lookahead> lookaheadRead(const std::string& /*path*/,
                                                   std::uint64_t /*offset*/) {
    return nullptr;
  }
  virtual std::unique_ptr<Lookahead> lookaheadExists(const std::string& /*path*/) {
    return nullptr;
  }
  // For a transfer that writes `path` from byte 0 when nothing is there: the new, empty
  // file made ahead, in one step that fails when anything is at the path. exists() of
  // the path then answers false (nothing was there before it) and write() from byte 0
  // takes the open file up; dropping the object unused removes the file again. The one
  // kind of work ahead that changes a store, so the queue asks for it only where that
  // change is undone whenever the transfer does not run. Nothing where the store cannot
  // make a file exclusively.
  virtual std::unique_ptr<Lookahead> lookaheadCreate(const std::string& /*path*/) {
    return nullptr;
  }

  // Never fail: nothing when the answer is unknown.
  virtual std::optional<std::uint64_t> fileSize(const std::string& path) = 0;
  virtual std::optional<std::uint64_t> freeSpace(const std::string& /*path*/) {
    return std::nullopt;
  }

  // Total bytes of the files below a folder; links are neither counted nor followed.
  virtual ProviderResult<std::uint64_t> folderSize(const std::string& folder,
                                                   const CancellationToken& cancel);

  virtual ProviderResult<std::string> readText(const std::string& path);
  virtual ProviderStatus writeText(const std::string& path, const std::string& contents);
  // Makes a new, empty file and never touches one that is there: fails when anything
  // exists at the path. Where the store can create exclusively (the local disk, SFTP) it
  // does so in one step; elsewhere it asks first and writes only on a clear "no", so a
  // failed question writes nothing.
  virtual ProviderStatus createNewFile(const std::string& path);
};

// Whether the two paths reach one file, as their stores tell it; never across origins.
ProviderResult<bool> isSameFile(FileProvider& first, const std::string& firstPath,
                                FileProvider& second, const std::string& secondPath);

// The failure of createNewFile for a path that is taken.
FileProviderError alreadyExistsError(const std::string& path);

// A name for a new file beside `name` in its folder, hidden and unlikely to be taken.
std::string siblingTempName(const std::string& name);

// Closes a remote connection when the tab that holds it goes away.
class RemoteSession {
 public:
  virtual ~RemoteSession() = default;
  virtual void disconnect() = 0;
};

// The folder total over any provider with up to `maxConcurrent` listings at once.
ProviderResult<std::uint64_t> concurrentFolderSize(const std::string& folder,
                                                   FileProvider& provider, int maxConcurrent,
                                                   const CancellationToken& cancel);

}  // namespace corvanthel::file_transfer
