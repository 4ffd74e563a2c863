#pragma once
// Connecting the FTP client to the test servers (tests/peers/vsftpd.sh, pureftpd.sh).

#include <string>
#include <vector>

#include "FTPEngine/FTPConnector.h"

namespace ftptest {

// A login for the peer's test account ("user"/"password" files) or anonymous.
ftp::FTPClientConfig peerConfig(const std::string& peer, const std::string& portFile, bool anonymous,
                                ftp::FTPSecurity security = ftp::FTPSecurity::none);

// Connects, failing the test with the error's message when that does not work.
std::unique_ptr<ftp::FTPClient> connectOrFail(const ftp::FTPClientConfig& config);

// Downloads a whole file into memory (from `offset`).
ftp::FTPResult<std::string> fetch(ftp::FTPClient& client, const std::string& path, uint64_t offset = 0);
// Uploads `content` in blocks of `block` bytes (to `offset`).
ftp::FTPStatus put(ftp::FTPClient& client, const std::string& path, const std::string& content,
                   uint64_t offset = 0, size_t block = 4096);

// The DER bytes of a PEM certificate file.
std::vector<uint8_t> certificateDer(const std::string& pemPath);

}  // namespace ftptest
