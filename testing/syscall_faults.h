#ifndef TESTING_SYSCALL_FAULTS_H_
#define TESTING_SYSCALL_FAULTS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "testing/seccomp.h"

namespace testing_support {

/// One rule for the system calls of the thread that calls InjectFaults: which calls it counts,
/// which of them it hits, and what a hit call gets instead of running as usual.
struct Fault {
  /// What a hit call gets.
  enum class Kind {
    /// Fails with `error` without running.
    kFail,
    /// Returns `value` without running (-4095..-1 read as errors, as from the kernel).
    kReturn,
    /// Write only: its first `value` bytes (at most all it has) really go out, and it returns
    /// how many did, or fails as that write did (EPIPE then raises no SIGPIPE).
    kPartialWrite,
  };
  /// The call's number: SYS_write, SYS_openat, ...
  long system_call = -1;
  /// When given, only the calls where this holds (low 32 bits) match.
  std::optional<ArgumentIs> argument = std::nullopt;
  /// The matching call to hit, 1 for the first; 0 hits every one.
  int nth = 1;
  Kind kind = Kind::kFail;
  /// kFail: the errno, 1 to 4095.
  int error = 0;
  /// kReturn: the result; kPartialWrite: how many bytes to write, 0 or more.
  long value = 0;
};

/// From now on the calling thread's system calls are answered by `faults`: every fault counts the
/// calls that match it, a call that is the nth of some fault gets what the first such fault in the
/// list says, and every other call runs for real. Once per process, meant for a forked child
/// (RunFunction) that then calls the code under test itself. Covered calls of other threads, and
/// of children forked later, run for real while this process lives; after it, a child's covered
/// calls fail with ENOSYS if the child has run exec, and wait forever if not. Returns false, with
/// nothing hit, when a fault is malformed, faults were already injected, or the kernel refuses;
/// no-new-privileges may be set even then. A signal that lands while a call waits for its answer
/// ends the wait as in any blocking call (EINTR, or the call is made again and counts again), even
/// when a partial write already went out.
bool InjectFaults(std::vector<Fault> faults);

/// How many calls have matched fault `index` of InjectFaults so far, -1 if there is no such fault.
/// Makes no system call, so it is safe to ask whatever the faults cover.
int MatchingCalls(std::size_t index);

/// Why this kernel (or the container around the tests) refuses what InjectFaults needs (seccomp
/// filters with a user-notification listener), or nothing when it takes it. Tried once per
/// process, in a child, at the first call.
const std::optional<std::string>& FaultInjectionRefusal();

/// The same, tried anew in a child each call.
std::optional<std::string> ProbeFaultInjection();

}  // namespace testing_support

/// Ends the test as skipped, with the reason, where the kernel refuses InjectFaults.
#define SKIP_WITHOUT_FAULT_INJECTION()                                            \
  if (const auto& injection_refusal = ::testing_support::FaultInjectionRefusal()) \
  GTEST_SKIP() << "the kernel refuses seccomp filters: " << *injection_refusal

#endif  // TESTING_SYSCALL_FAULTS_H_
