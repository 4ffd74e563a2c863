#pragma once
// The failure of a provider operation: the provider's own conditions, or the error of
// the layer below (local file system, SFTP, FTP, S3) passed on unchanged, or the
// cancellation of the operation.

#include <string>
#include <variant>

#include "ftp-engine/FTPTypes.h"
#include "ssh-engine/SFTPCodec.h"
#include "base/Result.h"
#include "s3-engine/S3Error.h"

namespace corvanthel::file_transfer {

class FileProviderError {
 public:
  enum class Kind { message, outsideRoot, notConnected, unsupported };
  static FileProviderError message(std::string text) { return {Kind::message, std::move(text)}; }
  static FileProviderError outsideRoot() { return {Kind::outsideRoot, {}}; }
  static FileProviderError notConnected() { return {Kind::notConnected, {}}; }
  static FileProviderError unsupported() { return {Kind::unsupported, {}}; }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  std::string errorDescription() const;
  bool operator==(const FileProviderError&) const = default;

 private:
  FileProviderError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// A failure of the local file system: the errno value and what was being done.
struct PosixError {
  int code = 0;
  std::string description() const;
  bool operator==(const PosixError&) const = default;
};

// The operation stopped because its caller cancelled it.
struct Cancelled {
  bool operator==(const Cancelled&) const = default;
};

class ProviderError {
 public:
  using Cause = std::variant<FileProviderError, PosixError, ssh_engine::SFTPError, ftp_engine::FTPError,
                             s3_engine::S3Error, Cancelled>;
  ProviderError(Cause cause) : cause_(std::move(cause)) {}
  ProviderError(FileProviderError e) : cause_(std::move(e)) {}
  ProviderError(PosixError e) : cause_(e) {}
  ProviderError(ssh_engine::SFTPError e) : cause_(std::move(e)) {}
  ProviderError(ftp_engine::FTPError e) : cause_(std::move(e)) {}
  ProviderError(s3_engine::S3Error e) : cause_(std::move(e)) {}
  ProviderError(Cancelled e) : cause_(e) {}

  const Cause& cause() const { return cause_; }
  template <class T>
  const T* as() const {
    return std::get_if<T>(&cause_);
  }
  bool isCancelled() const { return as<Cancelled>() != nullptr; }
  // What the user is shown.
  std::string description() const;
  bool operator==(const ProviderError&) const = default;

 private:
  Cause cause_;
};

template <class T>
using ProviderResult = base::Result<T, ProviderError>;
using ProviderStatus = base::Status<ProviderError>;

inline base::Failure<ProviderError> providerFailure(ProviderError e) {
  return base::fail(std::move(e));
}
// The current errno as a failure.
base::Failure<ProviderError> posixFailure(int code);

// The words for an S3 error, which carries no text of its own.
std::string describeS3Error(const s3_engine::S3Error& error);

}  // namespace corvanthel::file_transfer
