#include "corvanthel/forwarding/ListenAddress.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace corvanthel::forwarding {

std::string listenAddress(const std::string& stored) {
  return stored.empty() ? std::string("127.0.0.1") : stored;
}

bool listensBeyondLoopback(const std::string& address) {
  std::string lower = address;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "localhost" || lower == "::1" || lower == "[::1]") return false;
  in_addr v4{};
  if (::inet_pton(AF_INET, lower.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) != 127;
  // Whatever does not parse as IPv4, such as a host name or "*", counts as exposed.
  return true;
}

std::optional<std::string> networkExposureText(vault_core::ForwardingType type,
                                               const std::string& storedAddress) {
  const std::string address = listenAddress(storedAddress);
  if (!listensBeyondLoopback(address)) return std::nullopt;
  const bool everywhere = address == "0.0.0.0" || address == "::" || address == "*";
  const std::string where = everywhere ? std::string("every network interface")
                                       : "\u201C" + address + "\u201D";
  if (type == vault_core::ForwardingType::remote)
    return "The server listens on " + where + ": other machines on its network can connect.";
  return "Listens on " + where + ": other machines on the network can connect.";
}

}  // namespace corvanthel::forwarding
