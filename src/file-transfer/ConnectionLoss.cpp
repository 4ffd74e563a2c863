#include "file-transfer/ConnectionLoss.h"

#include <cerrno>

namespace filetransfer {

namespace {

struct Classify {
  bool operator()(const Cancelled&) const { return false; }
  bool operator()(const FileProviderError& e) const {
    return e.kind() == FileProviderError::Kind::notConnected;
  }
  bool operator()(const sshengine::SFTPError& e) const {
    return e.status == sshengine::SFTPStatus::noConnection ||
           e.status == sshengine::SFTPStatus::connectionLost;
  }
  bool operator()(const ftp::FTPError& e) const {
    return e.kind() == ftp::FTPError::Kind::transport ||
           e.kind() == ftp::FTPError::Kind::notConnected;
  }
  // A store the client could not reach is a lost connection like any other, so that
  // an S3 transfer can be resumed after a reconnect.
  bool operator()(const s3engine::S3Error& e) const {
    return e.kind() == s3engine::S3Error::Kind::notConnected;
  }
  bool operator()(const PosixError& e) const {
    switch (e.code) {
      case EPIPE:
      case ENETDOWN:
      case ENETUNREACH:
      case ECONNABORTED:
      case ECONNRESET:
      case ENOTCONN:
      case ETIMEDOUT:
        return true;
      default:
        return false;
    }
  }
};

}  // namespace

bool isConnectionLoss(const ProviderError& error) { return std::visit(Classify{}, error.cause()); }

}  // namespace filetransfer
