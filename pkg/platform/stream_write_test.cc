/*
 * Forks a child whose standard output or standard error is a pipe that nobody reads, lets it
 * write, and checks in the parent that SIGPIPE ended it.
 */
#include "pkg/platform/stream_write.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "pkg/platform/signals.h"
#include "testing/child_process.h"

namespace platform {
namespace {

using testing_support::Describe;
using testing_support::RunFunction;

TEST(StreamWriteTest, ToAPipeWithoutReaderEndsBySigpipeEvenIfIgnoredAndBlocked) {
  for (const int fd : {1, 2}) {
    const auto result = RunFunction([&] {
      signal(SIGPIPE, SIG_IGN);
      sigset_t pipe_only;
      sigemptyset(&pipe_only);
      sigaddset(&pipe_only, SIGPIPE);
      sigprocmask(SIG_BLOCK, &pipe_only, nullptr);
      SetUpWriteSignals();
      int ends[2];
      if (pipe(ends) != 0) return 4;
      // This was the only read end, so the write fails with EPIPE instead of landing in the pipe's
      // buffer.
      close(ends[0]);
      dup2(ends[1], fd);
      WriteToStream(fd, "line\n");
      return 0;
    });
    EXPECT_TRUE(result.signaled && result.signal == SIGPIPE) << fd << ": " << Describe(result);
  }
}

}  // namespace
}  // namespace platform
