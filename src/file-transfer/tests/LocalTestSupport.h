#pragma once
// Small helpers for the transfer tests: files on the local disk, chunks to write, the
// checksums files are compared by, and waiting for what another thread does.

#include <linux/capability.h>
#include <openssl/evp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "file-transfer/FileProvider.h"

namespace corvanthel::file_transfer::testing {

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

// The SHA-256 of the bytes, in lower-case hex.
inline std::string sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// Permission refusals do not happen to root (as under CI).
inline bool runningAsRoot() { return ::geteuid() == 0; }

// While it lives, the calling thread (and threads it starts) obeys file modes as an
// ordinary owner would: root passes every mode check through two capabilities, which
// this drops from the thread's effective set and gives back at the end. Without root it
// changes nothing.
class FileModesApply {
 public:
  FileModesApply() {
    if (::geteuid() != 0) return;
    header_ = {_LINUX_CAPABILITY_VERSION_3, 0};
    if (::syscall(SYS_capget, &header_, saved_) != 0)
      throw std::runtime_error("capget failed");
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
      reduced[cap / 32].effective &= ~(1u << (cap % 32));
    if (::syscall(SYS_capset, &header_, reduced) != 0)
      throw std::runtime_error("capset failed");
    dropped_ = true;
  }
  ~FileModesApply() {
    if (dropped_) ::syscall(SYS_capset, &header_, saved_);
  }
  FileModesApply(const FileModesApply&) = delete;
  FileModesApply& operator=(const FileModesApply&) = delete;

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool dropped_ = false;
};

// All of a provider's file, read through its streaming call.
inline std::string readAll(FileProvider& provider, const std::string& path,
                           std::uint64_t offset = 0) {
  std::string out;
  auto status = provider.read(
      path, offset,
      [&](Bytes chunk) {
        out.append(chunk.begin(), chunk.end());
        return true;
      },
      CancellationToken());
  if (!status) return "<failed: " + status.error().description() + ">";
  return out;
}

// A producer that hands out `bytes` in chunks of `chunkSize`.
inline ChunkProducer producerOf(const std::string& bytes, std::size_t chunkSize = 100000) {
  auto position = std::make_shared<std::size_t>(0);
  return [bytes, chunkSize, position]() {
    if (*position >= bytes.size()) return ProducedChunk::end();
    std::size_t n = std::min(chunkSize, bytes.size() - *position);
    Bytes chunk(bytes.begin() + static_cast<std::ptrdiff_t>(*position),
                bytes.begin() + static_cast<std::ptrdiff_t>(*position + n));
    *position += n;
    return ProducedChunk::data(std::move(chunk));
  };
}

// Whether `condition` holds within five seconds.
inline bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

}  // namespace corvanthel::file_transfer::testing
