#pragma once
// A hash map from text views to text views with open addressing: the planner's
// indexes over tens of thousands of rows, kept in one flat array so that a lookup
// touches one slot instead of a chain of nodes. Views must outlive the index.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanthel::vault_format {

class FlatIndex {
 public:
  explicit FlatIndex(std::size_t expected = 0) { reserve(expected); }

  void reserve(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    if (capacity > slots_.size()) rehash(capacity);
  }

  // The value under key, or nothing.
  const std::string_view* find(std::string_view key) const {
    if (size_ == 0) return nullptr;
    const std::uint64_t h = hashOf(key);
    for (std::size_t i = h & mask();; i = (i + 1) & mask()) {
      const Slot& s = slots_[i];
      if (s.hash == 0) return nullptr;
      if (s.hash == h && s.key == key) return &s.value;
    }
  }
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Adds key with value unless present; the stored value and whether it was added.
  std::pair<std::string_view*, bool> tryEmplace(std::string_view key, std::string_view value = {}) {
    if ((size_ + 1) * 2 > slots_.size()) rehash(slots_.size() * 2);
    const std::uint64_t h = hashOf(key);
    for (std::size_t i = h & mask();; i = (i + 1) & mask()) {
      Slot& s = slots_[i];
      if (s.hash == 0) {
        s = Slot{h, key, value};
        ++size_;
        return {&s.value, true};
      }
      if (s.hash == h && s.key == key) return {&s.value, false};
    }
  }

  void assign(std::string_view key, std::string_view value) { *tryEmplace(key, value).first = value; }

 private:
  struct Slot {
    std::uint64_t hash = 0;  // 0 marks an empty slot
    std::string_view key;
    std::string_view value;
  };

  static std::uint64_t hashOf(std::string_view key) { return std::hash<std::string_view>()(key) | 1; }
  std::size_t mask() const { return slots_.size() - 1; }

  void rehash(std::size_t capacity) {
    std::vector<Slot> old(capacity);
    old.swap(slots_);
    size_ = 0;
    for (const Slot& s : old) {
      if (s.hash != 0) tryEmplace(s.key, s.value);
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace corvanthel::vault_format
