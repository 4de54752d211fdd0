#ifndef TESTING_SECCOMP_H_
#define TESTING_SECCOMP_H_

#include <cstdint>
#include <optional>

namespace testing_support {

/// One argument of a system call that must hold `value` (its low 32 bits) for a filter to apply.
struct ArgumentIs {
  unsigned int index;
  std::uint32_t value;
};

/// From now on, in this process and the programs it runs, the system call `number` fails with
/// `error` without running — only when `argument` holds, if given. Meant for forked children;
/// returns false when the filter could not be installed.
bool FailSystemCall(long number, int error, std::optional<ArgumentIs> argument = std::nullopt);

}  // namespace testing_support

#endif  // TESTING_SECCOMP_H_
