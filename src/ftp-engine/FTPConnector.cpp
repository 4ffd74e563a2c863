/*
 * Builds a ready FTPClient from sockets and TLS: connect() opens the control socket, secures it
 * first for implicit TLS, wraps it in a channel and lets the client log in. What the client needs
 * later, upgrading the control stream and opening data connections, is handed to it as callbacks
 * holding their own copies of the configuration. One TLS context is shared by the control
 * connection and the data connections of a client.
 */
#include "ftp-engine/FTPConnector.h"

#include "ftp-engine/FTPSocketTransport.h"
#include "ftp-engine/FTPTls.h"

namespace corvanthel::ftp_engine {
namespace {

std::string connectFailure(const FTPClientConfig& config, int64_t port, const base::SocketError& error) {
  const std::string what = error.kind == base::SocketError::Kind::timedOut ? "connection timed out" : error.detail;
  return "cannot connect to " + config.host + " port " + std::to_string(port) + ": " + what;
}

// The captures are held by value because the callback outlives connect(). The deadline is computed
// inside the lambda, so each handshake gets the full timeout from its own start, not from when the
// callback was made.
StreamSecurer securer(std::shared_ptr<FTPTlsContext> tls, FTPClientConfig config, bool isControl,
                      std::chrono::milliseconds handshakeTimeout) {
  return [tls = std::move(tls), config = std::move(config), isControl, handshakeTimeout](FTPStream& stream) {
    return secureStream(stream, *tls, config, isControl, base::Deadline::after(handshakeTimeout));
  };
}

FTPDataFactory dataFactory(std::shared_ptr<FTPTlsContext> tls, FTPClientConfig config, FTPTimeouts timeouts) {
  return [tls = std::move(tls), config = std::move(config), timeouts](
             const std::string& host, int64_t port, bool useTLS) -> FTPResult<std::unique_ptr<FTPDataConnection>> {
    auto socket = base::TcpSocket::connect(host, port, base::Deadline::after(timeouts.connect));
    if (!socket) {
      return base::fail(
          FTPError::dataConnection(std::string(dataErrorPrefix) + connectFailure(config, port, socket.error())));
    }
    StreamSecurer secure;
    if (useTLS) {
      // The context is null when the configured security is none, so a request for TLS fails here
      // instead of going on in plain text.
      if (!tls) return base::fail(FTPError::dataConnection(std::string(dataErrorPrefix) + "TLS is not available"));
      secure = securer(tls, config, false, timeouts.reply);
    }
    return std::unique_ptr<FTPDataConnection>(
        std::make_unique<SocketDataConnection>(FTPStream(std::move(*socket)), timeouts.data, std::move(secure)));
  };
}

}  // namespace

FTPResult<std::unique_ptr<FTPClient>> FTPConnector::connect(const FTPClientConfig& config, const FTPTimeouts& timeouts) {
  // Plain FTP never secures a connection, so it spares loading the trusted certificates.
  std::shared_ptr<FTPTlsContext> tls;
  if (config.security != FTPSecurity::none) {
    auto created = FTPTlsContext::create();
    if (!created) return base::fail(created.error());
    tls = std::move(*created);
  }
  auto socket = base::TcpSocket::connect(config.host, config.port, base::Deadline::after(timeouts.connect));
  if (!socket) return base::fail(FTPError::transport(connectFailure(config, config.port, socket.error())));
  FTPStream stream(std::move(*socket));
  if (config.security == FTPSecurity::implicitTLS) {
    // The handshake must come before client->connect(), which reads the greeting: with implicit
    // security that already travels inside TLS.
    if (auto secured = secureStream(stream, *tls, config, true, base::Deadline::after(timeouts.reply)); !secured) {
      return base::fail(FTPError::transport(std::string(controlErrorPrefix) + secured.error()));
    }
  }
  auto control = std::make_unique<SocketControlChannel>(
      std::move(stream), timeouts.reply, tls ? securer(tls, config, true, timeouts.reply) : StreamSecurer());
  auto client = std::make_unique<FTPClient>(config, std::move(control), dataFactory(tls, config, timeouts));
  if (auto connected = client->connect(); !connected) {
    // The result of closing is dropped so that the caller gets the error that stopped the login.
    client->close();
    return base::fail(connected.error());
  }
  return client;
}

FTPClientFactory FTPConnector::factory(FTPClientConfig config, FTPTimeouts timeouts) {
  // Each call runs connect() anew, so each client gets its own socket and TLS context.
  return [config = std::move(config), timeouts]() -> FTPResult<std::unique_ptr<FTPClientProtocol>> {
    auto connected = connect(config, timeouts);
    if (!connected) return base::fail(connected.error());
    return std::unique_ptr<FTPClientProtocol>(std::move(*connected));
  };
}

}  // namespace corvanthel::ftp_engine
