/*
 * Maps the file provider calls onto an FTP client and turns its errors into provider errors.
 * Listings, changes and questions go over the shared client_, while read and write each take a
 * lease from the transfers_ pool, run over the leased client and settle the lease with the
 * outcome. exists combines a size query, possibly one sent ahead, with the parent folder's
 * listing, which folderNames_ keeps for the next question. Time points taken before each request
 * decide whether that listing is fresh enough.
 */
#include "file-transfer/FTPProvider.h"

#include <set>

#include "file-transfer/ProviderPaths.h"

namespace corvanthel::file_transfer {

namespace {

ProviderStatus passOn(const ftp_engine::FTPStatus& status) {
  if (!status) return providerFailure(status.error());
  return base::Done{};
}

// Holds what the client keeps for the work ahead: dropping it withdraws that work.
template <class Ticket>
class HeldAhead final : public Lookahead {
 public:
  explicit HeldAhead(std::unique_ptr<Ticket> ticket) : ticket_(std::move(ticket)) {}

 private:
  std::unique_ptr<Ticket> ticket_;
};

using Lease = ftp_engine::FTPClientPool::Lease;

// The connection one transfer runs over. The pane's own connection is still there when
// no second one can be made, so that failure is the transfer's, with its reason, and not
// a lost connection.
ProviderResult<Lease> transferClient(ftp_engine::FTPClientPool& pool) {
  auto lease = pool.take();
  if (lease) return std::move(*lease);
  // Only this kind keeps its FTP error, which isConnectionLoss recognises. A transport error would
  // count as a loss there too, so it is wrapped in a message like the rest.
  if (lease.error().kind() == ftp_engine::FTPError::Kind::notConnected)
    return providerFailure(lease.error());
  return providerFailure(FileProviderError::message(
      "Couldn't open a second connection for this transfer: " + lease.error().message()));
}

}  // namespace

// The pool is given the member client_, not the parameter, which has been moved from by then. This
// relies on client_ being declared before transfers_.
FTPProvider::FTPProvider(std::shared_ptr<ftp_engine::FTPClientProtocol> client, std::string label,
                         std::string origin, ftp_engine::FTPClientFactory moreClients)
    : client_(std::move(client)),
      transfers_(client_, std::move(moreClients)),
      label_(std::move(label)),
      origin_(std::move(origin)) {}

ProviderResult<std::string> FTPProvider::homePath() {
  auto pwd = client_->pwd();
  if (!pwd) return providerFailure(pwd.error());
  return *pwd;
}

ProviderCapabilities FTPProvider::capabilities() const {
  ProviderCapabilities c;
  c.hasSymlinks = false;
  return c;
}

ProviderResult<std::vector<FileEntry>> FTPProvider::list(const std::string& folder) {
  auto listed = client_->list(folder);
  if (!listed) {
    if (listed.error().kind() == ftp_engine::FTPError::Kind::dataChannelSecurity) {
      return providerFailure(FileProviderError::message(listed.error().text()));
    }
    return providerFailure(listed.error());
  }
  std::vector<FileEntry> entries;
  entries.reserve(listed->size());
  for (const auto& e : *listed) {
    FileEntry entry;
    entry.name = e.name;
    // Built from the folder as it was asked for, so an entry can be passed straight back, as
    // deleteEntry does with the children.
    entry.path = joinPath(folder, e.name);
    entry.isDirectory = e.isDirectory;
    entry.isSymlink = e.isSymlink;
    entry.size = e.size;
    entry.modified = e.modified;
    entry.posixPermissions = e.permissions;
    entries.push_back(std::move(entry));
  }
  sortDirectoriesFirst(entries);
  return entries;
}

ProviderStatus FTPProvider::createDirectory(const std::string& path) {
  return passOn(client_->mkdir(path));
}

ProviderStatus FTPProvider::deleteEntry(const FileEntry& entry) {
  // A listing may mark a link to a folder as a folder: it is removed as a link and its
  // target is never walked.
  if (entry.isSymlink || !entry.isDirectory) return passOn(client_->deleteFile(entry.path));
  // Contents go first, since a server removes only empty folders: for /a holding folder b and file
  // x, b is emptied and removed, and /a goes only after both b and x. The first failure ends the
  // walk, and what was removed before it stays removed.
  auto children = list(entry.path);
  if (!children) return providerFailure(children.error());
  for (const auto& child : *children) {
    if (auto removed = deleteEntry(child); !removed) return removed;
  }
  return passOn(client_->rmdir(entry.path));
}

ProviderStatus FTPProvider::rename(const std::string& from, const std::string& to) {
  return passOn(client_->rename(from, to));
}

ProviderStatus FTPProvider::setPermissions(const std::string& path, std::uint16_t mode) {
  auto status = client_->chmod(path, mode);
  if (!status) {
    const auto& e = status.error();
    // These replies mean that the server doesn't know or doesn't implement the command or its
    // parameter. A refusal for this one file, such as 550, is passed on as the error it is.
    if (e.kind() == ftp_engine::FTPError::Kind::response &&
        (e.code() == 500 || e.code() == 501 || e.code() == 502 || e.code() == 504)) {
      return providerFailure(FileProviderError::unsupported());
    }
    return providerFailure(e);
  }
  return base::Done{};
}

// A file answers SIZE; anything else (a folder, a link) is looked for in its folder.
ProviderResult<bool> FTPProvider::exists(const std::string& path) {
  if (auto ahead = client_->takeSizeAhead(path)) {
    // A size settles the question. Without one the folder is consulted, with the time the early
    // question was asked, so a listing fetched since then can answer it.
    if (ahead->size) return true;
    return listedInParent(path, ahead->askedAt);
  }
  // Taken before the size query, so that a listing kept from earlier can't answer this question.
  const auto askedAt = FTPFolderNames::Clock::now();
  auto size = client_->size(path);
  // A failed query is an error, while a successful one without a size only means that the path may
  // not be a plain file.
  if (!size) return providerFailure(size.error());
  if (*size) return true;
  return listedInParent(path, askedAt);
}

bool FTPProvider::listedInParent(const std::string& path,
                                 FTPFolderNames::Clock::time_point askedAt) {
  if (auto kept = folderNames_.names(path, askedAt, FTPFolderNames::Clock::now())) return *kept;
  const std::string folder = parentPath(path);
  // Taken before the listing is requested, so the listing never passes for newer than the state it
  // shows.
  const auto fetchedAt = FTPFolderNames::Clock::now();
  auto listed = client_->list(folder);
  if (!listed) return false;
  std::set<std::string> names;
  for (const auto& e : *listed) names.insert(e.name);
  // Looked up before the set is moved into folderNames_.
  const bool there = names.contains(lastPathComponent(path));
  folderNames_.keep(folder, std::move(names), fetchedAt);
  return there;
}

ProviderStatus FTPProvider::read(const std::string& path, std::uint64_t offset,
                                 const ChunkConsumer& onChunk, const CancellationToken& cancel) {
  auto lease = transferClient(transfers_);
  if (!lease) return providerFailure(lease.error());
  // Opening a second connection takes a while; a cancel meanwhile starts nothing.
  if (cancel.isCancelled()) return providerFailure(Cancelled{});
  bool cancelled = false;
  auto status = lease->client().download(path, offset, [&](std::span<const std::uint8_t> bytes) {
    // The comma sets the flag and returns false to stop the download. The flag tells this stop
    // from one that onChunk asked for by returning false.
    if (cancel.isCancelled()) return cancelled = true, false;
    if (bytes.empty()) return true;
    return onChunk(Bytes(bytes.begin(), bytes.end()));
  });
  // The lease learns the outcome before any return below, after a cancel too.
  lease->settle(status);
  // Checked before the status, so that a cancel is reported as such, whatever the client made of
  // the interrupted download.
  if (cancelled) return providerFailure(Cancelled{});
  return passOn(status);
}

ProviderStatus FTPProvider::write(const std::string& path, std::uint64_t offset,
                                  const ChunkProducer& nextChunk, const CancellationToken& cancel) {
  auto lease = transferClient(transfers_);
  if (!lease) return providerFailure(lease.error());
  if (cancel.isCancelled()) return providerFailure(Cancelled{});
  bool cancelled = false;
  bool ended = false;
  auto status = lease->client().upload(path, offset, [&]() -> std::optional<Bytes> {
    // Once the data have ended or a cancel was seen, nextChunk is not called again, even if the
    // client asks once more.
    if (ended) return std::nullopt;
    if (cancel.isCancelled()) {
      cancelled = ended = true;
      return std::nullopt;
    }
    ProducedChunk chunk = nextChunk();
    if (!chunk.hasData()) {
      ended = true;
      return std::nullopt;
    }
    return std::move(chunk.bytes);
  });
  lease->settle(status);
  if (cancelled) return providerFailure(Cancelled{});
  return passOn(status);
}

std::optional<std::uint64_t> FTPProvider::fileSize(const std::string& path) {
  auto size = client_->size(path);
  // A failed query and a server that gives no size look the same to the caller: no value.
  if (!size) return std::nullopt;
  return *size;
}

std::unique_ptr<Lookahead> FTPProvider::lookaheadRead(const std::string& path,
                                                      std::uint64_t offset) {
  auto announced = client_->announceDownload(path, offset);
  // The client may decline to prepare anything; the caller then gets null and nothing is held.
  if (!announced) return nullptr;
  return std::make_unique<HeldAhead<ftp_engine::FTPDownloadAhead>>(std::move(announced));
}

std::unique_ptr<Lookahead> FTPProvider::lookaheadExists(const std::string& path) {
  auto asked = client_->askSizeAhead(path);
  if (!asked) return nullptr;
  return std::make_unique<HeldAhead<ftp_engine::FTPSizeAhead>>(std::move(asked));
}

// The result is dropped because disconnect has no way to report it.
void FTPProvider::disconnect() { (void)transfers_.close(); }

}  // namespace corvanthel::file_transfer
