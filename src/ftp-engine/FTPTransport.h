#pragma once
// The two transport interfaces the client is written against: a control channel of
// command lines and replies, and a data connection carrying one transfer's bytes.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "ftp-engine/FTPTypes.h"
#include "base/Result.h"

namespace corvanthel::ftp_engine {

template <class T>
using FTPResult = base::Result<T, FTPError>;
using FTPStatus = base::Status<FTPError>;

// Takes one received block; answers true to go on, false to stop.
using ChunkConsumer = std::function<bool(std::span<const uint8_t>)>;
// Answers the next block to send, or nothing when the data is exhausted.
using ChunkProducer = std::function<std::optional<std::vector<uint8_t>>()>;

class FTPControlChannel {
 public:
  virtual ~FTPControlChannel() = default;
  // Writes the line followed by CR LF.
  virtual FTPStatus send(const std::string& line) = 0;
  // The next reply in arrival order.
  virtual FTPResult<FTPResponse> readResponse() = 0;
  // Puts TLS under the connection (after the server accepted AUTH TLS); returns once
  // the handshake is done and the certificate is trusted.
  virtual FTPStatus upgradeToTLS() = 0;
  virtual FTPStatus close() = 0;
  // May be called from another thread: ends both directions of the connection, so that a
  // call waiting on it returns at once and fails; close() still frees it.
  virtual void interrupt() = 0;
};

class FTPDataConnection {
 public:
  virtual ~FTPDataConnection() = default;
  // Hands every received block to the consumer until the stream ends or it stops.
  virtual FTPStatus receive(const ChunkConsumer& consumer) = 0;
  // Writes the producer's blocks, then closes the connection.
  virtual FTPStatus send(const ChunkProducer& producer) = 0;
  // Closing twice does no harm.
  virtual FTPStatus close() = 0;
  // May be called from another thread: ends both directions of the connection, so that a
  // receive or send waiting on the peer returns at once; close() still frees it.
  virtual void interrupt() = 0;
};

// Makes one passive data connection: host, port, and whether it runs inside TLS.
using FTPDataFactory =
    std::function<FTPResult<std::unique_ptr<FTPDataConnection>>(const std::string& host, int64_t port, bool tls)>;

}  // namespace corvanthel::ftp_engine
