#include "ftp-engine/FTPStream.h"

#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace corvanthel::ftp_engine {
namespace {

base::SocketError failed(std::string detail) { return base::SocketError{base::SocketError::Kind::failed, std::move(detail)}; }

}  // namespace

std::string takeOpenSSLError(const std::string& fallback) {
  unsigned long code = 0, last = 0;
  while ((code = ERR_get_error()) != 0) last = code;
  if (last == 0) return fallback;
  char text[256];
  ERR_error_string_n(last, text, sizeof text);
  return text;
}

base::Status<base::SocketError> FTPStream::waitForTLS(int result, base::Deadline deadline, bool& endOfStream) {
  const int error = SSL_get_error(ssl_.get(), result);
  switch (error) {
    case SSL_ERROR_WANT_READ: return socket_.wait(POLLIN, deadline);
    case SSL_ERROR_WANT_WRITE: return socket_.wait(POLLOUT, deadline);
    case SSL_ERROR_ZERO_RETURN:
      endOfStream = true;
      return base::Done{};
    case SSL_ERROR_SYSCALL: {
      const int saved = errno;
      ERR_clear_error();
      if (saved == 0) {
        endOfStream = true;
        return base::Done{};
      }
      broken_ = true;
      return base::fail(failed(std::strerror(saved)));
    }
    default:
      broken_ = true;
      return base::fail(failed(takeOpenSSLError("TLS failure")));
  }
}

base::Status<base::SocketError> FTPStream::startTLS(SslPtr ssl, base::Deadline deadline) {
  ssl_ = std::move(ssl);
  if (SSL_set_fd(ssl_.get(), socket_.fd()) != 1) return base::fail(failed(takeOpenSSLError("TLS setup failed")));
  ERR_clear_error();
  for (;;) {
    base::SigpipeGuard guard;
    const int result = SSL_connect(ssl_.get());
    if (result == 1) return base::Done{};
    bool endOfStream = false;
    if (auto waited = waitForTLS(result, deadline, endOfStream); !waited) return waited;
    if (endOfStream) return base::fail(failed("the server closed the connection during the TLS handshake"));
  }
}

base::Result<size_t, base::SocketError> FTPStream::readSome(void* buffer, size_t length, base::Deadline deadline) {
  if (!ssl_) return socket_.readSome(buffer, length, deadline);
  for (;;) {
    size_t got = 0;
    ERR_clear_error();
    int result;
    {
      base::SigpipeGuard guard;  // reading may write (renegotiation, alerts)
      result = SSL_read_ex(ssl_.get(), buffer, length, &got);
    }
    if (result == 1) return got;
    bool endOfStream = false;
    if (auto waited = waitForTLS(result, deadline, endOfStream); !waited) return base::fail(waited.error());
    if (endOfStream) return size_t{0};
  }
}

base::Status<base::SocketError> FTPStream::writeAll(const void* data, size_t length, base::Deadline deadline) {
  if (!ssl_) return socket_.writeAll(data, length, deadline);
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (length > 0) {
    size_t written = 0;
    ERR_clear_error();
    int result;
    {
      base::SigpipeGuard guard;
      result = SSL_write_ex(ssl_.get(), bytes, length, &written);
    }
    if (result == 1) {
      bytes += written;
      length -= written;
      continue;
    }
    bool endOfStream = false;
    if (auto waited = waitForTLS(result, deadline, endOfStream); !waited) return waited;
    if (endOfStream) return base::fail(failed("the peer closed the connection"));
  }
  return base::Done{};
}

void FTPStream::finish(base::Deadline deadline) {
  if (!socket_.isOpen()) return;
  if (ssl_ && !broken_) {
    base::SigpipeGuard guard;
    ERR_clear_error();
    SSL_shutdown(ssl_.get());  // sends our close_notify; the peer's is not awaited here
  }
  socket_.shutdownWrite();
  // Read until the peer ends its side. Through TLS, so that session tickets that came
  // on this connection are kept for the next one; any data is dropped. Everything we
  // sent has left by now: whether the peer took it all the completion reply tells.
  char scratch[4096];
  for (;;) {
    auto got = readSome(scratch, sizeof scratch, deadline);
    if (!got || *got == 0) break;
  }
}

void FTPStream::close() {
  if (ssl_ && !broken_ && socket_.isOpen() && SSL_is_init_finished(ssl_.get()) &&
      (SSL_get_shutdown(ssl_.get()) & SSL_SENT_SHUTDOWN) == 0) {
    // Our close_notify, without waiting: a TLS connection freed without it marks its
    // session as not resumable, and the next data connection could not resume it.
    base::SigpipeGuard guard;
    SSL_shutdown(ssl_.get());
    ERR_clear_error();
  }
  ssl_.reset();
  socket_.close();
}

void FTPStream::interrupt() {
  if (socket_.isOpen()) ::shutdown(socket_.fd(), SHUT_RDWR);
}

}  // namespace corvanthel::ftp_engine
