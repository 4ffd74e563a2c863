/*
 * Gives the tests short ways to reach a test peer: login settings are read through
 * testsupport::peerValue, a client is connected from them, and the client's block-wise transfers
 * are wrapped so that a test handles whole strings. The usual order is peerConfig, connectOrFail,
 * then fetch and put on the returned client. Connection problems are recorded as test failures
 * here, while transfer errors go back to the caller.
 */
#include "PeerSupport.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>

#include "tests/support/PeerInfo.h"

namespace ftptest {

corvanthel::ftp_engine::FTPClientConfig peerConfig(const std::string& peer, const std::string& portFile, bool anonymous,
                                corvanthel::ftp_engine::FTPSecurity security) {
  const int port = std::stoi(testsupport::peerValue(peer, portFile));
  if (anonymous) return {"127.0.0.1", port, "anonymous", "guest@example.com", security, {}};
  return {"127.0.0.1", port, testsupport::peerValue(peer, "user"), testsupport::peerValue(peer, "password"),
          security, {}};
}

std::unique_ptr<corvanthel::ftp_engine::FTPClient> connectOrFail(const corvanthel::ftp_engine::FTPClientConfig& config) {
  auto client = corvanthel::ftp_engine::FTPConnector::connect(config);
  if (!client) {
    ADD_FAILURE() << "connecting to " << config.host << ":" << config.port << " failed: " << client.error().message();
    // ADD_FAILURE does not leave the calling test, so callers must check for null before using the
    // client.
    return nullptr;
  }
  return std::move(*client);
}

corvanthel::ftp_engine::FTPResult<std::string> fetch(corvanthel::ftp_engine::FTPClient& client, const std::string& path, uint64_t offset) {
  std::string content;
  auto done = client.download(path, offset, [&](std::span<const uint8_t> chunk) {
    content.append(chunk.begin(), chunk.end());
    return true;
  });
  // On an error the bytes collected so far are dropped, and the caller gets the error alone.
  if (!done) return corvanthel::base::fail(done.error());
  return content;
}

corvanthel::ftp_engine::FTPStatus put(corvanthel::ftp_engine::FTPClient& client, const std::string& path, const std::string& content, uint64_t offset,
                   size_t block) {
  // `at` counts within `content` and is independent of `offset`, so sending starts at the first
  // byte whatever the offset. With 10000 bytes and blocks of 4096 the callback yields 4096, 4096
  // and 1808, then nullopt; `block` must be above 0 or `at` would never advance.
  size_t at = 0;
  return client.upload(path, offset, [&]() -> std::optional<std::vector<uint8_t>> {
    if (at >= content.size()) return std::nullopt;
    const size_t n = std::min(block, content.size() - at);
    std::vector<uint8_t> chunk(content.begin() + static_cast<long>(at), content.begin() + static_cast<long>(at + n));
    at += n;
    return chunk;
  });
}

std::vector<uint8_t> certificateDer(const std::string& pemPath) {
  std::vector<uint8_t> der;
  FILE* file = std::fopen(pemPath.c_str(), "r");
  if (!file) return der;
  X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  if (!certificate) return der;
  const int length = i2d_X509(certificate, nullptr);
  der.resize(static_cast<size_t>(length));
  // i2d_X509 moves the pointer it writes through, so it gets a copy and not the vector's own
  // pointer; the earlier call with null only measured the length.
  unsigned char* out = der.data();
  i2d_X509(certificate, &out);
  X509_free(certificate);
  return der;
}

}  // namespace ftptest
