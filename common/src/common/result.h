// The one result type of the project: a value or an error, never an exception across modules.
//
//   Result<IsoInfo, IsoError> r = read_iso(path);
//   if (!r) return r.error();
//   use(*r);
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace qv {

// Wraps an error so that a Result can be built from it unambiguously: `return Err(e);`.
template <class E>
struct Err {
  E error;
};
template <class E>
Err(E) -> Err<E>;

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  template <class F, class = std::enable_if_t<std::is_convertible_v<F, E>>>
  Result(Err<F> err) : state_(std::in_place_index<1>, std::move(err.error)) {}  // NOLINT
  // A bare error converts too, so `return r.error();` propagates.
  template <class F, class = std::enable_if_t<std::is_same_v<std::decay_t<F>, E> &&
                                              !std::is_same_v<std::decay_t<F>, T>>>
  Result(F&& err) : state_(std::in_place_index<1>, std::forward<F>(err)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

// Success without a value.
struct Ok {};

template <class E>
using Status = Result<Ok, E>;

}  // namespace qv
