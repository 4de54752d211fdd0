#ifndef TESTING_SECCOMP_H_
#define TESTING_SECCOMP_H_

namespace testing_support {

/// From now on, in this process only, the system call `number` fails with `error` without
/// running. Meant for forked children; returns false when the filter could not be installed.
bool FailSystemCall(long number, int error);

}  // namespace testing_support

#endif  // TESTING_SECCOMP_H_
