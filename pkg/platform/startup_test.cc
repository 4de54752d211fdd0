/*
 * Runs the start-up steps in children, where closed standard descriptors, injected system-call
 * errors and a fatal end do not touch the test program. SetUpWith records what descriptors 0 to 2
 * hold, closes some, arms the faults, calls the step and compares. A run that comes back writes
 * its findings to the copy of standard output on kReport, while a fatal one shows by its exit
 * status and standard error. The core-dump tests follow the same pattern with the dumpable flag.
 */
#include "pkg/platform/startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/child_process.h"
#include "testing/seccomp.h"
#include "testing/syscall_faults.h"

namespace platform {
namespace {

using testing_support::ArgumentIs;
using testing_support::ChildResult;
using testing_support::Fault;
using testing_support::LowestFreeDescriptor;
using testing_support::RunFunction;
using testing_support::Summary;

// A copy of the child's standard output that survives closing descriptor 1.
constexpr int kReport = 50;

// `line` brings its own newline, so the brackets show whether the message ended with one. Standard
// output must stay empty.
std::string Fatal(const std::string& line) {
  return "exit 2, out [], err [fatal error: " + line + "]";
}

// Device and inode tell which file a descriptor holds. The flags are needed as well, since both
// ends of one pipe share an inode and differ in access mode.
struct Identity {
  dev_t device;
  ino_t inode;
  int flags;
};

Identity IdentityOf(int fd) {
  struct stat status {};
  const int flags = fcntl(fd, F_GETFL);
  // Flags of -1 mark a closed descriptor, which cannot then pass for one that was open before.
  if (fstat(fd, &status) != 0) return {0, 0, -1};
  return {status.st_dev, status.st_ino, flags};
}

// With fds 0..2 on pipes and `closed` of them closed, runs SetUpStandardDescriptors under `faults`
// and tells, for each, whether it was kept or now holds /dev/null for reading and writing.
int SetUpWith(const std::vector<int>& closed, const std::vector<Fault>& faults) {
  // Ends the child by SIGALRM if the step hangs, for instance by repeating an interrupted open
  // without end.
  alarm(10);
  int ends[2];
  // Standard input on a pipe too, so that a stand-in on /dev/null stands out.
  if (dup2(STDOUT_FILENO, kReport) < 0 || pipe(ends) != 0 || dup2(ends[0], 0) < 0) return 100;
  // Descriptor 0 now has its own copy of the read end, so the two numbers that pipe gave can go
  // back.
  close(ends[0]);
  close(ends[1]);
  Identity before[3];
  // Recorded before the faults are armed, because a fault on fcntl would hit the calls in
  // IdentityOf too.
  for (int fd = 0; fd < 3; ++fd) before[fd] = IdentityOf(fd);
  struct stat null {};
  if (stat("/dev/null", &null) != 0) return 101;
  // Measured while 0, 1 and 2 are all open. The step must leave them open again, so the same
  // number has to be the lowest free one afterwards.
  const int lowest_free = LowestFreeDescriptor();
  for (const int fd : closed) close(fd);
  // The statuses 100 to 102 keep trouble in the preparation apart from status 2, with which the
  // step itself ends.
  if (!faults.empty() && !testing_support::InjectFaults(faults)) return 102;

  SetUpStandardDescriptors();

  std::string report;
  for (int fd = 0; fd < 3; ++fd) {
    const Identity now = IdentityOf(fd);
    struct stat status {};
    // For a closed descriptor the record stays zeroed and the flags are -1. Masked with O_ACCMODE
    // they give 3, not O_RDWR (2), so the result stays "other".
    fstat(fd, &status);
    std::string what = "other";
    if (now.device == before[fd].device && now.inode == before[fd].inode &&
        now.flags == before[fd].flags) {
      what = "kept";
    } else if (S_ISCHR(status.st_mode) && status.st_rdev == null.st_rdev &&
               (now.flags & O_ACCMODE) == O_RDWR) {
      what = "/dev/null rw";
    }
    report += (fd > 0 ? ", " : "") + std::to_string(fd) + " " + what;
  }
  if (LowestFreeDescriptor() != lowest_free) report += ", a descriptor leaked";
  // Descriptor 1 may hold /dev/null by now, which would swallow the report.
  return testing_support::WriteReport(report, kReport);
}

TEST(SetUpStandardDescriptorsTest, ClosedOnesGetDevNullForReadingAndWritingAndOthersAreKept) {
  // The fault names openat because that is the system call glibc's open makes. The step must try
  // again after EINTR and still end with /dev/null on descriptor 1.
  const std::vector<Fault> open_interrupted = {{.system_call = SYS_openat, .error = EINTR}};
  const struct {
    std::vector<int> closed;
    std::vector<Fault> faults;
    std::string report;
  } cases[] = {
      {{}, {}, "0 kept, 1 kept, 2 kept"},
      {{0}, {}, "0 /dev/null rw, 1 kept, 2 kept"},
      {{1}, {}, "0 kept, 1 /dev/null rw, 2 kept"},
      {{2}, {}, "0 kept, 1 kept, 2 /dev/null rw"},
      {{0, 1, 2}, {}, "0 /dev/null rw, 1 /dev/null rw, 2 /dev/null rw"},
      {{1}, open_interrupted, "0 kept, 1 /dev/null rw, 2 kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.closed) + (c.faults.empty() ? "" : ", open interrupted"));
    // The cases that inject faults come last: a kernel that refuses them skips only those.
    if (!c.faults.empty()) {
      SKIP_WITHOUT_FAULT_INJECTION();
    }
    const ChildResult result = RunFunction([&] { return SetUpWith(c.closed, c.faults); });
    // The empty standard error also shows that the step says nothing when it succeeds.
    EXPECT_EQ(Summary(result), "exit 0, out [" + c.report + "], err []");
  }
}

TEST(SetUpStandardDescriptorsTest, DescriptorThatCannotBeSetUpIsFatal) {
  SKIP_WITHOUT_FAULT_INJECTION();
  // Tied to the first argument of fcntl, the descriptor, so the checks of lower numbers still
  // pass. With check_fails(2, ENOMEM), 0 and 1 go through and the message names 2.
  const auto check_fails = [](int fd, int error) {
    return Fault{.system_call = SYS_fcntl,
                 .argument = ArgumentIs{0, static_cast<std::uint32_t>(fd)},
                 .error = error};
  };
  // Fails openat whatever its arguments. It shows only in rows that close a descriptor, since the
  // step opens nothing otherwise.
  const Fault open_fails{.system_call = SYS_openat, .error = ENOENT};
  const struct {
    std::vector<int> closed;
    std::vector<Fault> faults;
    std::string outcome;
  } cases[] = {
      {{},
       {check_fails(0, EIO)},
       Fatal("standard descriptor 0: cannot check it: input/output error\n")},
      {{},
       {check_fails(1, EIO)},
       Fatal("standard descriptor 1: cannot check it: input/output error\n")},
      {{},
       {check_fails(2, ENOMEM)},
       Fatal("standard descriptor 2: cannot check it: cannot allocate memory\n")},
      {{0},
       {open_fails},
       Fatal("standard descriptor 0: cannot open /dev/null: no such file or directory\n")},
      {{1},
       {open_fails},
       Fatal("standard descriptor 1: cannot open /dev/null: no such file or directory\n")},
      // The message has nowhere to go, but the status still tells.
      {{2}, {open_fails}, "exit 2, out [], err []"},
      // The check says closed while the number is taken, so the real open lands higher.
      {{},
       {check_fails(0, EBADF)},
       Fatal("standard descriptor 0: /dev/null opened on another number\n")},
      {{},
       {check_fails(1, EBADF)},
       Fatal("standard descriptor 1: /dev/null opened on another number\n")},
      {{},
       {check_fails(2, EBADF)},
       Fatal("standard descriptor 2: /dev/null opened on another number\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outcome);
    const ChildResult result = RunFunction([&] { return SetUpWith(c.closed, c.faults); });
    EXPECT_EQ(Summary(result), c.outcome);
  }
}

TEST(KeepOutOfCoreDumpsTest, MakesTheProcessNonDumpable) {
  // The flag belongs to the whole process, so it is changed in a child and the test program stays
  // dumpable.
  const ChildResult result = RunFunction([] {
    alarm(10);
    // Read first so that the report proves a change: a process that was non-dumpable from the
    // start would print 0 twice and fail the comparison.
    const int before = prctl(PR_GET_DUMPABLE);
    KeepOutOfCoreDumps();
    const std::string report =
        "dumpable " + std::to_string(before) + ", then " + std::to_string(prctl(PR_GET_DUMPABLE));
    return testing_support::WriteReport(report);
  });
  EXPECT_EQ(Summary(result), "exit 0, out [dumpable 1, then 0], err []");
}

TEST(KeepOutOfCoreDumpsTest, RefusalIsFatal) {
  SKIP_WITHOUT_SECCOMP_FILTERS();
  const struct {
    int error;
    std::string outcome;
  } cases[] = {
      {EPERM, Fatal("cannot keep the key out of core dumps: operation not permitted\n")},
      {EINVAL, Fatal("cannot keep the key out of core dumps: invalid argument\n")},
  };
  for (const auto& c : cases) {
    const ChildResult result = RunFunction([&] {
      alarm(10);
      // Only prctl calls whose first argument is PR_SET_DUMPABLE fail; other uses of prctl in the
      // child go on working.
      if (!testing_support::FailSystemCall(SYS_prctl, c.error, ArgumentIs{0, PR_SET_DUMPABLE})) {
        return 100;
      }
      KeepOutOfCoreDumps();
      // Reached only if the step returns in spite of the refusal. The child then ends with status
      // 0, which matches neither expected outcome.
      return 0;
    });
    EXPECT_EQ(Summary(result), c.outcome);
  }
}

}  // namespace
}  // namespace platform
