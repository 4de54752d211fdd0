#ifndef PKG_ENCRYPTION_ERROR_H_
#define PKG_ENCRYPTION_ERROR_H_

#include <optional>
#include <string>
#include <utility>

namespace encryption {

/// A failure, carrying exactly the text that will be shown to the user.
struct Error {
  std::string text;
};

/// The result of an operation that can fail: `value` is meaningful only when `error` is empty.
template <typename T>
struct Result {
  T value{};
  std::optional<Error> error;
};

/// Shorthand for a failed result of any type.
template <typename T>
Result<T> Failure(Error error) {
  Result<T> result;
  result.error = std::move(error);
  return result;
}

}  // namespace encryption

#endif  // PKG_ENCRYPTION_ERROR_H_
