/*
 * Passes arguments, chunk callbacks and cancellation tokens on unchanged and returns the inner
 * provider's answer as it is. A subclass overrides the call it wants to step into and reaches the
 * real provider through inner_, often with a chunk callback wrapped around the one it was given.
 */
#pragma once
// A provider that hands every call to another one, for tests that step into one call
// (hold a read, cut a connection after some bytes) and leave the rest alone.

#include <memory>

#include "file-transfer/FileProvider.h"

namespace corvanthel::file_transfer::testing {

class ForwardingProvider : public FileProvider {
 public:
  // The inner provider must not be null, since calls go to it unchecked. Shared ownership keeps it
  // alive as long as the wrapper.
  explicit ForwardingProvider(std::shared_ptr<FileProvider> inner) : inner_(std::move(inner)) {}

  std::string label() const override { return inner_->label(); }
  std::string origin() const override { return inner_->origin(); }
  ProviderResult<std::string> homePath() override { return inner_->homePath(); }
  // FileProvider has a default for this and several other calls. They are forwarded too, because a
  // default would answer in place of the inner provider and could send a transfer down another
  // path.
  ProviderCapabilities capabilities() const override { return inner_->capabilities(); }
  ProviderResult<std::vector<FileEntry>> list(const std::string& f) override {
    return inner_->list(f);
  }
  ProviderStatus createDirectory(const std::string& p) override {
    return inner_->createDirectory(p);
  }
  ProviderStatus deleteEntry(const FileEntry& e) override { return inner_->deleteEntry(e); }
  ProviderStatus rename(const std::string& a, const std::string& b) override {
    return inner_->rename(a, b);
  }
  ProviderStatus setPermissions(const std::string& p, std::uint16_t m) override {
    return inner_->setPermissions(p, m);
  }
  ProviderResult<bool> exists(const std::string& p) override { return inner_->exists(p); }
  bool isSymbolicLink(const std::string& p) override { return inner_->isSymbolicLink(p); }
  ProviderResult<std::string> fileIdentity(const std::string& p) override {
    return inner_->fileIdentity(p);
  }
  ProviderStatus read(const std::string& p, std::uint64_t o, const ChunkConsumer& c,
                      const CancellationToken& t) override {
    return inner_->read(p, o, c, t);
  }
  ProviderStatus write(const std::string& p, std::uint64_t o, const ChunkProducer& n,
                       const CancellationToken& c) override {
    return inner_->write(p, o, n, c);
  }
  // This runs wholly inside the inner provider, so a subclass that overrides only write does not
  // see the chunks written here.
  ProviderStatus replaceContents(const std::string& p, const ChunkProducer& n,
                                 const CancellationToken& c) override {
    return inner_->replaceContents(p, n, c);
  }
  // This and writeProvesSize describe the inner provider's write; a subclass that changes how
  // write behaves may need to override them as well.
  bool continuesWritesAtOffset() const override { return inner_->continuesWritesAtOffset(); }
  bool writeProvesSize() const override { return inner_->writeProvesSize(); }
  std::unique_ptr<Lookahead> lookaheadRead(const std::string& p, std::uint64_t o) override {
    return inner_->lookaheadRead(p, o);
  }
  std::unique_ptr<Lookahead> lookaheadExists(const std::string& p) override {
    return inner_->lookaheadExists(p);
  }
  std::unique_ptr<Lookahead> lookaheadCreate(const std::string& p) override {
    return inner_->lookaheadCreate(p);
  }
  std::optional<std::uint64_t> fileSize(const std::string& p) override {
    return inner_->fileSize(p);
  }
  std::optional<std::uint64_t> freeSpace(const std::string& p) override {
    return inner_->freeSpace(p);
  }

 protected:
  std::shared_ptr<FileProvider> inner_;
};

}  // namespace corvanthel::file_transfer::testing
