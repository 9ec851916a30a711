// The one result type of the project: a value or an error, never an exception across modules.
//
//   Result<IsoInfo, IsoError> read_iso(const fs::path& path);
//   IsoInfo info = TRY(read_iso(path));                  // an error goes on to our caller
//   IsoInfo info = TRY_MAP(read_iso(path), image_error);  // ... as image_error(it) makes it
//
// Passing an error on is always one of those two forms, so that code which does anything else
// with an error (shows it, swallows it on purpose) stands out.
//
// An error is always written out with its wrapper `Err`, so it can never turn into a value:
// anything that converts to the error's type is refused where a value is expected, unless it
// is the value's own type (a text literal is no flag, a text no path). Such a value takes its
// wrapper, as does every value where its type is the error's own
// (`Result<std::string, std::string>`): `return Value{text};`.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace qv {

// Marks an error: `return Err{e};`.
template <class E>
struct Err {
  E error;
};
template <class E>
Err(E) -> Err<E>;

// Marks a value where a bare one would be refused (one of the error's type): `return Value{v};`.
template <class T>
struct Value {
  T value;
};
template <class T>
Value(T) -> Value<T>;

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value)  // NOLINT: implicit
      requires(!std::is_same_v<T, E>)
      : state_(std::in_place_index<0>, std::move(value)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U, T>>>
  Result(Value<U> value) : state_(std::in_place_index<0>, std::move(value.value)) {}  // NOLINT
  template <class F, class = std::enable_if_t<std::is_convertible_v<F, E>>>
  Result(Err<F> err) : state_(std::in_place_index<1>, std::move(err.error)) {}  // NOLINT
  // A bare error is neither a value nor an error: `return r.error();` does not compile. Nor
  // does anything else that converts to the error's type and is not the value's own type, even
  // where it converts to the value's type too: `return "could not open";` would otherwise be
  // success holding true in a Result<bool, std::string>, and `return {"could not open"};` a
  // path of that name in a Result<std::filesystem::path, std::string>.
  template <class F,
            std::enable_if_t<
                std::is_convertible_v<F, E> && !std::is_same_v<std::remove_cvref_t<F>, T>, int> = 0>
  Result(F&&) = delete;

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

// `TRY(expression)`: the value of a Result, or, where it holds an error, a return of that error
// from the enclosing function (`return Err{error}`). A Status gives `Ok`, so `TRY(save(x));`
// stands as a statement. A Result named by the expression is left as it is (its value copied);
// a temporary one gives up its value (moved). Built on the statement expressions of GCC and Clang:
// no standard form can return from the middle of an expression. Not inside a braced initializer
// or a call after arguments that own memory: a return from there skips their destructors (a
// leak the fuzzers found); read each value into a variable of its own first.
#define TRY(...)                                                                        \
  __extension__({                                                                       \
    auto&& qv_try_result_ = (__VA_ARGS__);                                              \
    if (!qv_try_result_)                                                                \
      return ::qv::Err{std::forward<decltype(qv_try_result_)>(qv_try_result_).error()}; \
    std::forward<decltype(qv_try_result_)>(qv_try_result_).value();                     \
  })

// `TRY_MAP(expression, to_error)`: as TRY, where the enclosing function's error is another type:
// the error returned is `to_error(error)`. `to_error` is any callable (a function, a lambda).
#define TRY_MAP(expression, to_error)                                                  \
  __extension__({                                                                      \
    auto&& qv_try_result_ = (expression);                                              \
    if (!qv_try_result_)                                                               \
      return ::qv::Err{                                                                \
          (to_error)(std::forward<decltype(qv_try_result_)>(qv_try_result_).error())}; \
    std::forward<decltype(qv_try_result_)>(qv_try_result_).value();                    \
  })
