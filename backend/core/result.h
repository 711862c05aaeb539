#pragma once
// Business and SQL failures travel as values: a Result holds either the value or an Error. Its text
// is what people read and is built once; its kind is what callers branch on. No caller looks into a
// text to decide anything: a new decision needs a kind, never a match on words.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace lumaret {

enum class ErrorKind {
  // A value sent, read or received breaks its rules (an argument, a row the server sent, a file's
  // or an answer's content): the same value fails the same way again, so nothing retries it.
  invalid_input,
  // What a value names does not exist, or no longer does.
  not_found,
  // What is there already forbids the change (a key is taken, a row it points at is missing), or
  // the target changed meanwhile (another program saved the file).
  conflict,
  // The system refused: a file or a folder, the disk (full, read-only, not openable), the network.
  io,
  // Any other failed step, which no caller tells apart: a SQL statement, a poisoned lock, a task
  // that threw, a child process that broke.
  failed,
};

// The kind's name as it crosses to the page (the shell's answer, the test bridge): fixed, lowercase,
// the enumerator's own spelling, so the page's side can name the same kinds.
constexpr const char* error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::invalid_input: return "invalid_input";
    case ErrorKind::not_found: return "not_found";
    case ErrorKind::conflict: return "conflict";
    case ErrorKind::io: return "io";
    case ErrorKind::failed: return "failed";
  }
  return "failed";
}

struct Error {
  ErrorKind kind;
  std::string text;
};

inline Error make_error(ErrorKind kind, std::string text) { return Error{kind, std::move(text)}; }
// The same failure told with some context in front: the kind stays what the cause was.
inline Error prefixed(std::string_view context, const Error& cause) {
  return Error{cause.kind, std::string(context) + cause.text};
}

template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error err) : v_(std::in_place_index<1>, std::move(err)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const { return std::get<1>(v_); }
  const std::string& error_text() const { return std::get<1>(v_).text; }
  ErrorKind error_kind() const { return std::get<1>(v_).kind; }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error err) : err_(std::move(err)) {}

  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *err_; }
  const std::string& error_text() const { return err_->text; }
  ErrorKind error_kind() const { return err_->kind; }

 private:
  std::optional<Error> err_;
};

using Status = Result<void>;

inline Status ok_status() { return Status{}; }

}  // namespace lumaret

// Early return of an error from a function returning any Result.
#define LUMARET_TRY(expr)                                    \
  do {                                                       \
    auto&& lumaret_try_r_ = (expr);                          \
    if (!lumaret_try_r_.ok()) return lumaret_try_r_.error(); \
  } while (0)

#define LUMARET_CONCAT_INNER(a, b) a##b
#define LUMARET_CONCAT(a, b) LUMARET_CONCAT_INNER(a, b)
// Binds the value of a successful Result to `lhs`, or returns its error.
#define LUMARET_ASSIGN(lhs, expr) LUMARET_ASSIGN_IMPL(LUMARET_CONCAT(lumaret_r_, __LINE__), lhs, expr)
#define LUMARET_ASSIGN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                        \
  if (!tmp.ok()) return tmp.error();        \
  lhs = std::move(tmp).value()
