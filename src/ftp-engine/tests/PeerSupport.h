#pragma once
// Connecting the FTP client to the test servers (tests/peers/vsftpd.sh, pureftpd.sh).

#include <string>
#include <vector>

#include "ftp-engine/FTPConnector.h"

namespace ftptest {

// A login for the peer's test account ("user"/"password" files) or anonymous.
corvanthel::ftp_engine::FTPClientConfig peerConfig(const std::string& peer, const std::string& portFile, bool anonymous,
                                corvanthel::ftp_engine::FTPSecurity security = corvanthel::ftp_engine::FTPSecurity::none);

// Connects, failing the test with the error's message when that does not work.
std::unique_ptr<corvanthel::ftp_engine::FTPClient> connectOrFail(const corvanthel::ftp_engine::FTPClientConfig& config);

// Downloads a whole file into memory (from `offset`).
corvanthel::ftp_engine::FTPResult<std::string> fetch(corvanthel::ftp_engine::FTPClient& client, const std::string& path, uint64_t offset = 0);
// Uploads `content` in blocks of `block` bytes (to `offset`).
corvanthel::ftp_engine::FTPStatus put(corvanthel::ftp_engine::FTPClient& client, const std::string& path, const std::string& content,
                   uint64_t offset = 0, size_t block = 4096);

// The DER bytes of a PEM certificate file.
std::vector<uint8_t> certificateDer(const std::string& pemPath);

}  // namespace ftptest
