#pragma once
// The FTP client's entry point: a connected, logged-in client for a configuration.

#include <chrono>
#include <memory>

#include "ftp-engine/FTPClient.h"

namespace corvanthel::ftp_engine {

struct FTPTimeouts {
  std::chrono::milliseconds connect{10'000};  // each TCP connection attempt
  std::chrono::milliseconds reply{30'000};    // each reply, each TLS handshake
  std::chrono::milliseconds data{60'000};     // each wait for the peer during a transfer
};

namespace FTPConnector {

// Opens the control connection (inside TLS from the first byte for implicit
// security), then greets, upgrades to TLS for explicit security, logs in and sets the
// binary type. Data connections go to the configuration's host, inside TLS when the
// control connection is, resuming its TLS session. On failure nothing stays open.
FTPResult<std::unique_ptr<FTPClient>> connect(const FTPClientConfig& config, const FTPTimeouts& timeouts = {});
// Makes clients connected as connect() makes them, with the same configuration (and so
// the same certificate trust), for as long as it lives.
FTPClientFactory factory(FTPClientConfig config, FTPTimeouts timeouts = {});

}  // namespace FTPConnector
}  // namespace corvanthel::ftp_engine
