#pragma once
// One TCP connection of the FTP client, plain or inside TLS, with deadlines on every
// wait.

#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "base/TcpSocket.h"

namespace corvanthel::ftp_engine {

struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslPtr = std::unique_ptr<SSL, SslFree>;

class FTPStream {
 public:
  explicit FTPStream(base::TcpSocket socket) : socket_(std::move(socket)) {}
  ~FTPStream() { close(); }
  FTPStream(FTPStream&&) = default;
  FTPStream& operator=(FTPStream&&) = default;

  // Runs the client handshake of `ssl` over the connection; from then on every byte
  // passes through it.
  base::Status<base::SocketError> startTLS(SslPtr ssl, base::Deadline deadline);
  bool isTLS() const { return ssl_ != nullptr; }
  SSL* ssl() const { return ssl_.get(); }
  int fd() const { return socket_.fd(); }

  // Up to `length` bytes; 0 at the end of the stream.
  base::Result<size_t, base::SocketError> readSome(void* buffer, size_t length, base::Deadline deadline);
  base::Status<base::SocketError> writeAll(const void* data, size_t length, base::Deadline deadline);

  // Ends the stream in order: TLS close_notify, end of our sending side, then waits
  // (until the deadline) for the peer to end its side, so that nothing we sent is lost
  // to a reset when close() follows.
  void finish(base::Deadline deadline);
  // Closes at once; closing twice does no harm.
  void close();
  // Ends both directions without closing the descriptor, which wakes a wait on it in
  // another thread. The owner keeps it from running at the same time as close().
  void interrupt();
  bool isOpen() const { return socket_.isOpen(); }

 private:
  // Waits as OpenSSL asks after a call that answered `result`; fails for real errors.
  base::Status<base::SocketError> waitForTLS(int result, base::Deadline deadline, bool& endOfStream);

  base::TcpSocket socket_;
  SslPtr ssl_;
  bool broken_ = false;  // a TLS failure happened: no orderly close
};

// The text of the newest OpenSSL error (emptying its queue), or `fallback`.
std::string takeOpenSSLError(const std::string& fallback);

}  // namespace corvanthel::ftp_engine
