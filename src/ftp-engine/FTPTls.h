#pragma once
// TLS for the FTP connections of one client: the shared context, the server name,
// the system's verdict on a certificate chain, and the handshake followed by the
// trust decision, made before any FTP byte passes.

#include <openssl/ssl.h>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ftp-engine/FTPStream.h"
#include "ftp-engine/FTPTransport.h"

namespace corvanthel::ftp_engine {

// One per connected client, shared by its control and data connections. It keeps the
// TLS sessions the server hands out on them, and each data connection resumes the
// newest (many servers require that a data connection resume the control session).
class FTPTlsContext {
 public:
  // TLS 1.2 at the lowest, the library's default ciphers, the system's trust store.
  static FTPResult<std::shared_ptr<FTPTlsContext>> create();
  ~FTPTlsContext();
  FTPTlsContext(const FTPTlsContext&) = delete;
  FTPTlsContext& operator=(const FTPTlsContext&) = delete;

  // A new TLS client for the control connection or a data connection of `host`.
  FTPResult<SslPtr> newClient(const std::string& host, bool isControl);
  SSL_CTX* context() const { return context_; }

 private:
  explicit FTPTlsContext(SSL_CTX* context);
  static int onNewSession(SSL* ssl, SSL_SESSION* session);
  // The session for the next data connection (a reference the caller frees), or null.
  SSL_SESSION* takeSession();

  static constexpr size_t maxSessions = 8;
  SSL_CTX* context_;
  std::mutex mutex_;
  std::deque<SSL_SESSION*> sessions_;  // behind mutex_, oldest first
};

// The server name to send: nothing for an IPv4 or IPv6 address literal.
std::optional<std::string> serverNameFor(const std::string& host);

// Whether the system's trust store accepts the chain the server presented for `host`.
bool systemTrusts(SSL* ssl, const std::string& host);

// Runs the TLS handshake on `stream` (until `deadline`), then asks the configuration's
// trust callback (without a time limit: it may wait for the user). The error is the
// description of what failed, e.g. "the server certificate was rejected".
base::Status<std::string> secureStream(FTPStream& stream, FTPTlsContext& tls, const FTPClientConfig& config,
                                       bool isControl, base::Deadline deadline);

}  // namespace corvanthel::ftp_engine
