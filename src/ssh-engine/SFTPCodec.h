#pragma once
// SFTP version 3 packets: the requests the client sends, the responses it reads, and the
// value types its callers see.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/Result.h"

namespace corvanthel::ssh_engine {

using Bytes = std::vector<std::uint8_t>;

enum class SFTPPacketType : std::uint8_t {
  init = 1,
  version = 2,
  open = 3,
  close = 4,
  read = 5,
  write = 6,
  lstat = 7,
  fstat = 8,
  setstat = 9,
  fsetstat = 10,
  opendir = 11,
  readdir = 12,
  remove = 13,
  mkdir = 14,
  rmdir = 15,
  realpath = 16,
  stat = 17,
  rename = 18,
  status = 101,
  handle = 102,
  data = 103,
  name = 104,
  attrs = 105,
  extended = 200,
  extendedReply = 201,
};

enum class SFTPStatus : std::uint32_t {
  ok = 0,
  eof = 1,
  noSuchFile = 2,
  permissionDenied = 3,
  failure = 4,
  badMessage = 5,
  noConnection = 6,
  connectionLost = 7,
  opUnsupported = 8,
};

// The case of a protocol status code, nothing for codes above 8.
std::optional<SFTPStatus> sftpStatusFromCode(std::uint32_t code);

struct SFTPError {
  SFTPStatus status;
  std::string message;

  std::string description() const;
  bool operator==(const SFTPError&) const = default;
};

struct SFTPAttributes {
  std::optional<std::uint64_t> size;
  std::optional<std::uint32_t> permissions;
  std::optional<std::uint32_t> mtime;

  bool isDirectory() const { return permissions && (*permissions & 0xF000) == 0x4000; }
  bool isSymlink() const { return permissions && (*permissions & 0xF000) == 0xA000; }
  bool operator==(const SFTPAttributes&) const = default;
};

struct SFTPName {
  std::string filename;
  std::string longname;
  SFTPAttributes attributes;
  bool operator==(const SFTPName&) const = default;
};

namespace sftp {
struct Version {
  std::uint32_t version;
};
struct Status {
  std::uint32_t id;
  std::uint32_t code;
  std::string message;
};
struct Handle {
  std::uint32_t id;
  Bytes handle;
};
struct Data {
  std::uint32_t id;
  Bytes bytes;
};
struct Name {
  std::uint32_t id;
  std::vector<SFTPName> names;
};
struct Attrs {
  std::uint32_t id;
  SFTPAttributes attributes;
};
struct ExtendedReply {
  std::uint32_t id;
  Bytes payload;
};
}  // namespace sftp

using SFTPResponse =
    std::variant<sftp::Version, sftp::Status, sftp::Handle, sftp::Data, sftp::Name, sftp::Attrs, sftp::ExtendedReply>;

// The request id a response answers; nothing for VERSION.
std::optional<std::uint32_t> responseID(const SFTPResponse& response);

// Open flags.
inline constexpr std::uint32_t kOpenRead = 0x01;
inline constexpr std::uint32_t kOpenWriteCreate = 0x0A;
inline constexpr std::uint32_t kOpenWriteCreateTruncate = 0x1A;
inline constexpr std::uint32_t kOpenWriteCreateExclusive = 0x2A;  // fails when the file exists

// Request encoders: each returns one framed packet (its length first).
Bytes encodeInit();
Bytes encodePathRequest(SFTPPacketType type, std::uint32_t id, std::string_view path);
Bytes encodeHandleRequest(SFTPPacketType type, std::uint32_t id, std::span<const std::uint8_t> handle);
Bytes encodeOpen(std::uint32_t id, std::string_view path, std::uint32_t pflags);
Bytes encodeRead(std::uint32_t id, std::span<const std::uint8_t> handle, std::uint64_t offset, std::uint32_t length);
Bytes encodeWrite(std::uint32_t id, std::span<const std::uint8_t> handle, std::uint64_t offset,
                  std::span<const std::uint8_t> data);
Bytes encodeSetPermissions(std::uint32_t id, std::string_view path, std::uint32_t permissions);
Bytes encodeMkdir(std::uint32_t id, std::string_view path);
Bytes encodeRename(std::uint32_t id, std::string_view oldPath, std::string_view newPath);
Bytes encodeExtended(std::uint32_t id, std::string_view name, std::string_view path);
// An extended request that carries nothing but its name.
Bytes encodeExtended(std::uint32_t id, std::string_view name);
// An extended request that carries two paths (a rename's old and new one).
Bytes encodeExtended(std::uint32_t id, std::string_view name, std::string_view first,
                     std::string_view second);

// One packet (starting at its type byte, without the length) into a response; a packet
// that cannot be read fails with status badMessage.
base::Result<SFTPResponse, SFTPError> parseResponse(std::span<const std::uint8_t> packet);

// One attribute block; never fails (missing fields are absent). Advances `at`.
SFTPAttributes readAttributes(std::span<const std::uint8_t> buffer, std::size_t& at);

}  // namespace corvanthel::ssh_engine
