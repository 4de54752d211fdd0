#include "pkg/platform/fatal.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "testing/child_process.h"

namespace platform {
namespace {

using testing_support::ChildResult;
using testing_support::ChildSetup;
using testing_support::RunFunction;

// Runs `body` in a child whose standard error is a packet socket, so that every write shows as
// one packet: tells how the child ended and what each write carried.
std::string RunWithWritesCounted(const std::function<int()>& body) {
  const testing_support::PacketRun run =
      testing_support::RunWithPackets(2, [&](const ChildSetup& setup) {
        return RunFunction(
            [&] {
              alarm(10);
              return body();
            },
            setup);
      });
  std::string report = testing_support::EndOf(run.child) + ", writes";
  for (const std::string& packet : run.packets) report += " [" + packet + "]";
  return report;
}

[[noreturn]] void ThrowBadAlloc() { throw std::bad_alloc(); }
[[noreturn]] void ThrowArrayLength() { throw std::bad_array_new_length(); }
[[noreturn]] void ThrowRuntimeError() { throw std::runtime_error("the key store went away"); }
[[noreturn]] void ThrowInt() { throw 7; }

// Out of sight of the compiler, which would otherwise warn that the noexcept function throws.
void (*volatile throw_bad_alloc)() = ThrowBadAlloc;
void CallThrowingFunctionFromNoexcept() noexcept { throw_bad_alloc(); }

// An exception that leaves the function at the top of a thread goes where one leaving main goes.
template <void (*kThrow)()>
void EscapeFromThread() {
  std::thread(kThrow).join();
}

TEST(EndEscapedExceptionsFatallyTest, EndsWithOneLineAndStatusTwoNeverAnAbort) {
  const struct {
    const char* name;
    void (*escape)();
    std::string line;
  } cases[] = {
      {"bad_alloc", EscapeFromThread<ThrowBadAlloc>, "fatal error: out of memory\n"},
      {"derived from bad_alloc", EscapeFromThread<ThrowArrayLength>,
       "fatal error: out of memory\n"},
      {"runtime_error", EscapeFromThread<ThrowRuntimeError>,
       "fatal error: the key store went away\n"},
      {"int", EscapeFromThread<ThrowInt>, "fatal error: unknown exception\n"},
      {"bad_alloc out of a noexcept function", CallThrowingFunctionFromNoexcept,
       "fatal error: out of memory\n"},
      {"terminate without an exception", [] { std::terminate(); },
       "fatal error: terminate called without an exception\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunWithWritesCounted([&] {
                EndEscapedExceptionsFatally();
                c.escape();
                return 0;
              }),
              "exit 2, writes [" + c.line + "]");
  }
}

TEST(DieFatallyTest, WritesTheLineInOneWriteAndEndsWithStatusTwo) {
  EXPECT_EQ(RunWithWritesCounted([]() -> int {
              DieFatally({"standard descriptor ", "1", ": gone"});
            }),
            "exit 2, writes [fatal error: standard descriptor 1: gone\n]");
}

TEST(DieFatallyTest, WithTraceWritesTheLineThenTheFrames) {
  const std::string report = RunWithWritesCounted([]() -> int {
    DieFatallyWithTrace({"kernel ", "gone"});
  });
  const std::string head = "exit 2, writes [fatal error: kernel gone\n\ntrace:\n] [";
  EXPECT_EQ(report.substr(0, head.size()), head) << report;
}

}  // namespace
}  // namespace platform
