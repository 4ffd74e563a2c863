/*
 * Allocates, fills and compares the shared sodium memory behind a SecureBytes. Building one from a
 * count, from bytes or through filledBy starts with a zeroed Buffer, and any writing ends before
 * that buffer becomes the const buffer_ that copies share.
 */
#include "vault-core/SecureBytes.h"

#include "vault-core/Fatal.h"
#include "base/Sodium.h"

#include <sodium.h>

#include <cstring>
#include <string>

namespace corvanthel::vault_core {

SecureBytes::Buffer::Buffer(std::int64_t n) : count(n) {
  base::ensureSodium();
  // A negative n skips the allocation and leaves ptr null, so it ends in fatalError with the
  // signed number in the message instead of turning into a huge size_t.
  if (n >= 0) {
    ptr = sodium_malloc(std::size_t(n));
  }
  if (ptr == nullptr) {
    fatalError("sodium_malloc(" + std::to_string(n) + ") failed");
  }
  sodium_memzero(ptr, std::size_t(n));
}

// sodium_free wipes the bytes before it releases the pages.
SecureBytes::Buffer::~Buffer() { sodium_free(ptr); }

SecureBytes::SecureBytes(std::int64_t count) : buffer_(std::make_shared<Buffer>(count)) {}

SecureBytes::SecureBytes(ByteView bytes) {
  auto buffer = std::make_shared<Buffer>(std::int64_t(bytes.size()));
  // An empty view may carry a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!bytes.empty()) {
    std::memcpy(buffer->ptr, bytes.data(), bytes.size());
  }
  buffer_ = std::move(buffer);
}

// Copies share the buffer; out of line so that every release goes through one place.
SecureBytes::SecureBytes(const SecureBytes&) = default;
SecureBytes::SecureBytes(SecureBytes&&) noexcept = default;
SecureBytes& SecureBytes::operator=(const SecureBytes&) = default;
SecureBytes& SecureBytes::operator=(SecureBytes&&) noexcept = default;
SecureBytes::~SecureBytes() = default;

std::optional<SecureBytes> SecureBytes::filledBy(
    std::int64_t count, const std::function<bool(std::span<std::uint8_t>)>& fill) {
  auto buffer = std::make_shared<Buffer>(count);
  // On false the local pointer is the only owner, so returning destroys the Buffer and wipes
  // whatever fill had already written.
  if (!fill({static_cast<std::uint8_t*>(buffer->ptr), std::size_t(count)})) {
    return std::nullopt;
  }
  return SecureBytes(std::move(buffer));
}

Bytes SecureBytes::bytes() const {
  const auto v = view();
  return Bytes(v.begin(), v.end());
}

bool operator==(const SecureBytes& a, const SecureBytes& b) {
  if (a.count() != b.count()) {
    return false;
  }
  return a.count() == 0 ||
         sodium_memcmp(a.buffer_->ptr, b.buffer_->ptr, std::size_t(a.count())) == 0;
}

}  // namespace corvanthel::vault_core
