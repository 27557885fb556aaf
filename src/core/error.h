#pragma once
// Failures travel as values: an outermost message and, where a step wraps an
// underlying failure, that failure as its cause. Only `message` reaches the
// page or an MCP client.
#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace velistra {

struct Error {
  std::string message;
  std::shared_ptr<const Error> cause;

  Error() = default;
  explicit Error(std::string msg) : message(std::move(msg)) {}
  Error(std::string msg, Error inner)
      : message(std::move(msg)), cause(std::make_shared<const Error>(std::move(inner))) {}
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string msg) { return std::unexpected(Error(std::move(msg))); }
inline std::unexpected<Error> fail(std::string msg, Error cause) {
  return std::unexpected(Error(std::move(msg), std::move(cause)));
}

// The system's text for an errno value followed by " (os error N)".
std::string os_error_text(int code);
inline Error os_error(int code) { return Error(os_error_text(code)); }

}  // namespace velistra
