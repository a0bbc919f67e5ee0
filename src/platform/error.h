// Errors as values: every fallible operation returns Result<T> (or Status), never throws
// across a module edge. Context is added on the way up with wrap().
#pragma once

#include <cerrno>
#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace korvane {

struct Error {
  std::string message;
  std::shared_ptr<const Error> cause;  // the wrapped error, if any
  int sys_errno = 0;                   // errno of a failed system call, 0 otherwise

  Error() = default;
  explicit Error(std::string msg, int err = 0) : message(std::move(msg)), sys_errno(err) {}

  // True when this error, or one it wraps, is a system "no such file or directory".
  bool isNotFound() const {
    for (const Error* e = this; e != nullptr; e = e->cause.get())
      if (e->sys_errno == ENOENT) return true;
    return false;
  }
};

template <class T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message, int sys_errno = 0) {
  return std::unexpected(Error(std::move(message), sys_errno));
}

// "prefix: <err.message>", keeping err as the cause.
inline Error wrap(std::string_view prefix, Error err) {
  Error out(std::string(prefix) + ": " + err.message);
  out.cause = std::make_shared<const Error>(std::move(err));
  return out;
}

inline std::unexpected<Error> failWrap(std::string_view prefix, Error err) {
  return std::unexpected(wrap(prefix, std::move(err)));
}

}  // namespace korvane
