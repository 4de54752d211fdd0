// The secure source on a kernel without getrandom(2): it reads /dev/urandom only when that is
// the kernel's own device, and never waits on whatever stands in its place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "pkg/encryption/secure_random_source.h"
#include "testing/child_process.h"
#include "testing/private_mounts.h"
#include "testing/seccomp.h"
#include "testing/syscall_faults.h"
#include "testing/temp_dir.h"

namespace encryption {
namespace {

using testing_support::ArgumentIs;
using testing_support::ChildResult;
using testing_support::Describe;
using testing_support::Fault;
using testing_support::RunFunction;

constexpr char kNotTheDevice[] =
    "fatal error: reading random data from the kernel failed: /dev/urandom is not the kernel's "
    "random device\n\ntrace:\n";

// Reads a seed through the process's own source, getrandom gone; "fresh" when its end is not
// all zero bytes (sixteen zero bytes from the kernel are beyond belief).
int ReadSeedWithoutGetrandom() {
  std::array<std::uint8_t, 32> seed{};
  if (SecureRandomSource().ReadRandom(seed).value != seed.size()) return 101;
  const bool zero_end = std::all_of(seed.end() - 16, seed.end(), [](auto b) { return b == 0; });
  return testing_support::WriteReport(zero_end ? "zero" : "fresh");
}

TEST(UrandomTest, OnlyTheKernelsDeviceAtTheDevicePathIsRead) {
  SKIP_WITHOUT_SECCOMP_FILTERS();
  if (const std::optional<std::string>& refusal = testing_support::PrivateMountRefusal()) {
    GTEST_SKIP() << *refusal;
  }
  testing_support::TempDir dir;
  testing_support::WriteFileBytes(dir.Join("zeros"), std::string(4096, '\0'));
  ASSERT_EQ(mkfifo(dir.Join("fifo").c_str(), 0600), 0);
  const struct {
    const char* name;
    std::string source;
    std::string out;
    std::string err_head;
  } cases[] = {
      {"the kernel's device", "/dev/urandom", "fresh", ""},
      {"a regular file of zeros", dir.Join("zeros"), "", kNotTheDevice},
      {"a FIFO without a writer", dir.Join("fifo"), "", kNotTheDevice},
      {"another character device", "/dev/zero", "", kNotTheDevice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildResult result = RunFunction([&] {
      alarm(10);  // a FIFO that holds the open up ends the child by SIGALRM
      if (testing_support::MountOverInPrivateNamespace(c.source, "/dev/urandom")) return 100;
      if (!testing_support::FailSystemCall(SYS_getrandom, ENOSYS)) return 100;
      return ReadSeedWithoutGetrandom();
    });
    EXPECT_TRUE(testing_support::Exited(result, c.err_head.empty() ? 0 : 2)) << Describe(result);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err.substr(0, c.err_head.size()), c.err_head);
    if (c.err_head.empty()) {
      EXPECT_EQ(result.err, "");
    }
  }
}

// The device opens on the first free number in a child that keeps only its standard streams.
constexpr int kDevice = 3;
// An nth that no call reaches: the fault only counts.
constexpr int kOnlyCount = INT_MAX;
// Status flags that the device's F_GETFL claims in one case: non-blocking, and O_APPEND to tell
// the call that clears O_NONBLOCK apart.
constexpr int kClaimedFlags = O_NONBLOCK | O_APPEND;

// Under `faults` (getrandom gone among them), reads a seed from a fresh source and tells whether
// its end came fresh and how many calls matched each fault.
int ReadSeedUnder(const std::vector<Fault>& faults) {
  alarm(10);
  close_range(kDevice, ~0U, 0);
  // The sanitizers' type check needs a descriptor the first time it meets a class.
  KernelRandomSource().ReadRandom({});
  KernelRandomSource source;
  if (!testing_support::InjectFaults(faults)) return 100;
  std::array<std::uint8_t, 32> seed{};
  if (source.ReadRandom(seed).value != seed.size()) return 101;
  std::string report =
      std::all_of(seed.end() - 16, seed.end(), [](auto b) { return b == 0; }) ? "zero" : "fresh";
  report += ", matched";
  for (std::size_t i = 0; i < faults.size(); ++i) {
    report.append(" ").append(std::to_string(testing_support::MatchingCalls(i)));
  }
  return testing_support::WriteReport(report);
}

const Fault kNoGetrandom{.system_call = SYS_getrandom, .nth = 0, .error = ENOSYS};

Fault OnDeviceStatus(int error) {
  return {.system_call = SYS_newfstatat, .argument = ArgumentIs{0, kDevice}, .error = error};
}

Fault OnFcntl(int command, int error) {
  return {.system_call = SYS_fcntl,
          .argument = ArgumentIs{1, static_cast<std::uint32_t>(command)},
          .error = error};
}

TEST(UrandomTest, DeviceIsCheckedThenMadeBlockingBeforeItIsRead) {
  SKIP_WITHOUT_FAULT_INJECTION();
  const struct {
    const char* name;
    std::vector<Fault> faults;
    std::string outcome;
  } cases[] = {
      // Exactly the claimed flags less O_NONBLOCK are set, once, before the one read.
      {"flags cleared",
       {kNoGetrandom,
        {.system_call = SYS_fcntl,
         .argument = ArgumentIs{1, F_GETFL},
         .kind = Fault::Kind::kReturn,
         .value = kClaimedFlags},
        {.system_call = SYS_fcntl,
         .argument = ArgumentIs{2, kClaimedFlags & ~O_NONBLOCK},
         .nth = kOnlyCount,
         .error = EIO},
        {.system_call = SYS_read,
         .argument = ArgumentIs{0, kDevice},
         .nth = kOnlyCount,
         .error = EIO}},
       "exit 0, out [fresh, matched 1 1 1 1], err []"},
      {"status interrupted once",
       {kNoGetrandom, OnDeviceStatus(EINTR)},
       "exit 0, out [fresh, matched 1 2], err []"},
      {"status fails",
       {kNoGetrandom, OnDeviceStatus(EIO)},
       "exit 2, out [], err [fatal error: reading random data from the kernel failed: "
       "input/output error\n"},
      {"flags cannot be read",
       {kNoGetrandom, OnFcntl(F_GETFL, EBADF)},
       "exit 2, out [], err [fatal error: reading random data from the kernel failed: bad file "
       "descriptor\n"},
      {"flags cannot be set",
       {kNoGetrandom, OnFcntl(F_SETFL, EPERM)},
       "exit 2, out [], err [fatal error: reading random data from the kernel failed: "
       "operation not permitted\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildResult result = RunFunction([&] { return ReadSeedUnder(c.faults); });
    const std::string outcome =
        (result.exited ? "exit " + std::to_string(result.exit_status) : "not exited") + ", out [" +
        result.out + "], err [" + result.err + "]";
    EXPECT_EQ(outcome.substr(0, c.outcome.size()), c.outcome) << Describe(result);
  }
}

}  // namespace
}  // namespace encryption
