/*
 * Turns each failure a provider can report into one sentence for the user. The top-level
 * description visits the stored cause and hands it to that type's own wording; S3 errors go
 * through a helper here, which words them by kind.
 */
#include "file-transfer/ProviderError.h"

#include <cstring>

namespace corvanthel::file_transfer {

std::string FileProviderError::errorDescription() const {
  switch (kind_) {
    case Kind::message:
      return text_;
    case Kind::outsideRoot:
      return "That location is outside the folder you granted access to.";
    case Kind::notConnected:
      return "Not connected to the server.";
    case Kind::unsupported:
      return "This storage type doesn't support that operation.";
  }
  // Reached only if the kind holds a value outside the enumerators above.
  return text_;
}

std::string PosixError::description() const {
  char buffer[256];
  // Uses the returned pointer, not the buffer: the GNU strerror_r may return a fixed string and
  // leave the buffer untouched.
  return std::string(::strerror_r(code, buffer, sizeof buffer)) + ".";
}

base::Failure<ProviderError> posixFailure(int code) {
  return base::fail(ProviderError(PosixError{code}));
}

std::string describeS3Error(const s3_engine::S3Error& error) {
  using Kind = s3_engine::S3Error::Kind;
  switch (error.kind()) {
    case Kind::message:
      return error.text();
    case Kind::notConnected:
      // Any text the error does carry wins over the stock sentence.
      return error.text().empty() ? "Not connected to the server." : error.text();
    case Kind::notFound:
      return "No such file or directory.";
    case Kind::unsupported:
      return "This storage type doesn't support that operation.";
    case Kind::accessDenied:
      return "Access denied.";
    case Kind::credentialsExpired:
      return "The S3 credentials have expired.";
  }
  return error.text();
}

std::string ProviderError::description() const {
  // One overload per alternative of Cause; a new alternative does not compile until it has one
  // here.
  struct Describe {
    std::string operator()(const FileProviderError& e) const { return e.errorDescription(); }
    std::string operator()(const PosixError& e) const { return e.description(); }
    std::string operator()(const ssh_engine::SFTPError& e) const { return e.description(); }
    std::string operator()(const ftp_engine::FTPError& e) const { return e.message(); }
    std::string operator()(const s3_engine::S3Error& e) const { return describeS3Error(e); }
    std::string operator()(const Cancelled&) const { return "Cancelled."; }
  };
  return std::visit(Describe{}, cause_);
}

}  // namespace corvanthel::file_transfer
