#ifndef PKG_PLATFORM_OUTCOME_H_
#define PKG_PLATFORM_OUTCOME_H_

#include <cerrno>

namespace platform {

/// What a system call gave: its value, or the errno of its failure (`error` 0 on success).
template <typename T>
struct Outcome {
  T value{};
  int error = 0;
};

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
  if (result < 0) return {T{}, errno};
  return {static_cast<T>(result), 0};
}

}  // namespace platform

#endif  // PKG_PLATFORM_OUTCOME_H_
