/*
 * A row is read in two steps: the row number picks an element of the order vector, and that
 * element is an index into the listing. Both vectors are const and held by shared pointers, so
 * copying the object copies two pointers and no entries. Iterators store a row number and read
 * through operator[], so they follow the same two steps.
 */
#pragma once
// The rows a pane shows: its listing in visible order, held as a snapshot that shares
// the listing instead of copying 100,000 entries. A copy of it stays as it was when
// the pane moves on; it reads like a vector of entries and turns into one on demand.

#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "file-transfer/FileEntry.h"

namespace corvanthel::file_pane {

class VisibleEntries {
 public:
  using Entries = std::vector<filetransfer::FileEntry>;
  using Order = std::vector<std::uint32_t>;

  // Points at the VisibleEntries object, not at the shared vectors, so it must not outlive that
  // object. Comparisons look at the row number alone and mean something only between iterators of
  // one object.
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = filetransfer::FileEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = const filetransfer::FileEntry*;
    using reference = const filetransfer::FileEntry&;

    const_iterator() = default;
    const_iterator(const VisibleEntries* rows, std::size_t at) : rows_(rows), at_(at) {}
    reference operator*() const { return (*rows_)[at_]; }
    pointer operator->() const { return &(*rows_)[at_]; }
    reference operator[](difference_type n) const { return (*rows_)[at_ + n]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) {
      auto old = *this;
      ++at_;
      return old;
    }
    const_iterator& operator--() {
      --at_;
      return *this;
    }
    const_iterator operator--(int) {
      auto old = *this;
      --at_;
      return old;
    }
    const_iterator& operator+=(difference_type n) {
      at_ += n;
      return *this;
    }
    const_iterator& operator-=(difference_type n) {
      at_ -= n;
      return *this;
    }
    friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
    friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
    friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
    // Both sides are cast before subtracting, so row 2 minus row 5 gives -3 and not a huge
    // unsigned number.
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.at_ == b.at_;
    }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
      return a.at_ <=> b.at_;
    }

   private:
    const VisibleEntries* rows_ = nullptr;
    std::size_t at_ = 0;
  };

  // Both pointers get an empty vector because size() and operator[] dereference them without a
  // null check.
  VisibleEntries() : listing_(std::make_shared<const Entries>()), order_(emptyOrder()) {}
  // Neither pointer may be null, and every index in the order must be below the listing's size.
  // The order may be shorter than the listing, which leaves entries out.
  VisibleEntries(std::shared_ptr<const Entries> listing, std::shared_ptr<const Order> order)
      : listing_(std::move(listing)), order_(std::move(order)) {}

  std::size_t size() const { return order_->size(); }
  bool empty() const { return order_->empty(); }
  // With the order {2, 0}, row 0 is listing entry 2 and row 1 is entry 0. The index is not
  // range-checked.
  const filetransfer::FileEntry& operator[](std::size_t i) const {
    return (*listing_)[(*order_)[i]];
  }
  const filetransfer::FileEntry& front() const { return (*this)[0]; }
  // Needs at least one row: on an empty object size() - 1 wraps around.
  const filetransfer::FileEntry& back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  Entries toVector() const { return Entries(begin(), end()); }
  // Implicit, so passing the rows where a vector is expected copies every visible entry.
  operator Entries() const { return toVector(); }

  // The same rows in the same order.
  friend bool operator==(const VisibleEntries& a, const VisibleEntries& b) {
    // Sharing both vectors settles it without reading an entry; otherwise the rows are compared
    // one by one, so equal rows from different listings still match.
    if (a.listing_ == b.listing_ && a.order_ == b.order_) return true;
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const VisibleEntries& a, const Entries& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  static std::shared_ptr<const Order> emptyOrder() { return std::make_shared<const Order>(); }

  std::shared_ptr<const Entries> listing_;
  std::shared_ptr<const Order> order_;
};

}  // namespace corvanthel::file_pane
