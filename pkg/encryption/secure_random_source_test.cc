#include "pkg/encryption/secure_random_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "pkg/encryption/identity.h"
#include "testing/child_process.h"
#include "testing/seccomp.h"

namespace encryption {
namespace {

using testing_support::ChildResult;
using testing_support::Describe;
using testing_support::Exited;
using testing_support::FailSystemCall;
using testing_support::RunFunction;

constexpr char kWarning[] =
    "warning: reading random data from the kernel has been blocked for 60 seconds\n";

// A kernel whose pool turns ready at `ready_at` on a clock that only sleeping moves.
struct FakeKernel {
  std::chrono::milliseconds now{0};
  std::chrono::milliseconds ready_at = std::chrono::milliseconds::max();
  int nonblocking_reads = 0;
  int blocking_reads = 0;
  std::chrono::milliseconds first_blocking_read_at{-1};
};
FakeKernel kernel;

platform::Outcome<std::size_t> FakeGetRandom(std::span<std::uint8_t> buffer, unsigned int flags) {
  if (flags & GRND_NONBLOCK) {
    ++kernel.nonblocking_reads;
    if (kernel.now < kernel.ready_at) return {0, EAGAIN};
  } else if (kernel.blocking_reads++ == 0) {
    kernel.first_blocking_read_at = kernel.now;
  }
  // Hand out a few bytes at a time, as an interrupted reader might get them.
  const std::size_t n = std::min<std::size_t>(buffer.size(), 5);
  std::memset(buffer.data(), 0xA5, n);
  return {n, 0};
}

std::chrono::nanoseconds FakeNow() { return kernel.now; }

void FakeSleep(std::chrono::nanoseconds duration) {
  kernel.now += std::chrono::duration_cast<std::chrono::milliseconds>(duration);
}

int NoUrandom(std::span<std::uint8_t>) { return ENOENT; }

constexpr KernelRandomCalls kFakeCalls = {FakeGetRandom, FakeNow, FakeSleep, NoUrandom};

// Reads a 32-byte seed `reads` times from a fresh source on the fake kernel in a child, whose
// standard error is the warning's stream, after an empty read if `empty_read_first`; the child's
// standard output tells when the first blocking read came.
ChildResult ReadSeedOnFakeKernel(std::chrono::milliseconds ready_at, int reads = 1,
                                 bool empty_read_first = false) {
  return RunFunction([=] {
    alarm(10);  // the fake clock only moves when the source sleeps: a loop without one hangs
    kernel = FakeKernel{};
    kernel.ready_at = ready_at;
    KernelRandomSource source(kFakeCalls);
    if (empty_read_first && source.ReadRandom({}).value != 0) return 1;
    for (int i = 0; i < reads; ++i) {
      std::array<std::uint8_t, 32> seed{};
      const Result<std::size_t> read = source.ReadRandom(seed);
      std::array<std::uint8_t, 32> expected;
      expected.fill(0xA5);
      if (read.error || read.value != 32 || seed != expected) return 1;
    }
    return testing_support::WriteReport(std::to_string(kernel.first_blocking_read_at.count()) +
                                        " ms, " + std::to_string(kernel.blocking_reads) +
                                        " blocking reads");
  });
}

TEST(KernelRandomSourceTest, FirstReadWarnsOnceAfterSixtySecondsThenBlocks) {
  const struct {
    const char* what;
    std::chrono::milliseconds ready_at;
    int reads;
    bool empty_read_first;
    std::string report;
    std::string err;
  } cases[] = {
      {"ready at once", std::chrono::milliseconds(0), 1, false, "-1 ms, 0 blocking reads", ""},
      {"ready just in time", std::chrono::milliseconds(59'990), 1, false, "-1 ms, 0 blocking reads",
       ""},
      {"never ready", std::chrono::milliseconds::max(), 1, false, "60000 ms, 7 blocking reads",
       kWarning},
      // Later reads block plainly and never warn again.
      {"never ready, three reads", std::chrono::milliseconds::max(), 3, false,
       "60000 ms, 21 blocking reads", kWarning},
      // An empty read reads nothing, so the first real read is still the one that warns.
      {"never ready, after an empty read", std::chrono::milliseconds::max(), 1, true,
       "60000 ms, 7 blocking reads", kWarning},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildResult result = ReadSeedOnFakeKernel(c.ready_at, c.reads, c.empty_read_first);
    EXPECT_TRUE(Exited(result, 0)) << Describe(result);
    EXPECT_EQ(result.out, c.report);
    EXPECT_EQ(result.err, c.err);
  }
}

TEST(KernelRandomSourceTest, PoolThatIsReadyAtOnceCostsOneReadAndNoClock) {
  const ChildResult result = RunFunction([] {
    kernel = FakeKernel{};
    kernel.ready_at = std::chrono::milliseconds(0);
    KernelRandomSource source({FakeGetRandom, [] { return std::chrono::nanoseconds(-1); },
                               [](std::chrono::nanoseconds) { std::abort(); }, NoUrandom});
    std::array<std::uint8_t, 5> seed{};
    source.ReadRandom(seed);
    return kernel.nonblocking_reads;
  });
  EXPECT_TRUE(Exited(result, 1)) << Describe(result);
}

TEST(SecureRandomSourceTest, FillsTheWholeBufferWithFreshBytes) {
  std::array<std::uint8_t, 64> first{};
  std::array<std::uint8_t, 64> second{};
  EXPECT_EQ(SecureRandomSource().ReadRandom(first).value, 64u);
  EXPECT_EQ(SecureRandomSource().ReadRandom(second).value, 64u);
  EXPECT_NE(first, second);
}

// Reads a seed through the process's own source in a child whose kernel misbehaves.
ChildResult ReadSeedWhere(long system_call, int error, long second_call = -1, int error2 = 0) {
  return RunFunction([=] {
    if (!FailSystemCall(system_call, error)) return 100;
    if (second_call >= 0 && !FailSystemCall(second_call, error2)) return 100;
    std::array<std::uint8_t, 32> seed{};
    Result<std::size_t> read = SecureRandomSource().ReadRandom(seed);
    if (read.error || read.value != 32) return 101;
    return seed == std::array<std::uint8_t, 32>{} ? 102 : 0;
  });
}

TEST(SecureRandomSourceTest, KernelFailureIsFatalWithReasonAndTrace) {
  SKIP_WITHOUT_SECCOMP_FILTERS();
  const ChildResult result = RunFunction([] {
    if (!FailSystemCall(SYS_getrandom, EPERM)) return 100;
    GenerateIdentity();  // the road the command takes
    return 0;
  });
  ASSERT_TRUE(result.exited) << Describe(result);
  EXPECT_EQ(result.exit_status, 2) << Describe(result);
  EXPECT_TRUE(result.out.empty());
  const std::string head =
      "fatal error: reading random data from the kernel failed: operation not permitted\n\n"
      "trace:\n";
  ASSERT_EQ(result.err.substr(0, head.size()), head) << result.err;
  // Frames one a line: offsets into the executable, or bare addresses outside it.
  std::istringstream frames(result.err.substr(head.size()));
  int inside = 0;
  int count = 0;
  for (std::string line; std::getline(frames, line); ++count) {
    const std::size_t digits = line.rfind("  +0x", 0) == 0 ? 5 : line.rfind("  0x", 0) == 0 ? 4 : 0;
    EXPECT_TRUE(digits > 0 && line.size() > digits &&
                line.find_first_not_of("0123456789abcdef", digits) == std::string::npos)
        << line;
    inside += digits == 5;
  }
  EXPECT_GE(count, 3) << result.err;
  EXPECT_GE(inside, 3) << "the frames of the test program itself are offsets";
}

TEST(SecureRandomSourceTest, PoolNotReadyWarnsWhateverTheDescriptorsAndTheDevices) {
  SKIP_WITHOUT_SECCOMP_FILTERS();
  // The kernel answers "not ready yet" to every read that may not block; the real kernel's
  // clock runs, with a short delay in place of 60 seconds.
  const struct {
    const char* what;
    std::function<bool()> squeeze;
  } cases[] = {
      {"plain", [] { return true; }},
      {"no free descriptor",
       [] {
         const rlimit none{3, 3};
         return setrlimit(RLIMIT_NOFILE, &none) == 0;
       }},
      {"no device can be opened",
       [] { return FailSystemCall(SYS_openat, ENOENT) && FailSystemCall(SYS_open, ENOENT); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildResult result = RunFunction([&] {
      // The sanitizers' type check needs a descriptor the first time it meets a class.
      KernelRandomSource().ReadRandom({});
      if (!c.squeeze()) return 100;
      if (!FailSystemCall(SYS_getrandom, EAGAIN, testing_support::ArgumentIs{2, GRND_NONBLOCK})) {
        return 100;
      }
      KernelRandomSource source(SystemRandomCalls(), std::chrono::milliseconds(50));
      std::array<std::uint8_t, 32> seed{};
      const auto start = std::chrono::steady_clock::now();
      Result<std::size_t> read = source.ReadRandom(seed);
      if (read.error || read.value != 32) return 101;
      if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(50)) return 102;
      return seed == std::array<std::uint8_t, 32>{} ? 103 : 0;
    });
    EXPECT_TRUE(Exited(result, 0)) << Describe(result);
    EXPECT_EQ(result.err, kWarning);
  }
}

TEST(SecureRandomSourceTest, KernelWithoutGetrandomFallsBackToUrandom) {
  SKIP_WITHOUT_SECCOMP_FILTERS();
  const ChildResult result = ReadSeedWhere(SYS_getrandom, ENOSYS);
  EXPECT_TRUE(Exited(result, 0)) << Describe(result);
  EXPECT_EQ(result.err, "");
}

TEST(SecureRandomSourceTest, UnreadableUrandomAfterFallbackIsFatal) {
  SKIP_WITHOUT_SECCOMP_FILTERS();
  const ChildResult result = ReadSeedWhere(SYS_getrandom, ENOSYS, SYS_openat, EACCES);
  EXPECT_TRUE(Exited(result, 2)) << Describe(result);
  EXPECT_EQ(result.err.rfind(
                "fatal error: reading random data from the kernel failed: permission denied\n", 0),
            0u)
      << result.err;
}

}  // namespace
}  // namespace encryption
