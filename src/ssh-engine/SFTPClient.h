#pragma once
// An SFTP version 3 client over one SSH channel on which the "sftp" subsystem runs.
// Any number of requests may be in flight; replies are matched to requests by id, so a
// caller can pipeline reads and writes (start several, then wait for each).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "ssh-engine/SFTPCodec.h"

namespace corvanthel::ssh_engine {

// Where the client writes its packets. The SSH session's SFTP channel implements it;
// tests use an in-memory one.
class SFTPChannel {
 public:
  virtual ~SFTPChannel() = default;
  // Hands one framed packet to the channel; an error when it cannot be written.
  virtual std::optional<SFTPError> send(Bytes packet) = 0;
  // Closes the channel; the client's channelClosed follows.
  virtual void close() = 0;
};

// The largest packet the client accepts from a server: a 256 KiB read plus its header.
inline constexpr std::uint32_t kMaxSFTPPacketLength = 256 * 1024 + 1024;

// The most a folder listing may hold: past either limit the listing fails instead of
// growing without bound for a server that never ends it.
inline constexpr std::size_t kMaxListingEntries = 500'000;
inline constexpr std::size_t kMaxListingTextBytes = 64 * 1024 * 1024;  // names and long names

// What a server says it accepts in one request (OpenSSH's "limits@openssh.com"); a zero
// means no limit was given.
struct SFTPLimits {
  std::uint64_t maxPacketLength = 0;
  std::uint64_t maxReadLength = 0;
  std::uint64_t maxWriteLength = 0;
  std::uint64_t maxOpenHandles = 0;
};

struct SFTPClientOptions {
  std::uint32_t firstID = 1;  // the id of the first request
  std::size_t maxListingEntries = kMaxListingEntries;
  std::size_t maxListingTextBytes = kMaxListingTextBytes;
};

// A reply that has not arrived yet.
class SFTPReply {
 public:
  using Continuation = std::function<void(base::Result<SFTPResponse, SFTPError>)>;
  SFTPReply() = default;
  // A reply handed to `then` where it is taken in, instead of to a waiter.
  explicit SFTPReply(Continuation then) : then_(std::move(then)) {}
  base::Result<SFTPResponse, SFTPError> wait(std::chrono::milliseconds limit);

 private:
  friend class SFTPClient;
  void complete(base::Result<SFTPResponse, SFTPError> result);

  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<base::Result<SFTPResponse, SFTPError>> result_;
  // Takes the result instead of a waiter; set before the request goes out.
  Continuation then_;
  bool completed_ = false;
};

// An operation in flight; wait() gives its outcome (once).
template <class T>
class SFTPPending {
 public:
  using Finish = std::function<base::Result<T, SFTPError>(base::Result<SFTPResponse, SFTPError>)>;
  SFTPPending(std::shared_ptr<SFTPReply> reply, Finish finish, std::chrono::milliseconds limit)
      : reply_(std::move(reply)), finish_(std::move(finish)), limit_(limit) {}
  base::Result<T, SFTPError> wait() { return finish_(reply_->wait(limit_)); }

 private:
  std::shared_ptr<SFTPReply> reply_;
  Finish finish_;
  std::chrono::milliseconds limit_;
};

class SFTPClient {
 public:
  using Handle = Bytes;
  using Status = base::Status<SFTPError>;
  template <class T>
  using Result = base::Result<T, SFTPError>;

  // How long a request waits for its reply before the client gives up on the server.
  static constexpr std::chrono::milliseconds kReplyLimit{120000};

  explicit SFTPClient(std::shared_ptr<SFTPChannel> channel, SFTPClientOptions options = {});
  ~SFTPClient();
  SFTPClient(const SFTPClient&) = delete;
  SFTPClient& operator=(const SFTPClient&) = delete;

  // Called by the channel: ordinary channel data as it arrives, and the channel's end.
  void receive(std::span<const std::uint8_t> bytes);
  void channelClosed();
  // The window the channel grants the server, which follows what the path carries:
  // set by the channel, read by callers that size their reads in flight to it.
  void setReceiveWindow(std::uint32_t bytes) { receiveWindow_.store(bytes, std::memory_order_relaxed); }
  std::uint32_t receiveWindow() const { return receiveWindow_.load(std::memory_order_relaxed); }

  // Sends INIT and waits for the server's VERSION.
  Status initialize();

  Result<std::string> realpath(const std::string& path);
  Result<SFTPAttributes> stat(const std::string& path);
  Result<std::vector<SFTPName>> list(const std::string& path);
  Status mkdir(const std::string& path);
  Status remove(const std::string& path);
  Status rmdir(const std::string& path);
  Status rename(const std::string& oldPath, const std::string& newPath);
  // Renames over an existing `newPath` in one step ("posix-rename@openssh.com"); a server
  // without the extension fails with opUnsupported.
  Status posixRename(const std::string& oldPath, const std::string& newPath);
  Status chmod(const std::string& path, std::uint32_t permissions);
  // Bytes available to the user on the file system of the path; nothing when the server
  // cannot tell.
  std::optional<std::uint64_t> freeSpace(const std::string& path);
  // The server's request limits; nothing from a server that does not tell them.
  std::optional<SFTPLimits> limits();
  Result<Handle> openForRead(const std::string& path);
  Result<Handle> openForWrite(const std::string& path, bool truncate);
  // Creates the file for writing; fails when something already exists at the path.
  Result<Handle> openNewForWrite(const std::string& path);
  // Up to `length` bytes (the server may send fewer); nothing at the end of the file.
  Result<std::optional<Bytes>> read(const Handle& handle, std::uint64_t offset, std::uint32_t length);
  Status write(const Handle& handle, std::uint64_t offset, std::span<const std::uint8_t> data);
  // Closes the handle; a server that reports a failure (a write it could not complete)
  // makes this fail.
  Status close(const Handle& handle);
  // Sends CLOSE without waiting for the answer: for a handle only read from, whose close
  // has nothing left to report. Requests sent after it are served after it.
  void closeInBackground(const Handle& handle);

  // The pipelined forms of read, write and stat: start now, wait later.
  SFTPPending<std::optional<Bytes>> startRead(const Handle& handle, std::uint64_t offset, std::uint32_t length);
  SFTPPending<base::Done> startWrite(const Handle& handle, std::uint64_t offset, std::span<const std::uint8_t> data);
  SFTPPending<SFTPAttributes> startStat(const std::string& path);
  // A server handles the requests on one handle in order, so CLOSE may follow WRITEs
  // that are still unanswered; its answer then comes after theirs.
  SFTPPending<base::Done> startClose(const Handle& handle);
  // Sends OPEN for reading and hands the outcome to `opened` on the thread that takes
  // the reply in (the channel's, or the caller's when the channel is closed), so that
  // requests on the new handle can follow without a caller's round trip. `opened` must
  // not wait there. A reply that never comes never calls it.
  void openForReadThen(const std::string& path, std::function<void(Result<Handle>)> opened);
  // The same for openNewForWrite.
  void openNewForWriteThen(const std::string& path, std::function<void(Result<Handle>)> opened);
  // Sends REMOVE without waiting for the answer.
  void removeInBackground(const std::string& path);

 private:
  struct Sent {
    std::uint32_t id;
    std::shared_ptr<SFTPReply> reply;
  };
  void openThen(const std::string& path, std::uint32_t flags,
                std::function<void(Result<Handle>)> opened);
  Sent send(const std::function<Bytes(std::uint32_t)>& build,
            std::shared_ptr<SFTPReply> reply = std::make_shared<SFTPReply>());
  base::Result<SFTPResponse, SFTPError> roundTrip(const std::function<Bytes(std::uint32_t)>& build);
  void deliver(SFTPResponse response);
  void failAll(const SFTPError& error);
  void closeHandleQuietly(const Handle& handle);
  void failChannel(const SFTPError& error);
  std::span<const std::uint8_t> fillData(std::span<const std::uint8_t> bytes);
  void startData();

  std::shared_ptr<SFTPChannel> channel_;
  const SFTPClientOptions options_;
  std::mutex mutex_;  // guards the fields below, one step at a time
  std::uint32_t nextID_;
  std::unordered_map<std::uint32_t, std::shared_ptr<SFTPReply>> waiters_;
  std::shared_ptr<SFTPReply> versionWaiter_;
  bool closed_ = false;
  std::atomic<std::uint32_t> receiveWindow_{0};

  // Touched only by the channel's thread.
  Bytes accumulator_;
  std::size_t consumed_ = 0;
  bool broken_ = false;
  // A DATA answer that came only in part: its payload is gathered in place, so that the
  // bytes of a large read are copied once on their way in instead of twice.
  struct IncomingData {
    sftp::Data data;
    std::size_t payloadLength = 0;
    std::size_t packetLeft = 0;  // bytes of the packet still to come, payload included
  };
  std::optional<IncomingData> incoming_;
};

// The SFTP client texts.
inline constexpr const char* kSFTPChannelClosed = "SFTP channel closed";
inline constexpr const char* kSFTPListingTooLarge = "The folder holds too many entries to list.";

}  // namespace corvanthel::ssh_engine
