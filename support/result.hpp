// Result<T, E>: the one result type of the tree, a std::expected that must not be dropped,
// and TRY, the one way to pass its error up.
//
// Every module names its own error and aliases the template once:
//   template <class T> using Result = support::Result<T, StoreError>;   // store/error.hpp
// A function that fails answers std::unexpected(error); one that calls another passes the
// callee's error on with TRY, which gives the value (nothing for Result<void, E>) or
// returns the error from the enclosing function, made into that function's error type
// (each error type can be made from the errors it wraps: StoreError from sqlite::Error,
// json::Error and KernelError; the command layer's Error from all of them and from a
// bare sentence):
//   Result<Candidate> Candidates::get(std::string_view id) {
//     auto stmt = TRY(query::bound(conn_, "SELECT ... WHERE id = ?1", id));
//     TRY(check(stmt));
//     return read(stmt);
//   }
// TRY evaluates its argument once and moves the value out of it. It needs GCC's statement
// expressions (GCC and Clang have them) and may stand wherever an expression does inside
// a function that returns a Result; a lambda that uses it names its return type.
#pragma once

#include <expected>
#include <type_traits>
#include <utility>

namespace parimonde::support {

template <class T, class E>
class [[nodiscard]] Result : public std::expected<T, E> {
  using Base = std::expected<T, E>;

 public:
  using Base::Base;
  Result() = default;
  Result(const Base& b) : Base(b) {}        // NOLINT: implicit on purpose
  Result(Base&& b) : Base(std::move(b)) {}  // NOLINT

  // Results compare as the expected they are (value with value, error with error).
  friend bool operator==(const Result& a, const Result& b) {
    return static_cast<const Base&>(a) == static_cast<const Base&>(b);
  }
};

namespace detail {

// The value of a result known to hold one, moved out; nothing for a void result.
template <class R>
auto take_value(R&& r) -> typename std::remove_cvref_t<R>::value_type {
  if constexpr (!std::is_void_v<typename std::remove_cvref_t<R>::value_type>) return std::move(*r);
}

// An error on its way up: becomes the enclosing function's result, its error made from
// this one (F(E), so an error type may take another explicitly, as the command layer's
// Error takes a bare sentence).
template <class E>
struct Failure {
  E error;
  template <class T, class F>
  operator Result<T, F>() && {  // NOLINT: implicit on purpose
    return Result<T, F>(std::unexpect, F(std::move(error)));
  }
};

template <class E>
Failure<std::remove_cvref_t<E>> failure(E&& e) {
  return {std::forward<E>(e)};
}

}  // namespace detail

}  // namespace parimonde::support

// The value of a Result, or a return of its error from the enclosing function.
#define TRY(...)                                                                              \
  ({                                                                                          \
    auto&& parimonde_try_result_ = (__VA_ARGS__);                                             \
    if (!parimonde_try_result_)                                                               \
      return ::parimonde::support::detail::failure(std::move(parimonde_try_result_).error()); \
    ::parimonde::support::detail::take_value(std::move(parimonde_try_result_));               \
  })
