#include "file-transfer/RemoteSFTPProvider.h"

#include <algorithm>
#include <optional>

#include "file-transfer/ProviderPaths.h"

namespace corvanthel::file_transfer {

using ssh_engine::SFTPClient;

namespace {

template <class T>
ProviderResult<T> passOn(ssh_engine::SFTPClient::Result<T> result) {
  if (!result) return providerFailure(result.error());
  return std::move(result).value();
}

ProviderStatus passOn(const ssh_engine::SFTPClient::Status& status) {
  if (!status) return providerFailure(status.error());
  return base::Done{};
}

std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Takes the answers of the `count` oldest WRITEs, waiting first for the newest of them: a
// full window is then refilled half at a time, and the writer wakes once per half instead
// of once per answer. Gives the first failure among them.
std::optional<ssh_engine::SFTPError> retireOldest(std::deque<ssh_engine::SFTPPending<base::Done>>& inFlight,
                                                  std::size_t count) {
  auto newest = inFlight[count - 1].wait();
  std::optional<ssh_engine::SFTPError> failed;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    auto answer = inFlight.front().wait();
    inFlight.pop_front();
    if (!answer && !failed) failed = answer.error();
  }
  inFlight.pop_front();
  if (!newest && !failed) failed = newest.error();
  return failed;
}

}  // namespace

RemoteSFTPProvider::RemoteSFTPProvider(std::shared_ptr<ssh_engine::SFTPClient> sftp,
                                       std::string label, std::string origin, CommandRunner exec)
    : sftp_(std::move(sftp)),
      label_(std::move(label)),
      origin_(std::move(origin)),
      exec_(std::move(exec)),
      ahead_(sftp_) {}

ProviderResult<std::string> RemoteSFTPProvider::homePath() { return passOn(sftp_->realpath(".")); }

FileEntry RemoteSFTPProvider::entryFor(const std::string& folder, const ssh_engine::SFTPName& name) {
  const auto& a = name.attributes;
  FileEntry e;
  e.name = name.filename;
  e.path = joinPath(folder, name.filename);
  e.isDirectory = a.isDirectory();
  e.isSymlink = a.isSymlink();
  e.size = a.size.value_or(0);
  if (a.mtime) e.modified = Timestamp(std::chrono::seconds(*a.mtime));
  if (a.permissions) e.posixPermissions = static_cast<std::uint16_t>(*a.permissions & 0xFFF);
  return e;
}

ProviderResult<std::vector<FileEntry>> RemoteSFTPProvider::list(const std::string& folder) {
  auto names = sftp_->list(folder);
  if (!names) return providerFailure(names.error());
  std::vector<FileEntry> entries;
  entries.reserve(names->size());
  for (const auto& n : *names) entries.push_back(entryFor(folder, n));
  sortDirectoriesFirst(entries);
  return entries;
}

ProviderStatus RemoteSFTPProvider::createDirectory(const std::string& path) {
  changing(path);
  return passOn(sftp_->mkdir(path));
}

ProviderStatus RemoteSFTPProvider::deleteEntry(const FileEntry& entry) {
  changing(entry.path);
  // A link is never a directory here, so a walk never passes through one.
  if (!entry.isDirectory || entry.isSymlink) return passOn(sftp_->remove(entry.path));
  auto children = list(entry.path);
  if (!children) return providerFailure(children.error());
  for (const auto& child : *children) {
    if (auto removed = deleteEntry(child); !removed) return removed;
  }
  return passOn(sftp_->rmdir(entry.path));
}

ProviderStatus RemoteSFTPProvider::createNewFile(const std::string& path) {
  changing(path);
  auto opened = sftp_->openNewForWrite(path);
  if (!opened) {
    // OpenSSH answers a taken name with a plain failure; say what it most likely means.
    if (opened.error().status == ssh_engine::SFTPStatus::failure) {
      if (auto taken = exists(path); taken && *taken)
        return providerFailure(alreadyExistsError(path));
    }
    return providerFailure(opened.error());
  }
  return passOn(sftp_->close(*opened));
}

ProviderStatus RemoteSFTPProvider::rename(const std::string& from, const std::string& to) {
  changing(from);
  changing(to);
  return passOn(sftp_->rename(from, to));
}

ProviderStatus RemoteSFTPProvider::setPermissions(const std::string& path, std::uint16_t mode) {
  return passOn(sftp_->chmod(path, mode & 0xFFFu));
}

ProviderResult<bool> RemoteSFTPProvider::exists(const std::string& path) {
  if (auto made = ahead_.existsBeforeCreated(path)) return *made;
  if (auto asked = ahead_.takeExists(path)) return asked->wait().ok();
  return sftp_->stat(path).ok();
}

ProviderResult<std::string> RemoteSFTPProvider::fileIdentity(const std::string& path) {
  return passOn(sftp_->realpath(path));
}

std::unique_ptr<Lookahead> RemoteSFTPProvider::lookaheadCreate(const std::string& path) {
  return ahead_.startCreate(path);
}

std::unique_ptr<Lookahead> RemoteSFTPProvider::lookaheadRead(const std::string& path,
                                                             std::uint64_t offset) {
  // Before the first read has asked the server's limits, a READ's size is not known yet.
  const bool sized = sizesKnown_.load();
  return ahead_.startRead(path, offset, sized ? sizes_.read : 0, sized ? kFirstReadAhead : 0);
}

std::unique_ptr<Lookahead> RemoteSFTPProvider::lookaheadExists(const std::string& path) {
  return ahead_.startExists(path);
}

void RemoteSFTPProvider::changing(const std::string& path) { ahead_.forget(path); }

std::optional<std::uint64_t> RemoteSFTPProvider::fileSize(const std::string& path) {
  auto st = sftp_->stat(path);
  if (!st) return std::nullopt;
  return st->size;
}

std::optional<std::uint64_t> RemoteSFTPProvider::freeSpace(const std::string& path) {
  return sftp_->freeSpace(path);
}

RemoteSFTPProvider::RequestSizes RemoteSFTPProvider::requestSizes() {
  std::call_once(sizesAsked_, [&] {
    const auto limits = sftp_->limits();
    if (!limits) return;
    // Requests as large as the server takes need fewer replies, fewer wake-ups and fewer
    // writes on its side; a limit below the usual sizes is kept to as well.
    if (limits->maxReadLength > 0) {
      sizes_.read = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(kReadRequestSize, limits->maxReadLength));
    }
    // Write slices stay powers of two, so that the usual chunks of a power of two split
    // evenly instead of leaving a small request behind each.
    if (limits->maxWriteLength > 0) {
      const std::uint64_t cap = std::min<std::uint64_t>(kLargestWriteSlice, limits->maxWriteLength);
      if (cap < kWriteSliceSize) sizes_.writeSlice = static_cast<std::size_t>(cap);
      while (sizes_.writeSlice * 2 <= cap) sizes_.writeSlice *= 2;
    }
  });
  sizesKnown_ = true;
  return sizes_;
}

std::size_t RemoteSFTPProvider::readAheadLimit(std::uint32_t requestSize) const {
  const std::size_t window = sftp_->receiveWindow();
  return std::clamp<std::size_t>(window / std::max<std::uint32_t>(requestSize, 1), kReadAhead, kMostReadAhead);
}

ProviderStatus RemoteSFTPProvider::read(const std::string& path, std::uint64_t offset,
                                        const ChunkConsumer& onChunk,
                                        const CancellationToken& cancel) {
  const RequestSizes sizes = requestSizes();
  // A file opened ahead for the queue comes with its first READs already sent.
  std::optional<SFTPOpenedRead> ahead = ahead_.takeRead(path, offset);
  auto opened = ahead ? SFTPClient::Result<SFTPClient::Handle>(std::move(ahead->handle))
                      : sftp_->openForRead(path);
  if (!opened) return providerFailure(opened.error());
  const ssh_engine::SFTPClient::Handle handle = std::move(opened).value();

  using InFlight = SFTPReadRequest;
  std::deque<InFlight> inFlight;
  std::uint32_t requestSize = sizes.read;
  std::uint64_t next = offset;
  if (ahead) {
    inFlight = std::move(ahead->requests);
    for (const auto& request : inFlight) next = request.offset + request.length;
  }
  bool endSeen = false;
  // The read-ahead starts small and doubles with every whole answer, so that a small
  // file costs the server a request or two instead of a full window past its end.
  std::size_t readAhead = kFirstReadAhead;
  auto refill = [&] {
    while (!endSeen && inFlight.size() < readAhead) {
      inFlight.push_back({next, requestSize, sftp_->startRead(handle, next, requestSize)});
      next += requestSize;
    }
  };
  // Late replies of requests past the end are matched by the client and dropped. A
  // handle that was only read from has nothing to report on its close, so the next file
  // need not wait for the answer.
  auto finish = [&](ProviderStatus outcome) {
    sftp_->closeInBackground(handle);
    return outcome;
  };

  refill();
  while (!inFlight.empty()) {
    if (cancel.isCancelled()) return finish(providerFailure(Cancelled{}));
    InFlight request = std::move(inFlight.front());
    inFlight.pop_front();
    auto got = request.reply.wait();
    if (!got) return finish(providerFailure(got.error()));
    if (!*got || (*got)->empty()) return finish(base::Done{});
    Bytes bytes = std::move(**got);
    std::uint64_t reached = request.offset + bytes.size();
    const std::uint64_t wanted = request.offset + request.length;
    if (reached < wanted) {
      // The server serves less per request than asked, whatever limits it told (a short
      // answer is the end only once asking again says so): ask that much from now on, and
      // fetch the rest of this request before anything after it.
      requestSize = static_cast<std::uint32_t>(std::max<std::size_t>(bytes.size(), 4096));
      if (!onChunk(std::move(bytes))) return finish(base::Done{});
      while (reached < wanted) {
        if (cancel.isCancelled()) return finish(providerFailure(Cancelled{}));
        auto rest = sftp_->read(handle, reached, static_cast<std::uint32_t>(wanted - reached));
        if (!rest) return finish(providerFailure(rest.error()));
        if (!*rest || (*rest)->empty()) return finish(base::Done{});
        reached += (*rest)->size();
        if (!onChunk(std::move(**rest))) return finish(base::Done{});
      }
    } else if (!onChunk(std::move(bytes))) {
      return finish(base::Done{});
    }
    readAhead = std::min(readAheadLimit(requestSize), readAhead * 2);
    refill();
  }
  return finish(base::Done{});
}

ProviderStatus RemoteSFTPProvider::write(const std::string& path, std::uint64_t offset,
                                         const ChunkProducer& nextChunk,
                                         const CancellationToken& cancel) {
  // A new file made ahead for the queue is empty: as good as truncated.
  std::optional<SFTPClient::Handle> made;
  if (offset == 0) made = ahead_.takeCreated(path);
  changing(path);
  auto opened = made ? SFTPClient::Result<SFTPClient::Handle>(std::move(*made))
                     : sftp_->openForWrite(path, offset == 0);
  if (!opened) return providerFailure(opened.error());
  return writeThrough(*opened, offset, nextChunk, cancel);
}

ProviderStatus RemoteSFTPProvider::writeThrough(const ssh_engine::SFTPClient::Handle& handle,
                                                std::uint64_t offset,
                                                const ChunkProducer& nextChunk,
                                                const CancellationToken& cancel) {
  const std::size_t slice = requestSizes().writeSlice;
  const std::size_t window = std::max<std::size_t>(1, kWriteWindow * kWriteSliceSize / slice);
  std::deque<ssh_engine::SFTPPending<base::Done>> inFlight;
  // Every way out waits for the outstanding WRITEs, so CLOSE never overtakes one.
  auto abandon = [&](ProviderError error) -> ProviderStatus {
    while (!inFlight.empty()) {
      (void)inFlight.front().wait();
      inFlight.pop_front();
    }
    (void)sftp_->close(handle);
    return providerFailure(std::move(error));
  };

  std::uint64_t position = offset;
  for (;;) {
    ProducedChunk chunk = nextChunk();
    if (!chunk.hasData()) break;
    for (std::size_t at = 0; at < chunk.bytes.size(); at += slice) {
      if (cancel.isCancelled()) return abandon(Cancelled{});
      if (inFlight.size() >= window) {
        if (auto failed = retireOldest(inFlight, std::max<std::size_t>(1, window / 2))) {
          return abandon(std::move(*failed));
        }
      }
      const std::size_t n = std::min(slice, chunk.bytes.size() - at);
      inFlight.push_back(
          sftp_->startWrite(handle, position, std::span(chunk.bytes).subspan(at, n)));
      position += n;
    }
  }
  // CLOSE goes out behind the last WRITE rather than after its answer; every WRITE is
  // still waited for, and the handle is closed exactly once. The server answers CLOSE
  // after the WRITEs before it, so once it has, theirs are in.
  auto closed = sftp_->startClose(handle);
  auto closing = closed.wait();
  std::optional<ssh_engine::SFTPError> failed;
  for (; !inFlight.empty(); inFlight.pop_front()) {
    auto oldest = inFlight.front().wait();
    if (!oldest && !failed) failed = oldest.error();
  }
  if (failed) return providerFailure(*failed);
  // The server's answer to CLOSE is the last word on whether the data were written.
  return passOn(closing);
}

ProviderStatus RemoteSFTPProvider::replaceContents(const std::string& path,
                                                   const ChunkProducer& nextChunk,
                                                   const CancellationToken& cancel) {
  using ssh_engine::SFTPStatus;
  // A link stays a link: the server names the file it points at.
  auto real = sftp_->realpath(path);
  const std::string target = real ? *real : path;
  changing(path);
  changing(target);
  auto old = sftp_->stat(target);
  if (!old) {
    if (old.error().status == SFTPStatus::noSuchFile) return write(path, 0, nextChunk, cancel);
    return providerFailure(old.error());
  }
  const auto type = old->permissions.value_or(0) & 0xF000;
  if (type != 0 && type != 0x8000) return providerFailure(FileProviderError::unsupported());

  const std::string folder = parentPath(target);
  std::string temp;
  std::optional<ssh_engine::SFTPClient::Handle> handle;
  for (int attempt = 0; attempt < 8 && !handle; ++attempt) {
    temp = joinPath(folder, siblingTempName(lastPathComponent(target)));
    auto opened = sftp_->openNewForWrite(temp);
    if (opened) {
      handle = std::move(opened).value();
    } else if (opened.error().status == SFTPStatus::permissionDenied) {
      return providerFailure(FileProviderError::unsupported());
    } else if (opened.error().status != SFTPStatus::failure) {
      // OpenSSH reports a name already taken as a plain failure; anything else ends it.
      return providerFailure(opened.error());
    }
  }
  if (!handle)
    return providerFailure(FileProviderError::message("Couldn't create a file beside " +
                                                      lastPathComponent(target) + "."));
  auto discard = [&](ProviderStatus outcome) {
    (void)sftp_->remove(temp);
    return outcome;
  };
  bool aborted = false;
  auto watched = [&] {
    ProducedChunk chunk = nextChunk();
    aborted = aborted || chunk.state == ProducedChunk::State::aborted;
    return chunk;
  };
  if (auto written = writeThrough(*handle, 0, watched, cancel); !written) return discard(written);
  if (aborted) return discard(providerFailure(Cancelled{}));
  if (old->permissions) {
    if (auto kept = sftp_->chmod(temp, *old->permissions & 0xFFFu); !kept)
      return discard(providerFailure(kept.error()));
  }
  if (auto renamed = sftp_->posixRename(temp, target); !renamed) {
    if (renamed.error().status == SFTPStatus::opUnsupported)
      return discard(providerFailure(FileProviderError::unsupported()));
    return discard(providerFailure(renamed.error()));
  }
  return base::Done{};
}

std::string RemoteSFTPProvider::diskUsageCommand(const std::string& path) {
  const std::string q = shellQuoted(path);
  return "du -sk --apparent-size -- " + q + " 2>/dev/null || du -sk -- " + q;
}

std::optional<std::uint64_t> RemoteSFTPProvider::diskUsageBytes(const std::string& output) {
  const std::string text = decodeUTF8Text(output);
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if ((c == ' ' || c == '\t' || c == '\n') && digits.empty()) {
      continue;
    } else {
      break;
    }
  }
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  const std::uint64_t kib = std::stoull(digits);
  if (kib >= (std::uint64_t{1} << 54)) return std::nullopt;
  return kib * 1024;
}

ProviderResult<std::uint64_t> RemoteSFTPProvider::folderSize(const std::string& folder,
                                                             const CancellationToken& cancel) {
  if (exec_) {
    auto output = exec_(diskUsageCommand(folder));
    if (cancel.isCancelled() || (!output && output.error().isCancelled()))
      return providerFailure(Cancelled{});
    if (output) {
      if (auto bytes = diskUsageBytes(*output)) return *bytes;
    }
  }
  return concurrentFolderSize(folder, *this, kWalkListings, cancel);
}

}  // namespace corvanthel::file_transfer
