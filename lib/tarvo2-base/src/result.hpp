#pragma once

// Result<T, E>: the value of an operation that can fail in an expected way.
// Shaped like std::expected (which g++ 12 lacks): construct a success from a
// T, a failure from Err(e).

#include <type_traits>
#include <utility>
#include <variant>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::base {

template <typename E>
struct ErrValue {
  E error;
};

// Marks a failure: `return Err(ArchiveError::kTruncated);`
template <typename E>
ErrValue<std::decay_t<E>> Err(E&& e) {
  return ErrValue<std::decay_t<E>>{std::forward<E>(e)};
}

template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  template <typename U = T,
            typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                        !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& value) : storage_(std::in_place_index<0>, std::forward<U>(value)) {}  // NOLINT
  template <typename G>
  Result(ErrValue<G> err) : storage_(std::in_place_index<1>, std::move(err.error)) {}  // NOLINT

  bool has_value() const { return storage_.index() == 0; }
  bool ok() const { return has_value(); }
  explicit operator bool() const { return has_value(); }

  T& value() & {
    check_value();
    return std::get<0>(storage_);
  }
  const T& value() const& {
    check_value();
    return std::get<0>(storage_);
  }
  T&& value() && {
    check_value();
    return std::get<0>(std::move(storage_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & {
    check_error();
    return std::get<1>(storage_);
  }
  const E& error() const& {
    check_error();
    return std::get<1>(storage_);
  }
  E&& error() && {
    check_error();
    return std::get<1>(std::move(storage_));
  }

  template <typename U>
  T value_or(U&& fallback) const& {
    return has_value() ? std::get<0>(storage_) : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  void check_value() const {
    if (!has_value()) panic("Result::value() called on a failure");
  }
  void check_error() const {
    if (has_value()) panic("Result::error() called on a success");
  }
  std::variant<T, E> storage_;
};

// Result of an operation that yields nothing on success.
template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <typename G>
  Result(ErrValue<G> err) : error_(std::move(err.error)), failed_(true) {}  // NOLINT

  bool has_value() const { return !failed_; }
  bool ok() const { return !failed_; }
  explicit operator bool() const { return !failed_; }
  void value() const {
    if (failed_) panic("Result::value() called on a failure");
  }
  const E& error() const& {
    if (!failed_) panic("Result::error() called on a success");
    return error_;
  }
  E&& error() && {
    if (!failed_) panic("Result::error() called on a success");
    return std::move(error_);
  }

 private:
  E error_{};
  bool failed_ = false;
};

// A success of Result<void, E>.
struct Ok {
  template <typename E>
  operator Result<void, E>() const {  // NOLINT
    return Result<void, E>();
  }
};

}  // namespace tarvo2::base

// Propagates a failure to the caller: TARVO2_TRY(reader.read_u32_be()) is the
// value on success; on failure the enclosing function returns Err(error),
// converted to its own error type.
//
// It is a GNU statement expression (g++ and clang both accept it) on purpose:
// standard C++ has no expression that can both yield a value and return from
// the enclosing function. The standard alternatives cost more than the
// extension: a statement form (TARVO2_TRY_ASSIGN(var, expr)) would rewrite
// every call site and lose use inside larger expressions, exceptions are not
// used for ordinary failures here, and coroutines would put a heap frame on
// every parsing function. Should a compiler without the extension be needed,
// the statement form is the path.
#define TARVO2_TRY(expr)                                            \
  __extension__({                                                   \
    auto&& tarvo2_try_result_ = (expr);                             \
    if (!tarvo2_try_result_.has_value())                            \
      return ::tarvo2::base::Err(std::move(tarvo2_try_result_).error()); \
    std::move(tarvo2_try_result_).value();                          \
  })
