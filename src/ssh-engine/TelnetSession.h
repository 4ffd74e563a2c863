#pragma once
// A Telnet connection of a terminal tab: the user's bytes go to the server unchanged, the
// server's output reaches the tab with the Telnet commands taken out (every option
// refused). One thread reads the connection and writes to it.

#include <chrono>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "ssh-engine/DescriptorPump.h"
#include "ssh-engine/EventStream.h"
#include "ssh-engine/OutputHold.h"
#include "base/Result.h"
#include "base/TcpSocket.h"

namespace corvanthel::ssh_engine {

class TelnetSession {
 public:
  static constexpr std::chrono::seconds kConnectTimeout{10};
  // Refusals not yet taken by a server that has stopped reading; past this the
  // connection is given up rather than buffering without end.
  static constexpr std::size_t kReplyBacklogLimit = 1 << 20;

  TelnetSession(std::string host, int port);
  ~TelnetSession();
  TelnetSession(const TelnetSession&) = delete;
  TelnetSession& operator=(const TelnetSession&) = delete;

  // The server's output; ends when the connection does (closed by either side or failed).
  std::shared_ptr<EventStream<Bytes>> output() const { return output_; }

  // Opens the connection, once per session; a failure is the socket's own error
  // ("Connection refused", "timed out", a name that does not resolve).
  base::Status<base::SocketError> connect();
  // Sends bytes as given (a 255 is not doubled); nothing happens without a connection.
  void send(std::span<const std::uint8_t> bytes);
  // Closes the connection if there is one; the output stream then ends.
  void close();

 private:
  const std::string host_;
  const int port_;
  const std::shared_ptr<EventStream<Bytes>> output_;
  const std::shared_ptr<OutputHold> hold_ = OutputHold::create();
  std::mutex mutex_;
  std::unique_ptr<DescriptorPump> pump_;
  bool used_ = false;  // connect has succeeded once
};

}  // namespace corvanthel::ssh_engine
