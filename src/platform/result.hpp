// Result<T>: a value or an error text. Errors travel as values through the
// whole program; no exception crosses a module boundary.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace parvel {

// Wraps an error text so that `return Err("...")` converts to any Result<T>.
struct Err {
  std::string message;
  explicit Err(std::string m) : message(std::move(m)) {}
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Err e) : v_(std::in_place_index<1>, std::move(e.message)) {}
  template <typename U,
            typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                        !std::is_same_v<std::decay_t<U>, T> &&
                                        !std::is_same_v<std::decay_t<U>, Err> &&
                                        !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& u) : v_(std::in_place_index<0>, T(std::forward<U>(u))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(v_); }
  Err take_error() && { return Err(std::get<1>(std::move(v_))); }

  template <typename U>
  T value_or(U&& fallback) const& {
    return ok() ? value() : T(std::forward<U>(fallback));
  }

 private:
  std::variant<T, std::string> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Err e) : err_(std::move(e.message)), failed_(true) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return err_; }
  Err take_error() && { return Err(std::move(err_)); }

 private:
  std::string err_;
  bool failed_ = false;
};

using Status = Result<void>;

inline Status ok_status() { return Status(); }

}  // namespace parvel

// Propagates an error: PARVEL_TRY(auto x, some_result());
#define PARVEL_CONCAT_INNER(a, b) a##b
#define PARVEL_CONCAT(a, b) PARVEL_CONCAT_INNER(a, b)
#define PARVEL_TRY_IMPL(tmp, decl, expr) \
  auto tmp = (expr);                     \
  if (!tmp.ok()) return std::move(tmp).take_error(); \
  decl = std::move(tmp).value()
#define PARVEL_TRY(decl, expr) PARVEL_TRY_IMPL(PARVEL_CONCAT(_parvel_try_, __LINE__), decl, expr)
#define PARVEL_CHECK(expr)                                   \
  do {                                                       \
    auto _parvel_st = (expr);                                \
    if (!_parvel_st.ok()) return std::move(_parvel_st).take_error(); \
  } while (0)
