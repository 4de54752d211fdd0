/*
 * Runs a fixed series of system calls in a child process with faults injected and compares the
 * child's text report with the expected one. Each body given to RunFunction arms its faults or
 * refusals, makes its calls, and answers through WriteReport or an exit code. A nonzero code names
 * the step that went wrong, so the tests check the exit before the output.
 */
#include "testing/syscall_faults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "testing/child_process.h"
#include "testing/seccomp.h"

namespace testing_support {
namespace {

// Descriptors fixed in advance, so that the faults can name them.
constexpr int kPipeRead = 40;
constexpr int kPipeWrite = 41;
constexpr int kNeverUsed = 42;

// A system call's result as a number, or the name of its errno.
std::string Outcome(long result) {
  // errno counts only for a negative result, so a stale value does no harm: -1 with EINTR gives
  // "EINTR", 6 gives "6".
  return result < 0 ? strerrorname_np(errno) : std::to_string(result);
}

// Under `faults`, writes "abcdef" to a pipe three times and asks for the parent twice, then tells
// what each call gave, which bytes came out of the pipe, and how many calls each fault matched.
int RunCalls(const std::vector<Fault>& faults) {
  alarm(10);  // a call left waiting fails the test quickly
  // Taken before the faults are armed, since a fault on getppid would change the number that later
  // answers are compared with.
  const long parent = getppid();
  int ends[2];
  // This process keeps the write end open, so the drained pipe never reads as end of file.
  // O_NONBLOCK makes that read fail instead of waiting, which ends the loop below.
  if (pipe2(ends, O_NONBLOCK) != 0 || dup2(ends[0], kPipeRead) < 0 ||
      dup2(ends[1], kPipeWrite) < 0) {
    return 100;
  }
  if (!InjectFaults(faults)) return 101;
  std::string report;
  for (int i = 0; i < 3; ++i) report += "write " + Outcome(write(kPipeWrite, "abcdef", 6)) + ", ";
  for (int i = 0; i < 2; ++i) {
    const long result = syscall(SYS_getppid);
    report += "getppid " + (result == parent ? "parent" : Outcome(result)) + ", ";
  }
  std::string arrived;
  char buffer[64];
  for (ssize_t n; (n = read(kPipeRead, buffer, sizeof buffer)) > 0;) arrived.append(buffer, n);
  report += "arrived [" + arrived + "], matched";
  for (std::size_t i = 0; i < faults.size(); ++i)
    report.append(" ").append(std::to_string(MatchingCalls(i)));
  return WriteReport(report);
}

TEST(SyscallFaultsTest, HitCallsGetTheirFaultAndAllOthersRunForReal) {
  SKIP_WITHOUT_FAULT_INJECTION();
  // Argument 0 of write is the descriptor, so writes to other descriptors are neither hit nor
  // counted.
  const ArgumentIs pipe{0, kPipeWrite};
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    std::string report;
  };
  // A fault without nth hits the first matching call; nth 0 hits every one. Matches count even
  // when nothing is injected, hence 3 for a fault that hits one write. A partial write of 2 really
  // sends "ab", so "ab" arrives ahead of two full "abcdef". In the case with four faults, EINTR
  // takes write 1 and EIO takes writes 2 and 3; the partial write due at write 2 is listed later
  // and loses, yet still counts 3.
  const Case cases[] = {
      {"first write interrupted, then repeated for real",
       {{.system_call = SYS_write, .argument = pipe, .error = EINTR}},
       "write EINTR, write 6, write 6, getppid parent, getppid parent, "
       "arrived [abcdefabcdef], matched 3"},
      {"only the second write fails",
       {{.system_call = SYS_write, .argument = pipe, .nth = 2, .error = EAGAIN}},
       "write 6, write EAGAIN, write 6, getppid parent, getppid parent, "
       "arrived [abcdefabcdef], matched 3"},
      {"every write fails",
       {{.system_call = SYS_write, .argument = pipe, .nth = 0, .error = EIO}},
       "write EIO, write EIO, write EIO, getppid parent, getppid parent, arrived [], matched 3"},
      {"first write returns 0 and writes nothing",
       {{.system_call = SYS_write, .argument = pipe, .kind = Fault::Kind::kReturn, .value = 0}},
       "write 0, write 6, write 6, getppid parent, getppid parent, "
       "arrived [abcdefabcdef], matched 3"},
      {"first write is short and its bytes arrive",
       {{.system_call = SYS_write,
         .argument = pipe,
         .kind = Fault::Kind::kPartialWrite,
         .value = 2}},
       "write 2, write 6, write 6, getppid parent, getppid parent, "
       "arrived [ababcdefabcdef], matched 3"},
      {"a write asked for more than it has writes all",
       {{.system_call = SYS_write,
         .argument = pipe,
         .kind = Fault::Kind::kPartialWrite,
         .value = 100}},
       "write 6, write 6, write 6, getppid parent, getppid parent, "
       "arrived [abcdefabcdefabcdef], matched 3"},
      {"another descriptor is never hit",
       {{.system_call = SYS_write, .argument = ArgumentIs{0, kNeverUsed}, .nth = 0, .error = EIO}},
       "write 6, write 6, write 6, getppid parent, getppid parent, "
       "arrived [abcdefabcdefabcdef], matched 0"},
      {"faults on two calls, the first listed wins",
       {{.system_call = SYS_write, .argument = pipe, .error = EINTR},
        {.system_call = SYS_write, .argument = pipe, .nth = 0, .error = EIO},
        {.system_call = SYS_write,
         .argument = pipe,
         .nth = 2,
         .kind = Fault::Kind::kPartialWrite,
         .value = 3},
        {.system_call = SYS_getppid, .nth = 2, .kind = Fault::Kind::kReturn, .value = 7}},
       "write EINTR, write EIO, write EIO, getppid parent, getppid 7, arrived [], matched 3 3 3 2"},
      {"without an argument every call counts",
       {{.system_call = SYS_getppid, .error = EPERM}},
       "write 6, write 6, write 6, getppid EPERM, getppid parent, "
       "arrived [abcdefabcdefabcdef], matched 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own child, because a process can inject faults only once and the counts
    // must start at zero.
    const ChildResult result = RunFunction([&] { return RunCalls(c.faults); });
    ASSERT_TRUE(Exited(result, 0)) << Describe(result);
    EXPECT_EQ(result.out, c.report);
  }
}

TEST(SyscallFaultsTest, RefusesWhatItCannotDoAndInjectsOnlyOnce) {
  SKIP_WITHOUT_FAULT_INJECTION();
  const ChildResult result = RunFunction([] {
    alarm(10);
    // Each list has one flaw: a partial write on a call other than write, a negative length, an
    // error of 0, a negative nth, and argument index 6 where system calls have 0 to 5.
    const std::vector<Fault> refused[] = {
        {{.system_call = SYS_openat, .kind = Fault::Kind::kPartialWrite, .value = 1}},
        {{.system_call = SYS_write, .kind = Fault::Kind::kPartialWrite, .value = -1}},
        {{.system_call = SYS_write, .error = 0}},
        {{.system_call = SYS_write, .nth = -1, .error = EIO}},
        {{.system_call = SYS_write, .argument = ArgumentIs{6, 0}, .error = EIO}},
    };
    int check = 0;
    for (const std::vector<Fault>& faults : refused) {
      ++check;
      // Exit codes 1 to 5 name the list that failed the check; a count of -1 means no fault exists
      // at that index.
      if (InjectFaults(faults) || MatchingCalls(0) != -1) return check;
    }
    const Fault fault{.system_call = SYS_getppid, .error = EPERM};
    // Succeeds only if the five refusals did not use up the single injection.
    if (!InjectFaults({fault})) return 10;
    // The refused second injection must leave the first intact: index 0 exists with no calls yet,
    // index 1 does not.
    if (InjectFaults({fault}) || MatchingCalls(0) != 0 || MatchingCalls(1) != -1) return 11;
    // errno is compared before MatchingCalls runs, so that call cannot disturb it.
    return syscall(SYS_getppid) == -1 && errno == EPERM && MatchingCalls(0) == 1 ? 0 : 12;
  });
  EXPECT_TRUE(Exited(result, 0)) << Describe(result);
}

TEST(SeccompProbeTest, AKernelThatRefusesFiltersIsToldApartFromOneThatTakesThem) {
  SKIP_WITHOUT_SECCOMP_FILTERS();
  const ChildResult result = RunFunction([] {
    alarm(10);
    // A probe returns no value when the kernel takes what it tries, and otherwise the reason as
    // text.
    const auto outcome = [] {
      return ProbeSeccompFilters().value_or("taken") + " | " +
             ProbeFaultInjection().value_or("taken") + "\n";
    };
    // Both probes run before and after the refusals in one process, so an answer remembered from
    // the first round would show.
    std::string report = outcome();
    // Refused as a container may refuse them: each way in fails with EINVAL.
    if (!FailSystemCall(SYS_seccomp, EINVAL) ||
        !FailSystemCall(SYS_prctl, EINVAL, ArgumentIs{0, PR_SET_SECCOMP})) {
      return 100;
    }
    return WriteReport(report + outcome());
  });
  EXPECT_TRUE(Exited(result, 0)) << Describe(result);
  // A host may take filters yet refuse fault injection, so that half of the first line is asked
  // for and not fixed.
  EXPECT_EQ(result.out, "taken | " + FaultInjectionRefusal().value_or("taken") +
                            "\n"
                            "installing a filter: Invalid argument | "
                            "seccomp(SECCOMP_GET_NOTIF_SIZES): Invalid argument\n");
}

}  // namespace
}  // namespace testing_support
