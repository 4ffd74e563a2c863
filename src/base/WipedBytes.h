#pragma once
// Buffers for secrets that live only for one operation (a decrypted key section, a
// derived AES key, a key text handed to the SSH library): ordinary heap memory that is
// wiped before it is given back. Long-lived secrets (the master key) use SecureBytes.

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace corvanthel::base {

template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) {}

  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) {
    sodium_memzero(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const {
    return true;
  }
};

using WipedBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// Wipes a std::string's whole buffer when it goes, for texts that must be a std::string
// (library calls). Reserve the final size first, so that no earlier buffer is left behind.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::string& text) : text_(text) {}
  ~WipeOnExit() { sodium_memzero(text_.data(), text_.capacity()); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::string& text_;
};

}  // namespace corvanthel::base
