#pragma once
// A TCP connection to a host and port, with a deadline and a way to give up early.

#include <chrono>
#include <string>

#include "base/Result.h"
#include "SSHEngine/UniqueFd.h"

namespace sshengine {

struct TcpConnectError {
  std::string text;  // the system's description of what failed
};

// Connects with keep-alive (idle 60 s, interval 15 s, 4 probes). Gives up when `cancelFd`
// becomes readable or the time runs out.
base::Result<UniqueFd, TcpConnectError> tcpConnect(const std::string& host, int port,
                                                   std::chrono::milliseconds limit, int cancelFd);

}  // namespace sshengine
