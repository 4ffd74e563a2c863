#pragma once
// How a session turns the host name of a forwarding's target into addresses without
// holding up its loop: the look-up runs elsewhere and its answer comes back later.

#include <functional>
#include <memory>
#include <string>

#include "base/Result.h"
#include "base/TcpSocket.h"

namespace corvanthel::ssh_engine {

class NameResolver {
 public:
  using Answer = base::Result<base::Addresses, base::SocketError>;
  using Done = std::function<void(Answer)>;
  virtual ~NameResolver() = default;
  // Starts looking up host:port; `done` is called once, on another thread, never from
  // inside this call.
  virtual void resolve(const std::string& host, int port, Done done) = 0;
};

// The system's look-up (getaddrinfo), each on a thread of its own, so that a slow name
// holds up nothing but its own connection.
std::shared_ptr<NameResolver> systemResolver();

}  // namespace corvanthel::ssh_engine
