#pragma once
// A value or a typed error: what an operation returns when its failure has a reason.

#include <cassert>
#include <utility>
#include <variant>

namespace corvanthel::base {

template <class E>
struct Failure {
  E error;
};

// fail(e): the error half of a Result, convertible to any Result<T, E>.
template <class E>
Failure<E> fail(E error) {
  return Failure<E>{std::move(error)};
}

template <class T, class E>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure<E> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(state_); }
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const { assert(!ok()); return std::get<1>(state_); }
  // The value, or `fallback` when this holds an error.
  T value_or(T fallback) && { return ok() ? std::get<0>(std::move(state_)) : std::move(fallback); }

 private:
  std::variant<T, E> state_;
};

// The result of an operation that yields nothing but can fail.
struct Done {};

template <class E>
using Status = Result<Done, E>;

}  // namespace corvanthel::base
