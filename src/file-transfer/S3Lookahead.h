#pragma once
// What the S3 provider does ahead for the transfer queue: an object's GET sent with its
// first bytes held (up to kHeldBytes; the reply then waits), a HEAD sent. Each request
// runs on a thread of its own over a transfer handle of its own, beside whatever the
// provider runs meanwhile. It sits in a table until the provider's own read() or exists()
// of the same path takes it up, or its Lookahead object is dropped: the GET is then
// stopped and what it held is freed. Nothing is ever written to the store ahead.
//
// A read taken up streams the rest of the same reply, so it delivers one version of the
// object whole, as it stood when the GET was answered.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "file-transfer/FileProvider.h"
#include "s3-engine/S3ClientProtocol.h"

namespace corvanthel::file_transfer {

class S3Lookaheads {
 public:
  // The bytes one read ahead holds at most (and one more chunk of the reply) before
  // its reply waits for the read that takes it up.
  static constexpr std::size_t kHeldBytes = 1u << 20;

  explicit S3Lookaheads(std::shared_ptr<s3_engine::S3ClientProtocol> client);
  ~S3Lookaheads();
  S3Lookaheads(const S3Lookaheads&) = delete;
  S3Lookaheads& operator=(const S3Lookaheads&) = delete;

  // Sends a GET of `path` from `offset` now; nothing when no thread could be started.
  std::unique_ptr<Lookahead> startRead(const std::string& path, std::uint64_t offset);
  // Sends a HEAD of `path` now; nothing when no thread could be started.
  std::unique_ptr<Lookahead> startExists(const std::string& path);

  // Hands `onChunk` the object read ahead of `path` from `offset` and answers as the
  // client's download() of it would; nothing when no such read was started, or it failed
  // before its first byte (the caller then downloads the object itself and reports what
  // the store says now).
  std::optional<base::Status<s3_engine::S3Error>> takeRead(const std::string& path,
                                                          std::uint64_t offset,
                                                          const s3_engine::ChunkConsumer& onChunk);
  // Whether `path` exists, as asked ahead; nothing when it was not asked, or the
  // question failed (the caller then asks itself).
  std::optional<bool> takeExists(const std::string& path);

  // The provider is about to change `path` (or, for a folder, what lies below it): the
  // work ahead for it is stopped and no longer taken up.
  void forget(const std::string& path);

  // Requests ahead whose threads have not ended yet, for tests that look for leaks.
  std::size_t running() const;

  struct Entry;
  struct Table;

 private:
  std::unique_ptr<Lookahead> start(const std::shared_ptr<Entry>& entry);

  std::shared_ptr<Table> table_;
};

}  // namespace corvanthel::file_transfer
