#ifndef PKG_PLATFORM_OUTCOME_H_
#define PKG_PLATFORM_OUTCOME_H_

#include <cerrno>
#include <type_traits>

namespace platform {

/// What `value` holds when a call failed: -1 for a signed integer, so that a failed open never
/// looks like a descriptor (0 is standard input); a value-initialised T otherwise: no bytes for
/// a count, a zeroed record for a status.
template <typename T>
constexpr T FailedValue() {
  if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return T{-1};
  } else {
    return T{};
  }
}

/// What a system call gave: its value and `error` 0, or FailedValue<T>() and the errno of its
/// failure.
template <typename T>
struct Outcome {
  T value{};
  int error = 0;
};

/// The outcome of a call that failed with `error`.
template <typename T>
Outcome<T> Failed(int error) {
  return {FailedValue<T>(), error};
}

/// Makes the system call in `call` again for as long as a signal interrupts it (a negative
/// result with errno EINTR); returns its last result, errno intact.
template <typename Call>
auto RepeatInterrupted(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

/// The outcome of a call that gives a non-negative value or -1 with errno, repeated while
/// interrupted.
template <typename T, typename Call>
Outcome<T> RepeatedOutcome(Call call) {
  const auto result = RepeatInterrupted(call);
  if (result < 0) return Failed<T>(errno);
  return {static_cast<T>(result), 0};
}

}  // namespace platform

#endif  // PKG_PLATFORM_OUTCOME_H_
