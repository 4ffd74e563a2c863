#pragma once
// The transport interfaces over FTPStream: a control channel that cuts replies out
// of the received bytes (each complete line decoded as UTF-8 with repair), and a data
// connection whose TLS handshake, when it has one, runs at its first use (servers
// only answer it once they have the transfer command).

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "ftp-engine/FTPStream.h"
#include "ftp-engine/FTPTransport.h"

namespace corvanthel::ftp_engine {

// Puts TLS on a stream and decides trust; answers what failed.
using StreamSecurer = std::function<base::Status<std::string>(FTPStream&)>;

class SocketControlChannel final : public FTPControlChannel {
 public:
  // `replyTimeout` bounds every wait for a reply (and every write).
  SocketControlChannel(FTPStream stream, std::chrono::milliseconds replyTimeout, StreamSecurer makeSecure);

  FTPStatus send(const std::string& line) override;
  FTPResult<FTPResponse> readResponse() override;
  FTPStatus upgradeToTLS() override;
  FTPStatus close() override;
  void interrupt() override;

  // The most received text held while no complete reply has arrived.
  static constexpr size_t maxReplyBytes = 1 << 20;

 private:
  FTPError failWith(FTPError error);
  void takeCompleteLines();
  void closeStream();

  std::mutex closing_;  // an interrupt never meets a descriptor being closed
  FTPStream stream_;
  std::chrono::milliseconds replyTimeout_;
  StreamSecurer makeSecure_;
  std::string raw_;   // received bytes after the last complete line
  std::string text_;  // complete lines, decoded, not yet cut into replies
  std::optional<FTPError> failure_;  // the first failure; every later use reports it
};

class SocketDataConnection final : public FTPDataConnection {
 public:
  // `secure` is empty for a plain connection. `idleTimeout` bounds each wait for the
  // peer during the transfer.
  SocketDataConnection(FTPStream stream, std::chrono::milliseconds idleTimeout, StreamSecurer secure);

  FTPStatus receive(const ChunkConsumer& consumer) override;
  FTPStatus send(const ChunkProducer& producer) override;
  FTPStatus close() override;
  void interrupt() override;

  static constexpr size_t chunkSize = 256 * 1024;

 private:
  FTPStatus ensureSecure();
  FTPError socketFailure(const base::SocketError& error) const;
  void closeStream();

  std::mutex closing_;  // an interrupt never meets a descriptor being closed
  FTPStream stream_;
  std::chrono::milliseconds idleTimeout_;
  StreamSecurer secure_;
  bool secured_ = false;
};

inline constexpr std::string_view dataErrorPrefix = "data connection error: ";
inline constexpr std::string_view dataTimedOutText = "data connection timed out";

}  // namespace corvanthel::ftp_engine
