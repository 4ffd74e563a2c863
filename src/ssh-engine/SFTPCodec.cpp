/*
 * Turns SFTP requests into framed byte packets and server packets back into typed responses,
 * holding no state between calls. Each encoder works out its body size first, because the length
 * prefix goes out before the fields it covers. Decoding starts in parseResponse, which picks a
 * layout by the type byte and moves one cursor, owned by the caller, through the packet; helpers
 * that take the cursor by reference carry on where the last one stopped. Fields that are cut off
 * come back as nothing rather than being read past the end, and parseResponse turns a missing
 * required one into a badMessage error.
 */
#include "ssh-engine/SFTPCodec.h"

#include "base/Utf8.h"

namespace corvanthel::ssh_engine {
namespace {

// Builds one packet. The body size given at the start must equal the bytes written afterwards,
// since it is sent as the length prefix and not checked again; take() empties the writer, so it
// comes last.
class Writer {
 public:
  explicit Writer(std::size_t bodySize) { out_.reserve(bodySize + 4); u32(static_cast<std::uint32_t>(bodySize)); }
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u32(std::uint32_t v) {
    // Highest byte first, as SFTP sends integers: 0x00000105 goes out as 00 00 01 05.
    for (int s = 24; s >= 0; s -= 8) out_.push_back(static_cast<std::uint8_t>(v >> s));
  }
  void u64(std::uint64_t v) {
    for (int s = 56; s >= 0; s -= 8) out_.push_back(static_cast<std::uint8_t>(v >> s));
  }
  void bytes(std::span<const std::uint8_t> b) {
    u32(static_cast<std::uint32_t>(b.size()));
    out_.insert(out_.end(), b.begin(), b.end());
  }
  void text(std::string_view t) { bytes({reinterpret_cast<const std::uint8_t*>(t.data()), t.size()}); }
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
};

// Reads fields from a buffer through a cursor the caller owns, so several readers can take turns
// on one packet. The cursor must start within the buffer, or remaining() would wrap round to a
// huge number. A failed u8, u32, u64 or string leaves the cursor where it was.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> b, std::size_t& at) : b_(b), at_(at) {}
  std::size_t remaining() const { return b_.size() - at_; }
  std::optional<std::uint8_t> u8() {
    if (remaining() < 1) return std::nullopt;
    return b_[at_++];
  }
  std::optional<std::uint32_t> u32() {
    if (remaining() < 4) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | b_[at_++];
    return v;
  }
  std::optional<std::uint64_t> u64() {
    if (remaining() < 8) return std::nullopt;
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | b_[at_++];
    return v;
  }
  std::optional<Bytes> string() {
    if (remaining() < 4) return std::nullopt;
    const std::size_t start = at_;
    const std::uint32_t n = *u32();
    // The count comes from the server, so it is compared with what is left before any memory is
    // set aside for it. On failure the cursor goes back in front of the count, as if nothing had
    // been read.
    if (n > remaining()) {
      at_ = start;
      return std::nullopt;
    }
    Bytes out(b_.begin() + static_cast<std::ptrdiff_t>(at_), b_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    return out;
  }
  // A text that, when cut off, is empty: the count is consumed but not the missing bytes.
  std::string lenientText() {
    if (remaining() < 4) return {};
    const std::uint32_t n = *u32();
    if (n > remaining()) return {};
    std::string out = base::repairUtf8({reinterpret_cast<const char*>(b_.data() + at_), n});
    at_ += n;
    return out;
  }
  // Clamped to the end of the buffer, which keeps the cursor in range for remaining().
  void skip(std::size_t n) { at_ += std::min(n, remaining()); }

 private:
  std::span<const std::uint8_t> b_;
  std::size_t& at_;
};

// The encoded size of a string: a four-byte count and then its bytes, so "/tmp" takes 8.
std::size_t stringSize(std::size_t n) { return 4 + n; }

base::Failure<SFTPError> bad(std::string message) {
  return base::fail(SFTPError{SFTPStatus::badMessage, std::move(message)});
}

const char* kTruncated = "Truncated SFTP packet";

bool isKnownType(std::uint8_t t) {
  return (t >= 1 && t <= 18) || (t >= 101 && t <= 105) || t == 200 || t == 201;
}

// The known types that only a client sends. Taking these from isKnownType leaves 2, 101 to 105 and
// 201 as the types a server may answer with.
bool isClientType(std::uint8_t t) { return t == 1 || (t >= 3 && t <= 18) || t == 200; }

}  // namespace

// Codes 0 to 8 map straight onto the enum; 9 and above give nothing, so the cast never makes a
// value outside that range.
std::optional<SFTPStatus> sftpStatusFromCode(std::uint32_t code) {
  if (code > 8) return std::nullopt;
  return static_cast<SFTPStatus>(code);
}

// Statuses with a fixed meaning get a fixed text and ignore the server's message; the rest leave
// the switch and show the message, or a general text when it is empty.
std::string SFTPError::description() const {
  switch (status) {
    case SFTPStatus::eof:
      return "End of file.";
    case SFTPStatus::noSuchFile:
      return "No such file or directory.";
    case SFTPStatus::permissionDenied:
      return "Permission denied.";
    case SFTPStatus::noConnection:
    case SFTPStatus::connectionLost:
      return "Not connected to the server.";
    case SFTPStatus::opUnsupported:
      return "The server doesn't support that operation.";
    case SFTPStatus::ok:
    case SFTPStatus::failure:
    case SFTPStatus::badMessage:
      break;
  }
  return message.empty() ? "The server reported an error." : message;
}

std::optional<std::uint32_t> responseID(const SFTPResponse& response) {
  return std::visit(
      [](const auto& r) -> std::optional<std::uint32_t> {
        if constexpr (std::is_same_v<std::decay_t<decltype(r)>, sftp::Version>) {
          // VERSION carries no request id, so it cannot be matched to a request by one.
          return std::nullopt;
        } else {
          return r.id;
        }
      },
      response);
}

Bytes encodeInit() {
  // One type byte and a four-byte version make the body of 5; with the prefix the packet is 9
  // bytes.
  Writer w(5);
  w.u8(static_cast<std::uint8_t>(SFTPPacketType::init));
  w.u32(3);
  return w.take();
}

// Serves the requests whose body is just an id and one path; the type tells them apart.
Bytes encodePathRequest(SFTPPacketType type, std::uint32_t id, std::string_view path) {
  Writer w(1 + 4 + stringSize(path.size()));
  w.u8(static_cast<std::uint8_t>(type));
  w.u32(id);
  w.text(path);
  return w.take();
}

Bytes encodeHandleRequest(SFTPPacketType type, std::uint32_t id, std::span<const std::uint8_t> handle) {
  Writer w(1 + 4 + stringSize(handle.size()));
  w.u8(static_cast<std::uint8_t>(type));
  w.u32(id);
  w.bytes(handle);
  return w.take();
}

Bytes encodeOpen(std::uint32_t id, std::string_view path, std::uint32_t pflags) {
  Writer w(1 + 4 + stringSize(path.size()) + 4 + 4);
  w.u8(static_cast<std::uint8_t>(SFTPPacketType::open));
  w.u32(id);
  w.text(path);
  w.u32(pflags);
  // Attribute flags of zero: no attributes follow, so the server picks the new file's permissions.
  w.u32(0);
  return w.take();
}

Bytes encodeRead(std::uint32_t id, std::span<const std::uint8_t> handle, std::uint64_t offset, std::uint32_t length) {
  Writer w(1 + 4 + stringSize(handle.size()) + 8 + 4);
  w.u8(static_cast<std::uint8_t>(SFTPPacketType::read));
  w.u32(id);
  w.bytes(handle);
  w.u64(offset);
  w.u32(length);
  return w.take();
}

Bytes encodeWrite(std::uint32_t id, std::span<const std::uint8_t> handle, std::uint64_t offset,
                  std::span<const std::uint8_t> data) {
  // The fixed fields take 21 bytes, so a 4-byte handle with 32768 bytes of data gives a body of
  // 32793. The data is copied into the packet, and the caller's buffer is free again on return.
  Writer w(1 + 4 + stringSize(handle.size()) + 8 + stringSize(data.size()));
  w.u8(static_cast<std::uint8_t>(SFTPPacketType::write));
  w.u32(id);
  w.bytes(handle);
  w.u64(offset);
  w.bytes(data);
  return w.take();
}

Bytes encodeSetPermissions(std::uint32_t id, std::string_view path, std::uint32_t permissions) {
  Writer w(1 + 4 + stringSize(path.size()) + 4 + 4);
  w.u8(static_cast<std::uint8_t>(SFTPPacketType::setstat));
  w.u32(id);
  w.text(path);
  // The attribute flag for permissions, the same bit readAttributes tests; it announces the single
  // field that follows.
  w.u32(0x4);
  w.u32(permissions);
  return w.take();
}

Bytes encodeMkdir(std::uint32_t id, std::string_view path) {
  Writer w(1 + 4 + stringSize(path.size()) + 4);
  w.u8(static_cast<std::uint8_t>(SFTPPacketType::mkdir));
  w.u32(id);
  w.text(path);
  w.u32(0);
  return w.take();
}

Bytes encodeRename(std::uint32_t id, std::string_view oldPath, std::string_view newPath) {
  Writer w(1 + 4 + stringSize(oldPath.size()) + stringSize(newPath.size()));
  w.u8(static_cast<std::uint8_t>(SFTPPacketType::rename));
  w.u32(id);
  w.text(oldPath);
  w.text(newPath);
  return w.take();
}

Bytes encodeExtended(std::uint32_t id, std::string_view name, std::string_view path) {
  Writer w(1 + 4 + stringSize(name.size()) + stringSize(path.size()));
  w.u8(static_cast<std::uint8_t>(SFTPPacketType::extended));
  w.u32(id);
  w.text(name);
  w.text(path);
  return w.take();
}

// The arguments follow the extension name in the order given, so for a rename the existing path
// comes first.
Bytes encodeExtended(std::uint32_t id, std::string_view name, std::string_view first,
                     std::string_view second) {
  Writer w(1 + 4 + stringSize(name.size()) + stringSize(first.size()) + stringSize(second.size()));
  w.u8(static_cast<std::uint8_t>(SFTPPacketType::extended));
  w.u32(id);
  w.text(name);
  w.text(first);
  w.text(second);
  return w.take();
}

Bytes encodeExtended(std::uint32_t id, std::string_view name) {
  Writer w(1 + 4 + stringSize(name.size()));
  w.u8(static_cast<std::uint8_t>(SFTPPacketType::extended));
  w.u32(id);
  w.text(name);
  return w.take();
}

// Reads the fields in their fixed wire order, each present only when its flag is set, and moves
// the caller's cursor past them. Flags 0x5 mean a size and then permissions, 16 bytes with the
// flags themselves. Missing fields are not reported here, which is why readNameEntry calls
// attributesComplete first.
SFTPAttributes readAttributes(std::span<const std::uint8_t> buffer, std::size_t& at) {
  Reader r(buffer, at);
  SFTPAttributes a;
  const auto flags = r.u32();
  if (!flags) return a;
  if (*flags & 0x1) a.size = r.u64();
  if (*flags & 0x2) {
    // User and group ids are not kept but must be read, or the fields after them would be taken
    // from the wrong place.
    r.u32();
    r.u32();
  }
  if (*flags & 0x4) a.permissions = r.u32();
  if (*flags & 0x8) {
    // The access time comes before the modification time and is dropped.
    r.u32();
    a.mtime = r.u32();
  }
  if (*flags & 0x80000000u) {
    // Extended attribute pairs are skipped so that the entries after them decode.
    const auto count = r.u32();
    for (std::uint32_t i = 0; count && i < *count && r.remaining() > 0; ++i) {
      if (!r.string() || !r.string()) {
        // Using up the rest makes remaining() zero, which ends the loop however large the count
        // is.
        r.skip(r.remaining());
      }
    }
  }
  return a;
}

namespace {

// Two empty strings and the attribute flags.
constexpr std::size_t kMinNameEntry = 4 + 4 + 4;

// The fields an attribute block's flags announce, each of which must be present.
bool attributesComplete(std::span<const std::uint8_t> buffer, std::size_t at) {
  // The cursor is a copy here, so the caller's stays at the start of the block for readAttributes
  // to read it again.
  Reader r(buffer, at);
  const auto flags = r.u32();
  if (!flags) return false;
  // Adds up the announced sizes: flags 0xD need 8 + 4 + 8 = 20 bytes.
  std::size_t need = 0;
  if (*flags & 0x1) need += 8;
  if (*flags & 0x2) need += 8;
  if (*flags & 0x4) need += 4;
  if (*flags & 0x8) need += 8;
  if (r.remaining() < need) return false;
  if (!(*flags & 0x80000000u)) return true;
  r.skip(need);
  const auto count = r.u32();
  if (!count) return false;
  // Each pass uses at least 8 bytes or fails, so a huge count ends with the packet.
  for (std::uint32_t i = 0; i < *count; ++i) {
    if (!r.string() || !r.string()) return false;
  }
  return true;
}

// One entry of a NAME packet; nothing when the packet ends inside it.
std::optional<SFTPName> readNameEntry(std::span<const std::uint8_t> packet, std::size_t& at) {
  Reader r(packet, at);
  auto filename = r.string();
  if (!filename) return std::nullopt;
  auto longname = r.string();
  if (!longname) return std::nullopt;
  if (!attributesComplete(packet, at)) return std::nullopt;
  SFTPName entry;
  // Names are paths to send back: kept as the server's bytes, valid UTF-8 or not.
  entry.filename.assign(filename->begin(), filename->end());
  entry.longname = base::repairUtf8({reinterpret_cast<const char*>(longname->data()), longname->size()});
  entry.attributes = readAttributes(packet, at);
  return entry;
}

}  // namespace

// Expects one whole packet without its length prefix, starting at the type byte. Bytes left over
// after the fields a case reads are ignored, except in an extended reply, which keeps them.
base::Result<SFTPResponse, SFTPError> parseResponse(std::span<const std::uint8_t> packet) {
  std::size_t at = 0;
  Reader r(packet, at);
  const auto type = r.u8();
  if (!type || !isKnownType(*type)) return bad("Unknown SFTP packet");
  if (isClientType(*type)) return bad("Unexpected SFTP packet " + std::to_string(*type));
  switch (static_cast<SFTPPacketType>(*type)) {
    case SFTPPacketType::version: {
      const auto v = r.u32();
      if (!v) return bad(kTruncated);
      return SFTPResponse{sftp::Version{*v}};
    }
    case SFTPPacketType::status: {
      const auto id = r.u32();
      const auto code = r.u32();
      if (!id || !code) return bad(kTruncated);
      // The message may be missing or cut off without failing the packet, and the code stays a raw
      // number, so one that sftpStatusFromCode does not know still reaches the caller.
      return SFTPResponse{sftp::Status{*id, *code, r.lenientText()}};
    }
    case SFTPPacketType::handle:
    case SFTPPacketType::data: {
      const auto id = r.u32();
      if (!id) return bad(kTruncated);
      auto bytes = r.string();
      if (!bytes) return bad(kTruncated);
      if (*type == static_cast<std::uint8_t>(SFTPPacketType::handle)) {
        return SFTPResponse{sftp::Handle{*id, std::move(*bytes)}};
      }
      return SFTPResponse{sftp::Data{*id, std::move(*bytes)}};
    }
    case SFTPPacketType::name: {
      const auto id = r.u32();
      const auto count = r.u32();
      if (!id || !count) return bad(kTruncated);
      // Checked before the reserve below, so a server's count cannot ask for an unbounded
      // allocation. A count of zero passes and gives an empty list.
      if (*count > 65535) return bad("SFTP name count too large");
      // A count the packet cannot hold would otherwise stand for that many empty names.
      if (std::size_t{*count} * kMinNameEntry > r.remaining()) return bad(kTruncated);
      sftp::Name name{*id, {}};
      name.names.reserve(*count);
      for (std::uint32_t i = 0; i < *count; ++i) {
        auto entry = readNameEntry(packet, at);
        // One incomplete entry fails the whole packet; the entries before it are not handed on.
        if (!entry) return bad(kTruncated);
        name.names.push_back(std::move(*entry));
      }
      return SFTPResponse{std::move(name)};
    }
    case SFTPPacketType::attrs: {
      const auto id = r.u32();
      if (!id) return bad(kTruncated);
      return SFTPResponse{sftp::Attrs{*id, readAttributes(packet, at)}};
    }
    case SFTPPacketType::extendedReply: {
      const auto id = r.u32();
      if (!id) return bad(kTruncated);
      // The layout depends on which extension was asked for, so everything after the type and id
      // is passed on undecoded.
      return SFTPResponse{sftp::ExtendedReply{*id, Bytes(packet.begin() + static_cast<std::ptrdiff_t>(at), packet.end())}};
    }
    default:
      return bad("Unknown SFTP packet");
  }
}

}  // namespace corvanthel::ssh_engine
