/*
 * Builds a BPF filter that makes one system call fail with a chosen errno, and tests in a forked
 * child whether the kernel takes such filters, because an installed filter cannot be removed.
 */
#include "testing/seccomp.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#include "testing/child_process.h"

namespace testing_support {

bool FailSystemCall(long number, int error, std::optional<ArgumentIs> argument) {
  const sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  // The mask keeps the errno out of the bits that select the action.
  const sock_filter fail = BPF_STMT(
      BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA));
  // Each jump skips the `allow` after it when its comparison holds, so only a call that passes
  // every check reaches `fail`.
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      allow,
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 1, 0),
      allow,
  };
  // For index 2 this loads the word 16 bytes into args.
  if (argument) {
    // The low half of the argument on this little-endian machine.
    program.push_back(
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                 static_cast<unsigned>(offsetof(seccomp_data, args) + 8 * argument->index)));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, argument->value, 1, 0));
    program.push_back(allow);
  }
  program.push_back(fail);
  sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  // Without no-new-privileges, an unprivileged process may not install a filter; the flag stays
  // set even if the second call fails.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

std::optional<std::string> ProbeSeccompFilters() {
  return RefusalInChild([]() -> std::optional<std::string> {
    if (!FailSystemCall(SYS_getppid, EPERM)) {
      return std::string("installing a filter: ") + std::strerror(errno);
    }
    // getppid never fails by itself, so EPERM here can only come from the filter.
    if (syscall(SYS_getppid) != -1 || errno != EPERM) return "a filter was taken but not applied";
    return std::nullopt;
  });
}

const std::optional<std::string>& SeccompFilterRefusal() {
  static const std::optional<std::string> refusal = ProbeSeccompFilters();
  return refusal;
}

}  // namespace testing_support
