#pragma once
// Failures travel as values: an outermost message and, where a step wraps an
// underlying failure, that failure as its cause. Only `message` reaches the
// page or an MCP client.
#include <expected>
#include <memory>
#include <string>
#include <system_error>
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

// A result is std::expected with Error; a dropped one does not compile (with
// warnings as errors), so no failure goes unseen.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using Base = std::expected<T, Error>;
  using Base::Base;
  Result() = default;
  // A plain std::expected of the same kind converts, as it did to the alias.
  Result(const Base& other) : Base(other) {}
  Result(Base&& other) : Base(std::move(other)) {}
};
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string msg) { return std::unexpected(Error(std::move(msg))); }
inline std::unexpected<Error> fail(std::string msg, Error cause) {
  return std::unexpected(Error(std::move(msg), std::move(cause)));
}

// The system's text for an errno value followed by " (os error N)".
std::string os_error_text(int code);
// The same for a std::filesystem failure (on Windows its code is often the
// system's, not an errno value).
std::string os_error_text(const std::error_code& ec);
// The same for the calling thread's last failed system call: errno, or on
// Windows GetLastError().
std::string last_os_error_text();
#ifdef _WIN32
// The system's text (FormatMessage) for a Windows error code.
std::string win32_error_text(unsigned long code);
#endif

}  // namespace velistra
