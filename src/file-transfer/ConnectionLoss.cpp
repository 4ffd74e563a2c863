#include "file-transfer/ConnectionLoss.h"

#include <cerrno>

namespace corvanthel::file_transfer {

namespace {

struct Classify {
  bool operator()(const Cancelled&) const { return false; }
  bool operator()(const FileProviderError& e) const {
    return e.kind() == FileProviderError::Kind::notConnected;
  }
  bool operator()(const ssh_engine::SFTPError& e) const {
    return e.status == ssh_engine::SFTPStatus::noConnection ||
           e.status == ssh_engine::SFTPStatus::connectionLost;
  }
  bool operator()(const ftp_engine::FTPError& e) const {
    return e.kind() == ftp_engine::FTPError::Kind::transport ||
           e.kind() == ftp_engine::FTPError::Kind::notConnected;
  }
  // A store the client could not reach is a lost connection like any other, so that
  // an S3 transfer can be resumed after a reconnect.
  bool operator()(const s3_engine::S3Error& e) const {
    return e.kind() == s3_engine::S3Error::Kind::notConnected;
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

}  // namespace corvanthel::file_transfer
