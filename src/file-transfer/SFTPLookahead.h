#pragma once
// What the SFTP provider does ahead for the transfer queue: a file opened for reading with
// its first READs sent as soon as its handle is known, a STAT sent, a new file made for a
// write. Each piece of work sits in a table of the connection until the provider's own
// read(), exists() or write() of the same path takes it up, or its Lookahead object is
// dropped: a handle nobody took is then closed in the background, and a file made ahead
// is removed. Making a new file is the only change to the server.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ssh-engine/SFTPClient.h"
#include "file-transfer/FileProvider.h"

namespace corvanthel::file_transfer {

// One READ in flight.
struct SFTPReadRequest {
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
  ssh_engine::SFTPPending<std::optional<Bytes>> reply;
};

// A read opened ahead and handed to the read() that takes it up: the handle, now that
// caller's to close, and the READs already sent on it, in file order from its offset.
struct SFTPOpenedRead {
  ssh_engine::SFTPClient::Handle handle;
  std::deque<SFTPReadRequest> requests;
};

class SFTPLookaheads {
 public:
  // How long a read() waits for an OPEN sent ahead before it opens the file itself.
  static constexpr std::chrono::milliseconds kOpenWait = ssh_engine::SFTPClient::kReplyLimit;

  explicit SFTPLookaheads(std::shared_ptr<ssh_engine::SFTPClient> sftp);
  ~SFTPLookaheads();
  SFTPLookaheads(const SFTPLookaheads&) = delete;
  SFTPLookaheads& operator=(const SFTPLookaheads&) = delete;

  // Sends OPEN of `path` now and, once its handle is known, `reads` READs of `length`
  // bytes each from `offset` on.
  std::unique_ptr<Lookahead> startRead(const std::string& path, std::uint64_t offset,
                                       std::uint32_t length, std::size_t reads);
  // Sends STAT of `path` now.
  std::unique_ptr<Lookahead> startExists(const std::string& path);
  // Sends OPEN of `path` as a new file now, which fails when anything is there.
  std::unique_ptr<Lookahead> startCreate(const std::string& path);

  // The read started ahead of `path` at `offset`, once its OPEN is answered; nothing when
  // none was started, or its OPEN failed (the caller then opens the file itself and
  // reports what the server says now).
  std::optional<SFTPOpenedRead> takeRead(const std::string& path, std::uint64_t offset);
  // The STAT sent ahead of `path`; nothing when none was.
  std::optional<ssh_engine::SFTPPending<ssh_engine::SFTPAttributes>> takeExists(
      const std::string& path);

  // False when a new file was made ahead at `path` (nothing was there before it; write()
  // takes it up next); nothing when none was, or the server refused it.
  std::optional<bool> existsBeforeCreated(const std::string& path);
  // The handle of the new file made ahead at `path`, now the caller's.
  std::optional<ssh_engine::SFTPClient::Handle> takeCreated(const std::string& path);

  // The connection is about to change `path` (or, for a folder, what lies below it):
  // answers fetched ahead for it are no longer taken up.
  void forget(const std::string& path);

  // Handles opened ahead and not yet closed, for tests that look for leaks.
  std::size_t openHandles() const;

  struct Entry;
  struct Table;

 private:
  std::shared_ptr<Table> table_;
};

}  // namespace corvanthel::file_transfer
