#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/random.h>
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
#include "testing/syscall_faults.h"

namespace encryption {
namespace {

using testing_support::ArgumentIs;
using testing_support::ChildResult;
using testing_support::Fault;
using testing_support::RunFunction;

// The child keeps only its standard streams, so /dev/urandom opens on the next number.
constexpr int kDevice = 3;
constexpr ArgumentIs kOnDevice{0, kDevice};
// An nth that no call reaches: the fault only counts.
constexpr int kOnlyCount = INT_MAX;
// Status flags that the device's F_GETFL claims in one case: non-blocking, and O_APPEND to tell
// the call that clears O_NONBLOCK apart.
constexpr int kClaimedFlags = O_NONBLOCK | O_APPEND;

// Where the seed lives, at the same address in every child, so that faults can name a part of it.
std::array<std::uint8_t, 32> seed;

ArgumentIs SizeIs(unsigned int index, std::uint32_t size) { return {index, size}; }

ArgumentIs AddressIs(unsigned int index, std::size_t offset) {
  return {index,
          static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(seed.data() + offset))};
}

Fault Counts(long system_call, ArgumentIs argument) {
  return {.system_call = system_call, .argument = argument, .nth = kOnlyCount, .error = EIO};
}

Fault Returns(long system_call, ArgumentIs argument, long value) {
  return {.system_call = system_call,
          .argument = argument,
          .kind = Fault::Kind::kReturn,
          .value = value};
}

// The kernel lacks getrandom(2), for good.
const Fault kNoGetrandom{.system_call = SYS_getrandom, .nth = 0, .error = ENOSYS};

Fault OnDeviceStatus(int error) {
  return {.system_call = SYS_newfstatat, .argument = kOnDevice, .error = error};
}

Fault OnFcntl(int command, int error) {
  return {.system_call = SYS_fcntl,
          .argument = ArgumentIs{1, static_cast<std::uint32_t>(command)},
          .error = error};
}

// Under `faults`, fills the seed `reads` times from a fresh source on the real kernel, then
// tells whether the end of the seed came fresh and how many calls matched each fault.
int ReadSeedUnder(const std::vector<Fault>& faults, int reads = 1) {
  alarm(10);
  close_range(kDevice, ~0U, 0);
  // The sanitizers' type check needs a descriptor the first time it meets a class.
  KernelRandomSource().ReadRandom({});
  KernelRandomSource source;
  if (!testing_support::InjectFaults(faults)) return 100;
  for (int i = 0; i < reads; ++i) {
    seed.fill(0);
    if (source.ReadRandom(seed).value != seed.size()) return 101;
  }
  // Sixteen zero bytes from the kernel are beyond belief.
  std::string report = std::all_of(seed.end() - 16, seed.end(), [](auto b) { return b == 0; })
                           ? "zero end, matched"
                           : "fresh end, matched";
  for (std::size_t i = 0; i < faults.size(); ++i) {
    report.append(" ").append(std::to_string(testing_support::MatchingCalls(i)));
  }
  return testing_support::WriteReport(report);
}

// How a child ended, with its standard error up to the trace and whether frames follow.
std::string Outcome(const ChildResult& result) {
  const std::string end = testing_support::EndOf(result);
  const std::size_t trace = result.err.find("trace:\n");
  if (trace == std::string::npos)
    return end + ", out [" + result.out + "], err [" + result.err + "]";
  const std::size_t frames = trace + 7;
  return end + ", out [" + result.out + "], err [" + result.err.substr(0, frames) + "]" +
         (result.err.size() > frames ? " and frames" : " and no frames");
}

TEST(SecureRandomSourceFaultsTest, KernelThatRecoversGivesAFullSeedSilently) {
  SKIP_WITHOUT_FAULT_INJECTION();
  const struct {
    const char* name;
    std::vector<Fault> faults;
    std::string report;
  } cases[] = {
      {"getrandom interrupted once",
       {{.system_call = SYS_getrandom, .argument = SizeIs(1, 32), .error = EINTR}},
       "fresh end, matched 2"},
      // The short call placed nothing; the next must ask for exactly the rest, where it goes.
      {"getrandom gives 5 of 32",
       {Returns(SYS_getrandom, SizeIs(1, 32), 5), Counts(SYS_getrandom, SizeIs(1, 27)),
        Counts(SYS_getrandom, AddressIs(0, 5))},
       "fresh end, matched 1 1 1"},
      {"no getrandom: /dev/urandom",
       {kNoGetrandom, Counts(SYS_read, kOnDevice)},
       "fresh end, matched 1 1"},
      {"no getrandom: opening /dev/urandom interrupted once",
       {kNoGetrandom, {.system_call = SYS_openat, .error = EINTR}, Counts(SYS_read, kOnDevice)},
       "fresh end, matched 1 2 1"},
      {"no getrandom: reading /dev/urandom interrupted once",
       {kNoGetrandom, {.system_call = SYS_read, .argument = kOnDevice, .error = EINTR}},
       "fresh end, matched 1 2"},
      {"no getrandom: /dev/urandom gives 5 of 32",
       {kNoGetrandom, Returns(SYS_read, kOnDevice, 5), Counts(SYS_read, SizeIs(2, 27)),
        Counts(SYS_read, AddressIs(1, 5))},
       "fresh end, matched 1 2 1 1"},
      {"no getrandom: closing /dev/urandom fails after a full read",
       {kNoGetrandom, {.system_call = SYS_close, .argument = kOnDevice, .error = EIO}},
       "fresh end, matched 1 1"},
      // The device is checked, then exactly the claimed flags less O_NONBLOCK are set, once,
      // before the one read.
      {"no getrandom: /dev/urandom made blocking before it is read",
       {kNoGetrandom,
        {.system_call = SYS_fcntl,
         .argument = ArgumentIs{1, F_GETFL},
         .kind = Fault::Kind::kReturn,
         .value = kClaimedFlags},
        {.system_call = SYS_fcntl,
         .argument = ArgumentIs{2, kClaimedFlags & ~O_NONBLOCK},
         .nth = kOnlyCount,
         .error = EIO},
        Counts(SYS_read, kOnDevice)},
       "fresh end, matched 1 1 1 1"},
      {"no getrandom: checking /dev/urandom interrupted once",
       {kNoGetrandom, OnDeviceStatus(EINTR)},
       "fresh end, matched 1 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildResult result = RunFunction([&] { return ReadSeedUnder(c.faults); });
    EXPECT_EQ(Outcome(result), "exit 0, out [" + c.report + "], err []");
  }
}

TEST(SecureRandomSourceFaultsTest, KernelThatFailsEndsTheProcessWithReasonAndTrace) {
  SKIP_WITHOUT_FAULT_INJECTION();
  const struct {
    const char* name;
    std::vector<Fault> faults;
    int reads;
    std::string reason;
  } cases[] = {
      {"getrandom fails",
       {{.system_call = SYS_getrandom, .argument = SizeIs(1, 32), .error = EIO}},
       1,
       "input/output error"},
      {"getrandom gives nothing", {Returns(SYS_getrandom, SizeIs(1, 32), 0)}, 1, "unexpected EOF"},
      // A read that may block has no reason to say "not ready".
      {"blocking getrandom not ready",
       {{.system_call = SYS_getrandom, .argument = ArgumentIs{2, 0}, .error = EAGAIN}},
       2,
       "resource temporarily unavailable"},
      {"no getrandom: /dev/urandom cannot be checked",
       {kNoGetrandom, OnDeviceStatus(EIO)},
       1,
       "input/output error"},
      {"no getrandom: the flags of /dev/urandom cannot be read",
       {kNoGetrandom, OnFcntl(F_GETFL, EBADF)},
       1,
       "bad file descriptor"},
      {"no getrandom: /dev/urandom cannot be made blocking",
       {kNoGetrandom, OnFcntl(F_SETFL, EPERM)},
       1,
       "operation not permitted"},
      {"no getrandom: /dev/urandom missing",
       {kNoGetrandom, {.system_call = SYS_openat, .error = ENOENT}},
       1,
       "no such file or directory"},
      {"no getrandom: reading /dev/urandom fails",
       {kNoGetrandom, {.system_call = SYS_read, .argument = kOnDevice, .error = EIO}},
       1,
       "input/output error"},
      {"no getrandom: /dev/urandom ends",
       {kNoGetrandom, Returns(SYS_read, kOnDevice, 0)},
       1,
       "unexpected EOF"},
      {"no getrandom: /dev/urandom ends after 5 bytes",
       {kNoGetrandom,
        Returns(SYS_read, kOnDevice, 5),
        {.system_call = SYS_read, .argument = kOnDevice, .nth = 2, .kind = Fault::Kind::kReturn}},
       1,
       "unexpected EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildResult result = RunFunction([&] { return ReadSeedUnder(c.faults, c.reads); });
    EXPECT_EQ(Outcome(result),
              "exit 2, out [], err [fatal error: reading random data from the "
              "kernel failed: " +
                  c.reason + "\n\ntrace:\n] and frames");
  }
}

}  // namespace
}  // namespace encryption
