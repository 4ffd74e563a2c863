#include "ssh-engine/SFTPClient.h"

#include <algorithm>
#include <utility>

namespace corvanthel::ssh_engine {
namespace {

using Response = base::Result<SFTPResponse, SFTPError>;

SFTPError unexpected() { return {SFTPStatus::failure, "Unexpected response"}; }

SFTPError statusError(const sftp::Status& s) {
  return {sftpStatusFromCode(s.code).value_or(SFTPStatus::failure), s.message};
}

// Passes a STATUS with code 0; anything else becomes an error.
base::Status<SFTPError> checkStatus(const SFTPResponse& r) {
  const auto* s = std::get_if<sftp::Status>(&r);
  if (!s) return base::fail(unexpected());
  if (s->code == 0) return base::Done{};
  return base::fail(statusError(*s));
}

base::Status<SFTPError> expectStatus(Response r) {
  if (!r) return base::fail(r.error());
  return checkStatus(*r);
}

const char* kStatvfs = "statvfs@openssh.com";
const char* kLimits = "limits@openssh.com";
const char* kPosixRename = "posix-rename@openssh.com";

std::uint64_t readU64(const Bytes& b, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | b[at + i];
  return v;
}

base::Result<std::optional<Bytes>, SFTPError> finishRead(Response r) {
  if (!r) return base::fail(r.error());
  if (auto* d = std::get_if<sftp::Data>(&*r)) return std::optional<Bytes>(std::move(d->bytes));
  if (auto* s = std::get_if<sftp::Status>(&*r); s && (s->code == 0 || s->code == 1)) {
    return std::optional<Bytes>();
  }
  auto st = checkStatus(*r);
  return base::fail(st ? unexpected() : st.error());
}

base::Result<SFTPAttributes, SFTPError> finishStat(Response r) {
  if (!r) return base::fail(r.error());
  if (auto* a = std::get_if<sftp::Attrs>(&*r)) return a->attributes;
  auto st = checkStatus(*r);
  if (st) return SFTPAttributes{};
  return base::fail(st.error());
}

base::Result<Bytes, SFTPError> finishOpen(Response r) {
  if (!r) return base::fail(r.error());
  if (auto* h = std::get_if<sftp::Handle>(&*r)) return std::move(h->handle);
  auto st = checkStatus(*r);
  if (st) return base::fail(SFTPError{SFTPStatus::failure, "open failed"});
  return base::fail(st.error());
}

}  // namespace

Response SFTPReply::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (!ready_.wait_for(lock, limit, [&] { return result_.has_value(); })) {
    return base::fail(SFTPError{SFTPStatus::noConnection, "The SFTP server did not answer"});
  }
  return std::move(*result_);
}

void SFTPReply::complete(Response result) {
  {
    std::lock_guard lock(mutex_);
    if (completed_) return;
    completed_ = true;
    if (!then_) result_.emplace(std::move(result));
  }
  if (then_) {
    std::exchange(then_, nullptr)(std::move(result));
    return;
  }
  ready_.notify_all();
}

SFTPClient::SFTPClient(std::shared_ptr<SFTPChannel> channel, SFTPClientOptions options)
    : channel_(std::move(channel)), options_(options), nextID_(options.firstID) {}

SFTPClient::~SFTPClient() = default;

namespace {

std::uint32_t readU32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// Length, type, request id and payload length: what a DATA answer starts with.
constexpr std::size_t kDataHeader = 13;

}  // namespace

void SFTPClient::receive(std::span<const std::uint8_t> bytes) {
  if (broken_) return;
  bytes = fillData(bytes);
  if (bytes.empty()) return;
  accumulator_.insert(accumulator_.end(), bytes.begin(), bytes.end());
  while (accumulator_.size() - consumed_ >= 4) {
    const std::uint8_t* p = accumulator_.data() + consumed_;
    const std::uint32_t length = readU32(p);
    if (length > kMaxSFTPPacketLength) {
      failChannel({SFTPStatus::connectionLost, "SFTP packet too large"});
      return;
    }
    if (accumulator_.size() - consumed_ < std::size_t{length} + 4) break;
    auto parsed = parseResponse({p + 4, length});
    consumed_ += std::size_t{length} + 4;
    if (!parsed) {
      failChannel({SFTPStatus::connectionLost, kSFTPChannelClosed});
      return;
    }
    deliver(std::move(*parsed));
  }
  startData();
  if (consumed_ == accumulator_.size()) {
    accumulator_.clear();
    consumed_ = 0;
  } else if (consumed_ > 0 && consumed_ >= accumulator_.size() / 2) {
    accumulator_.erase(accumulator_.begin(), accumulator_.begin() + static_cast<std::ptrdiff_t>(consumed_));
    consumed_ = 0;
  }
}

// The part of `bytes` that belongs to the DATA answer under way goes into its payload (and
// what its packet holds past the payload, which nothing reads, is passed over); the
// answer is delivered once whole. Returns what follows it.
std::span<const std::uint8_t> SFTPClient::fillData(std::span<const std::uint8_t> bytes) {
  if (!incoming_) return bytes;
  IncomingData& in = *incoming_;
  const std::size_t taken = std::min(in.packetLeft, bytes.size());
  const std::size_t payload = std::min(taken, in.payloadLength - in.data.bytes.size());
  in.data.bytes.insert(in.data.bytes.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(payload));
  in.packetLeft -= taken;
  if (in.packetLeft == 0) {
    SFTPResponse whole{std::move(in.data)};
    incoming_.reset();
    deliver(std::move(whole));
  }
  return bytes.subspan(taken);
}

// A DATA answer left incomplete in the accumulator, with its header in, is gathered in
// place from here on. One whose payload does not fit its packet is left to the parser,
// which refuses it once it is whole.
void SFTPClient::startData() {
  const std::size_t left = accumulator_.size() - consumed_;
  if (left < kDataHeader) return;
  const std::uint8_t* p = accumulator_.data() + consumed_;
  const std::uint32_t length = readU32(p);
  if (p[4] != static_cast<std::uint8_t>(SFTPPacketType::data) || left >= std::size_t{length} + 4) return;
  const std::uint32_t payloadLength = readU32(p + 9);
  if (payloadLength > length - (kDataHeader - 4)) return;
  IncomingData in;
  in.data.id = readU32(p + 5);
  in.payloadLength = payloadLength;
  in.packetLeft = std::size_t{length} + 4 - kDataHeader;
  in.data.bytes.reserve(payloadLength);
  incoming_ = std::move(in);
  const auto rest = std::span<const std::uint8_t>(p + kDataHeader, left - kDataHeader);
  consumed_ = accumulator_.size();
  (void)fillData(rest);  // all of it is this packet's: the packet is not whole yet
}

void SFTPClient::failChannel(const SFTPError& error) {
  broken_ = true;
  accumulator_.clear();
  consumed_ = 0;
  incoming_.reset();
  failAll(error);
  channel_->close();
}

void SFTPClient::channelClosed() { failAll({SFTPStatus::connectionLost, kSFTPChannelClosed}); }

void SFTPClient::failAll(const SFTPError& error) {
  std::shared_ptr<SFTPReply> version;
  std::unordered_map<std::uint32_t, std::shared_ptr<SFTPReply>> waiting;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    version = std::move(versionWaiter_);
    waiting.swap(waiters_);
  }
  if (version) version->complete(base::fail(error));
  for (auto& [id, reply] : waiting) {
    if (reply) reply->complete(base::fail(error));
  }
}

void SFTPClient::deliver(SFTPResponse response) {
  std::shared_ptr<SFTPReply> reply;
  {
    std::lock_guard lock(mutex_);
    const auto id = responseID(response);
    if (!id) {
      reply = std::move(versionWaiter_);
    } else if (auto it = waiters_.find(*id); it != waiters_.end()) {
      reply = std::move(it->second);
      waiters_.erase(it);
    }
  }
  if (reply) reply->complete(std::move(response));
}

SFTPClient::Sent SFTPClient::send(const std::function<Bytes(std::uint32_t)>& build,
                                  std::shared_ptr<SFTPReply> reply) {
  std::uint32_t id = 0;
  bool closed = false;
  {
    std::lock_guard lock(mutex_);
    id = nextID_++;
    closed = closed_;
    if (!closed) waiters_[id] = reply;
  }
  if (closed) {
    reply->complete(base::fail(SFTPError{SFTPStatus::connectionLost, kSFTPChannelClosed}));
    return {id, reply};
  }
  if (auto error = channel_->send(build(id))) {
    {
      std::lock_guard lock(mutex_);
      waiters_.erase(id);
    }
    reply->complete(base::fail(*error));
  }
  return {id, reply};
}

Response SFTPClient::roundTrip(const std::function<Bytes(std::uint32_t)>& build) {
  return send(build).reply->wait(kReplyLimit);
}

SFTPClient::Status SFTPClient::initialize() {
  auto reply = std::make_shared<SFTPReply>();
  {
    std::lock_guard lock(mutex_);
    if (closed_) return base::fail(SFTPError{SFTPStatus::connectionLost, kSFTPChannelClosed});
    versionWaiter_ = reply;
  }
  if (auto error = channel_->send(encodeInit())) {
    std::lock_guard lock(mutex_);
    versionWaiter_.reset();
    return base::fail(*error);
  }
  auto r = reply->wait(kReplyLimit);
  if (!r) return base::fail(r.error());
  return base::Done{};
}

SFTPClient::Result<std::string> SFTPClient::realpath(const std::string& path) {
  auto r = roundTrip([&](std::uint32_t id) { return encodePathRequest(SFTPPacketType::realpath, id, path); });
  if (!r) return base::fail(r.error());
  if (auto* n = std::get_if<sftp::Name>(&*r)) {
    if (n->names.empty()) return base::fail(SFTPError{SFTPStatus::failure, "realpath failed"});
    return n->names.front().filename;
  }
  if (auto* s = std::get_if<sftp::Status>(&*r)) {
    return base::fail(s->code == 0 ? SFTPError{SFTPStatus::ok, s->message} : statusError(*s));
  }
  return base::fail(SFTPError{SFTPStatus::failure, "realpath failed"});
}

SFTPClient::Result<SFTPAttributes> SFTPClient::stat(const std::string& path) {
  return startStat(path).wait();
}

void SFTPClient::closeHandleQuietly(const Handle& handle) {
  // The reply is not awaited; when it arrives it completes a reply nobody reads.
  send([&](std::uint32_t id) { return encodeHandleRequest(SFTPPacketType::close, id, handle); });
}

SFTPClient::Result<std::vector<SFTPName>> SFTPClient::list(const std::string& path) {
  auto opened = roundTrip([&](std::uint32_t id) { return encodePathRequest(SFTPPacketType::opendir, id, path); });
  if (!opened) return base::fail(opened.error());
  const auto* h = std::get_if<sftp::Handle>(&*opened);
  if (!h) {
    auto st = checkStatus(*opened);
    if (st) return std::vector<SFTPName>{};
    return base::fail(st.error());
  }
  const Handle handle = h->handle;
  std::vector<SFTPName> entries;
  std::size_t textBytes = 0;
  for (;;) {
    auto r = roundTrip([&](std::uint32_t id) { return encodeHandleRequest(SFTPPacketType::readdir, id, handle); });
    if (!r) {
      closeHandleQuietly(handle);
      return base::fail(r.error());
    }
    if (auto* n = std::get_if<sftp::Name>(&*r)) {
      for (auto& e : n->names) {
        textBytes += e.filename.size() + e.longname.size();
        if (entries.size() >= options_.maxListingEntries || textBytes > options_.maxListingTextBytes) {
          closeHandleQuietly(handle);
          return base::fail(SFTPError{SFTPStatus::failure, kSFTPListingTooLarge});
        }
        entries.push_back(std::move(e));
      }
      continue;
    }
    if (auto* s = std::get_if<sftp::Status>(&*r); s && s->code == 1) {
      std::erase_if(entries, [](const SFTPName& e) { return e.filename == "." || e.filename == ".."; });
      closeHandleQuietly(handle);
      return entries;
    }
    auto st = checkStatus(*r);
    closeHandleQuietly(handle);
    if (!st) return base::fail(st.error());
    return entries;
  }
}

SFTPClient::Status SFTPClient::mkdir(const std::string& path) {
  return expectStatus(roundTrip([&](std::uint32_t id) { return encodeMkdir(id, path); }));
}

SFTPClient::Status SFTPClient::remove(const std::string& path) {
  return expectStatus(roundTrip([&](std::uint32_t id) { return encodePathRequest(SFTPPacketType::remove, id, path); }));
}

SFTPClient::Status SFTPClient::rmdir(const std::string& path) {
  return expectStatus(roundTrip([&](std::uint32_t id) { return encodePathRequest(SFTPPacketType::rmdir, id, path); }));
}

SFTPClient::Status SFTPClient::rename(const std::string& oldPath, const std::string& newPath) {
  return expectStatus(roundTrip([&](std::uint32_t id) { return encodeRename(id, oldPath, newPath); }));
}

SFTPClient::Status SFTPClient::posixRename(const std::string& oldPath, const std::string& newPath) {
  return expectStatus(
      roundTrip([&](std::uint32_t id) { return encodeExtended(id, kPosixRename, oldPath, newPath); }));
}

SFTPClient::Status SFTPClient::chmod(const std::string& path, std::uint32_t permissions) {
  return expectStatus(roundTrip([&](std::uint32_t id) { return encodeSetPermissions(id, path, permissions); }));
}

std::optional<std::uint64_t> SFTPClient::freeSpace(const std::string& path) {
  auto r = roundTrip([&](std::uint32_t id) { return encodeExtended(id, kStatvfs, path); });
  if (!r) return std::nullopt;
  const auto* e = std::get_if<sftp::ExtendedReply>(&*r);
  if (!e || e->payload.size() < 40) return std::nullopt;
  // Fragment size times the blocks available; a product past 64 bits is no answer.
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(readU64(e->payload, 8), readU64(e->payload, 32), &bytes)) return std::nullopt;
  return bytes;
}

std::optional<SFTPLimits> SFTPClient::limits() {
  // A server that does not know the extension answers with a status, which is no answer.
  auto r = roundTrip([&](std::uint32_t id) { return encodeExtended(id, kLimits); });
  if (!r) return std::nullopt;
  const auto* e = std::get_if<sftp::ExtendedReply>(&*r);
  if (!e || e->payload.size() < 32) return std::nullopt;
  return SFTPLimits{readU64(e->payload, 0), readU64(e->payload, 8), readU64(e->payload, 16), readU64(e->payload, 24)};
}

SFTPClient::Result<SFTPClient::Handle> SFTPClient::openForRead(const std::string& path) {
  return finishOpen(roundTrip([&](std::uint32_t id) { return encodeOpen(id, path, kOpenRead); }));
}

SFTPClient::Result<SFTPClient::Handle> SFTPClient::openForWrite(const std::string& path, bool truncate) {
  const std::uint32_t flags = truncate ? kOpenWriteCreateTruncate : kOpenWriteCreate;
  return finishOpen(roundTrip([&](std::uint32_t id) { return encodeOpen(id, path, flags); }));
}

SFTPClient::Result<SFTPClient::Handle> SFTPClient::openNewForWrite(const std::string& path) {
  return finishOpen(
      roundTrip([&](std::uint32_t id) { return encodeOpen(id, path, kOpenWriteCreateExclusive); }));
}

SFTPPending<std::optional<Bytes>> SFTPClient::startRead(const Handle& handle, std::uint64_t offset,
                                                         std::uint32_t length) {
  auto sent = send([&](std::uint32_t id) { return encodeRead(id, handle, offset, length); });
  return {std::move(sent.reply), finishRead, kReplyLimit};
}

SFTPPending<base::Done> SFTPClient::startWrite(const Handle& handle, std::uint64_t offset,
                                               std::span<const std::uint8_t> data) {
  auto sent = send([&](std::uint32_t id) { return encodeWrite(id, handle, offset, data); });
  return {std::move(sent.reply), expectStatus, kReplyLimit};
}

SFTPPending<SFTPAttributes> SFTPClient::startStat(const std::string& path) {
  auto sent = send([&](std::uint32_t id) { return encodePathRequest(SFTPPacketType::stat, id, path); });
  return {std::move(sent.reply), finishStat, kReplyLimit};
}

void SFTPClient::openThen(const std::string& path, std::uint32_t flags,
                          std::function<void(Result<Handle>)> opened) {
  auto reply = std::make_shared<SFTPReply>(
      [opened = std::move(opened)](Response r) { opened(finishOpen(std::move(r))); });
  send([&](std::uint32_t id) { return encodeOpen(id, path, flags); }, std::move(reply));
}

void SFTPClient::openForReadThen(const std::string& path, std::function<void(Result<Handle>)> opened) {
  openThen(path, kOpenRead, std::move(opened));
}

void SFTPClient::openNewForWriteThen(const std::string& path, std::function<void(Result<Handle>)> opened) {
  openThen(path, kOpenWriteCreateExclusive, std::move(opened));
}

void SFTPClient::removeInBackground(const std::string& path) {
  send([&](std::uint32_t id) { return encodePathRequest(SFTPPacketType::remove, id, path); });
}

SFTPClient::Result<std::optional<Bytes>> SFTPClient::read(const Handle& handle, std::uint64_t offset,
                                                          std::uint32_t length) {
  return startRead(handle, offset, length).wait();
}

SFTPClient::Status SFTPClient::write(const Handle& handle, std::uint64_t offset, std::span<const std::uint8_t> data) {
  return startWrite(handle, offset, data).wait();
}

SFTPClient::Status SFTPClient::close(const Handle& handle) { return startClose(handle).wait(); }

SFTPPending<base::Done> SFTPClient::startClose(const Handle& handle) {
  auto sent = send([&](std::uint32_t id) { return encodeHandleRequest(SFTPPacketType::close, id, handle); });
  return {std::move(sent.reply), expectStatus, kReplyLimit};
}

void SFTPClient::closeInBackground(const Handle& handle) { closeHandleQuietly(handle); }

}  // namespace corvanthel::ssh_engine
