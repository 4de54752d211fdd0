/*
 * Drives the secure random source through its slow and failing paths. BlockedPoolTest gives
 * KernelRandomSource fake kernel calls that log what they are asked, and a pipe in place of
 * standard error to catch the warning. The SecureRandomSource tests use the real calls; those that
 * make a system call fail run in a child process, because a fatal failure ends the process that
 * meets it, and they judge the child by its exit status and error output.
 */
#include "pkg/encryption/random_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pkg/encryption/identity.h"
#include "testing/child_process.h"
#include "testing/seccomp.h"

namespace encryption {
namespace {

using testing_support::ChildResult;
using testing_support::Describe;
using testing_support::FailSystemCall;
using testing_support::RunFunction;

constexpr char kWarning[] =
    "warning: reading random data from the kernel has been blocked for 60 seconds\n";

// A kernel whose pool is not ready at first: what it was asked, in order.
std::vector<std::string> kernel_log;
// Chooses what FakeWaitForPool reports; a test sets it before its first read.
bool pool_ready_in_time = false;

ssize_t FakeGetRandom(void* buffer, std::size_t size, unsigned int flags) {
  if (flags & GRND_NONBLOCK) {
    kernel_log.push_back("nonblocking read");
    // EAGAIN on a nonblocking read is what sends Fill to wait_for_pool.
    errno = EAGAIN;
    return -1;
  }
  kernel_log.push_back("blocking read");
  // Hand out a few bytes at a time, as an interrupted reader might get them.
  const std::size_t n = std::min<std::size_t>(size, 5);
  // At 5 bytes a call a 32-byte seed takes 7 blocking reads, 6 of 5 bytes and one of 2, so Fill
  // must continue where the last one stopped.
  std::memset(buffer, 0xA5, n);
  return static_cast<ssize_t>(n);
}

int FakeWaitForPool(int timeout_ms) {
  kernel_log.push_back("wait " + std::to_string(timeout_ms) + " ms");
  if (pool_ready_in_time) return 1;
  // Uses up the delay as a real wait would; the 0 that follows makes Fill write the warning.
  std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
  return 0;
}

// A read that fell back to urandom would end the process with this error.
int NoUrandom(std::span<std::uint8_t>) { return ENOENT; }

std::string Drain(int fd) {
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

class BlockedPoolTest : public testing::Test {
 protected:
  void SetUp() override {
    kernel_log.clear();
    // O_NONBLOCK lets Drain stop at an empty pipe; a blocking read would hang there, as the write
    // end stays open until TearDown.
    ASSERT_EQ(pipe2(warnings_, O_NONBLOCK | O_CLOEXEC), 0);
  }
  void TearDown() override {
    close(warnings_[0]);
    close(warnings_[1]);
  }
  int warnings_[2];
};

TEST_F(BlockedPoolTest, FirstReadStillBlockedAfterTheDelayWarnsOnceAndGoesOnWaiting) {
  pool_ready_in_time = false;
  KernelRandomSource source({FakeGetRandom, FakeWaitForPool, NoUrandom},
                            std::chrono::milliseconds(20), warnings_[1]);
  std::array<std::uint8_t, 32> seed{};
  Result<std::size_t> read = source.ReadRandom(seed);
  ASSERT_FALSE(read.error);
  EXPECT_EQ(read.value, 32u);
  std::array<std::uint8_t, 32> expected;
  expected.fill(0xA5);
  EXPECT_EQ(seed, expected);
  EXPECT_EQ(Drain(warnings_[0]), kWarning);
  ASSERT_GE(kernel_log.size(), 3u);
  EXPECT_EQ(kernel_log[0], "nonblocking read");
  EXPECT_EQ(kernel_log[1], "wait 20 ms");
  EXPECT_EQ(kernel_log[2], "blocking read");

  // Later reads block plainly and never warn.
  kernel_log.clear();
  // The source has already taken its first read, so this one starts with flags 0 and never waits
  // for the pool through wait_for_pool.
  EXPECT_EQ(source.ReadRandom(seed).value, 32u);
  EXPECT_EQ(Drain(warnings_[0]), "");
  EXPECT_EQ(kernel_log.front(), "blocking read");
}

TEST_F(BlockedPoolTest, PoolReadyWithinTheDelayWritesNothing) {
  pool_ready_in_time = true;
  KernelRandomSource source({FakeGetRandom, FakeWaitForPool, NoUrandom},
                            std::chrono::milliseconds(20), warnings_[1]);
  std::array<std::uint8_t, 32> seed{};
  EXPECT_EQ(source.ReadRandom(seed).value, 32u);
  EXPECT_EQ(Drain(warnings_[0]), "");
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
    // The exit status tells the failures apart: 100 the filter was not installed, 101 the read
    // gave an error or a wrong count, 102 the seed stayed all zero. The source itself ends with 2
    // on a fatal failure.
    if (!FailSystemCall(system_call, error)) return 100;
    if (second_call >= 0 && !FailSystemCall(second_call, error2)) return 100;
    std::array<std::uint8_t, 32> seed{};
    Result<std::size_t> read = SecureRandomSource().ReadRandom(seed);
    if (read.error || read.value != 32) return 101;
    return seed == std::array<std::uint8_t, 32>{} ? 102 : 0;
  });
}

TEST(SecureRandomSourceTest, KernelFailureIsFatalWithReasonAndTrace) {
  const ChildResult result = RunFunction([] {
    // EPERM is none of the errors Fill recovers from, so it goes straight to DieOfRandomFailure.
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
  EXPECT_EQ(result.err.substr(0, head.size()), head) << result.err;
  // The frames vary with the build, so just the presence of some trace text is checked.
  EXPECT_GT(result.err.size(), head.size() + 10) << "no trace after the message";
}

TEST(SecureRandomSourceTest, PoolNotReadyAtFirstIsWaitedForWithoutAWarning) {
  // The kernel answers "not ready yet" to every read that may not block.
  const ChildResult result = RunFunction([] {
    // Matches on the flags, argument 2 counting from 0; a read with flags 0 still reaches the real
    // kernel.
    if (!FailSystemCall(SYS_getrandom, EAGAIN, testing_support::ArgumentIs{2, GRND_NONBLOCK})) {
      return 100;
    }
    std::array<std::uint8_t, 32> seed{};
    Result<std::size_t> read = SecureRandomSource().ReadRandom(seed);
    if (read.error || read.value != 32) return 101;
    return seed == std::array<std::uint8_t, 32>{} ? 102 : 0;
  });
  EXPECT_TRUE(result.exited && result.exit_status == 0) << Describe(result);
  EXPECT_EQ(result.err, "");
}

TEST(SecureRandomSourceTest, KernelWithoutGetrandomFallsBackToUrandom) {
  const ChildResult result = ReadSeedWhere(SYS_getrandom, ENOSYS);
  EXPECT_TRUE(result.exited && result.exit_status == 0) << Describe(result);
  EXPECT_EQ(result.err, "");
}

TEST(SecureRandomSourceTest, UnreadableUrandomAfterFallbackIsFatal) {
  // glibc's open makes the openat call, so /dev/urandom can't be opened once getrandom is reported
  // missing.
  const ChildResult result = ReadSeedWhere(SYS_getrandom, ENOSYS, SYS_openat, EACCES);
  EXPECT_TRUE(result.exited && result.exit_status == 2) << Describe(result);
  EXPECT_EQ(result.err.rfind(
                "fatal error: reading random data from the kernel failed: permission denied\n", 0),
            0u)
      << result.err;
}

}  // namespace
}  // namespace encryption
