#pragma once
// SecureBytes: the only container for secret key material. The bytes live in guarded
// memory (sodium_malloc: guard pages, locked, wiped when freed). Copies of a
// SecureBytes share one buffer by reference; the buffer is freed with the last one.
// The contents never change once construction has finished.

#include "vault-core/Bytes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace corvanthel::vault_core {

class SecureBytes {
 public:
  // count zero bytes. A count that cannot be allocated ends the program.
  explicit SecureBytes(std::int64_t count);
  // A guarded copy of bytes.
  explicit SecureBytes(ByteView bytes);
  SecureBytes(const SecureBytes&);
  SecureBytes(SecureBytes&&) noexcept;
  SecureBytes& operator=(const SecureBytes&);
  SecureBytes& operator=(SecureBytes&&) noexcept;
  ~SecureBytes();

  // count bytes written in place by fill, so a secret never passes through ordinary
  // memory; nothing (and the buffer wiped and freed) when fill answers false.
  static std::optional<SecureBytes> filledBy(std::int64_t count,
                                             const std::function<bool(std::span<std::uint8_t>)>& fill);

  std::int64_t count() const { return buffer_->count; }

  // Calls f once with a read-only view of the contents, valid only during the call.
  template <class F>
  decltype(auto) withUnsafeBytes(F&& f) const {
    return std::forward<F>(f)(view());
  }

  // An ordinary copy, for library calls that need one.
  Bytes bytes() const;

  // Constant-time comparison of the contents (lengths compared first).
  friend bool operator==(const SecureBytes& a, const SecureBytes& b);

 private:
  struct Buffer {
    void* ptr = nullptr;
    std::int64_t count = 0;
    explicit Buffer(std::int64_t n);
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
  };

  SecureBytes(std::shared_ptr<Buffer> buffer) : buffer_(std::move(buffer)) {}
  ByteView view() const {
    return {static_cast<const std::uint8_t*>(buffer_->ptr), std::size_t(buffer_->count)};
  }

  std::shared_ptr<const Buffer> buffer_;
};

}  // namespace corvanthel::vault_core
