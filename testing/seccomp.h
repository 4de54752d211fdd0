#ifndef TESTING_SECCOMP_H_
#define TESTING_SECCOMP_H_

#include <cstdint>
#include <optional>
#include <string>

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

/// Why this kernel (or the container around the tests) refuses the filters of FailSystemCall, or
/// nothing when it takes them. Tried once per process, in a child, at the first call.
const std::optional<std::string>& SeccompFilterRefusal();

/// The same, tried anew in a child each call.
std::optional<std::string> ProbeSeccompFilters();

}  // namespace testing_support

/// Ends the test as skipped, with the reason, where the kernel refuses seccomp filters.
#define SKIP_WITHOUT_SECCOMP_FILTERS()                                         \
  if (const auto& seccomp_refusal = ::testing_support::SeccompFilterRefusal()) \
  GTEST_SKIP() << "the kernel refuses seccomp filters: " << *seccomp_refusal

#endif  // TESTING_SECCOMP_H_
