#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/platform/signals.h"
#include "pkg/platform/stream_write.h"
#include "testing/child_process.h"
#include "testing/syscall_faults.h"

namespace platform {
namespace {

using testing_support::ArgumentIs;
using testing_support::ChildResult;
using testing_support::Fault;
using testing_support::RunFunction;
using testing_support::Summary;

// The pipe's ends, fixed so that the faults can name the writing one.
constexpr int kStream = 40;
constexpr int kStreamReader = 41;
constexpr ArgumentIs kOnStream{0, kStream};
// An nth that no call reaches: the fault only counts.
constexpr int kOnlyCount = INT_MAX;

// An empty piece between two others, and cuts that can fall inside a piece or between two.
constexpr std::string_view kPieces[] = {"abc", "", "defg", "hij"};

// The outcome of a child that got past the write: what arrived, and the calls counted.
std::string WentOn(const std::string& arrived, int writevs, int polls) {
  return "exit 0, out [arrived [" + arrived + "], writev " + std::to_string(writevs) + ", poll " +
         std::to_string(polls) + "], err []";
}

// Under `faults` (after two counters of writev on the stream and of poll), hands kPieces to a
// pipe as the tool does, with SIGPIPE ignored, then tells which bytes arrived and the counts.
int WritePiecesUnder(const std::vector<Fault>& faults) {
  alarm(10);
  SetUpWriteSignals();
  int ends[2];
  if (pipe(ends) != 0 || dup2(ends[0], kStreamReader) < 0 || dup2(ends[1], kStream) < 0 ||
      fcntl(kStreamReader, F_SETFL, O_NONBLOCK) != 0) {
    return 100;
  }
  std::vector<Fault> all = {
      {.system_call = SYS_writev, .argument = kOnStream, .nth = kOnlyCount, .error = EIO},
      {.system_call = SYS_poll, .nth = kOnlyCount, .error = EIO},
  };
  all.insert(all.end(), faults.begin(), faults.end());
  if (!testing_support::InjectFaults(all)) return 101;
  WriteToStream(kStream, kPieces);
  std::string arrived;
  char buffer[64];
  for (ssize_t n; (n = read(kStreamReader, buffer, sizeof buffer)) > 0;) arrived.append(buffer, n);
  const std::string report = "arrived [" + arrived + "], writev " +
                             std::to_string(testing_support::MatchingCalls(0)) + ", poll " +
                             std::to_string(testing_support::MatchingCalls(1));
  return testing_support::WriteReport(report);
}

TEST(StreamWriteFaultsTest, EachAnswerOfTheKernelGetsItsTreatment) {
  SKIP_WITHOUT_FAULT_INJECTION();
  const auto writev_returns = [](long value, int nth = 1) {
    return Fault{.system_call = SYS_writev,
                 .argument = kOnStream,
                 .nth = nth,
                 .kind = Fault::Kind::kReturn,
                 .value = value};
  };
  const auto writev_fails = [](int error, int nth = 1) {
    return Fault{.system_call = SYS_writev, .argument = kOnStream, .nth = nth, .error = error};
  };
  const auto poll_fails = [](int error) { return Fault{.system_call = SYS_poll, .error = error}; };
  const struct {
    const char* name;
    std::vector<Fault> faults;
    std::string outcome;
  } cases[] = {
      {"nothing goes wrong", {}, WentOn("abcdefghij", 1, 0)},
      // A short count is taken as written, so exactly the bytes after it must follow.
      {"cut inside the first piece", {writev_returns(1)}, WentOn("bcdefghij", 2, 0)},
      {"cut between two pieces", {writev_returns(3)}, WentOn("defghij", 2, 0)},
      {"cut inside a later piece", {writev_returns(5)}, WentOn("fghij", 2, 0)},
      {"cut just before the end", {writev_returns(9)}, WentOn("j", 2, 0)},
      {"two cuts in a row", {writev_returns(2), writev_returns(4, 2)}, WentOn("ghij", 3, 0)},
      {"interrupted once", {writev_fails(EINTR)}, WentOn("abcdefghij", 2, 0)},
      {"not ready once: waits, then delivers", {writev_fails(EAGAIN)}, WentOn("abcdefghij", 2, 1)},
      {"not ready, and the wait interrupted once",
       {writev_fails(EAGAIN), poll_fails(EINTR)},
       WentOn("abcdefghij", 2, 2)},
      {"not ready, and the wait fails: the rest is dropped",
       {writev_fails(EAGAIN), poll_fails(ENOMEM)},
       WentOn("", 1, 1)},
      {"cut, then not ready: waits and delivers the rest",
       {writev_returns(4), writev_fails(EAGAIN, 2)},
       WentOn("efghij", 3, 1)},
      {"takes nothing, ever: no endless loop", {writev_returns(0, 0)}, WentOn("", 1, 0)},
      {"device error: dropped silently", {writev_fails(EIO)}, WentOn("", 1, 0)},
      {"reader gone: SIGPIPE although ignored",
       {writev_fails(EPIPE)},
       "signal " + std::to_string(SIGPIPE) + ", out [], err []"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Summary(RunFunction([&] { return WritePiecesUnder(c.faults); })), c.outcome);
  }
}

TEST(StreamWriteFaultsTest, DescriptorThatRefusesTheBytesLosesThemAndTheRunGoesOn) {
  const struct {
    const char* name;
    int (*open_stream)();
  } cases[] = {
      {"read-only", [] { return open("/dev/null", O_RDONLY); }},
      {"full device", [] { return open("/dev/full", O_WRONLY); }},
      {"closed",
       [] {
         close(kStream);
         return kStream;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildResult result = RunFunction([&] {
      alarm(10);
      SetUpWriteSignals();
      const int fd = c.open_stream();
      if (fd < 0) return 100;
      WriteToStream(fd, kPieces);
      return testing_support::WriteReport("went on");
    });
    EXPECT_EQ(Summary(result), "exit 0, out [went on], err []");
  }
}

// A position-dependent pattern, so that a lost or repeated stretch cannot go unnoticed.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23 + i / 4099 % 3);
  return bytes;
}

void Ignore(int) {}

TEST(StreamWriteFaultsTest, SlowOrInterruptedReaderGetsEveryByteOnce) {
  // Far more than a pipe holds, so writes come back short; cut into uneven pieces.
  const std::string payload = Pattern(1 << 20);
  const std::string_view all = payload;
  const std::string_view pieces[] = {all.substr(0, 100'003), all.substr(100'003, 1),
                                     all.substr(100'004, 500'000), all.substr(600'004)};
  const struct {
    const char* name;
    bool (*prepare)();
  } cases[] = {
      // The reader (the test) drains 4 KiB at a time: the writer sees EAGAIN and must wait.
      {"non-blocking stream", [] { return fcntl(STDOUT_FILENO, F_SETFL, O_NONBLOCK) == 0; }},
      // A signal every 100 us cuts blocking writes short or interrupts them.
      {"blocking stream under a signal storm",
       [] {
         struct sigaction action {};
         action.sa_handler = Ignore;  // no SA_RESTART
         sigemptyset(&action.sa_mask);
         sigevent event{};
         event.sigev_notify = SIGEV_SIGNAL;
         event.sigev_signo = SIGUSR1;
         timer_t timer;
         const itimerspec every{{0, 100'000}, {0, 100'000}};
         return sigaction(SIGUSR1, &action, nullptr) == 0 &&
                timer_create(CLOCK_MONOTONIC, &event, &timer) == 0 &&
                timer_settime(timer, 0, &every, nullptr) == 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildResult result = RunFunction([&] {
      alarm(10);
      SetUpWriteSignals();
      if (!c.prepare()) return 100;
      WriteToStream(STDOUT_FILENO, pieces);
      return 0;
    });
    const std::size_t same =
        std::mismatch(payload.begin(), payload.end(), result.out.begin(), result.out.end()).first -
        payload.begin();
    EXPECT_TRUE(result.exited && result.exit_status == 0 && result.out == payload)
        << "exit " << result.exit_status << ", " << result.out.size() << " of " << payload.size()
        << " bytes, the first " << same << " right; err [" << result.err << "]";
  }
}

}  // namespace
}  // namespace platform
