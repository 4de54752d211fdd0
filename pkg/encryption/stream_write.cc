#include "pkg/encryption/stream_write.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "pkg/encryption/interrupted.h"

namespace encryption {

namespace {

// Blocks until `fd` takes bytes again; false when waiting itself fails.
bool WaitUntilWritable(int fd) {
  pollfd entry{fd, POLLOUT, 0};
  return RepeatInterrupted([&] { return poll(&entry, 1, -1); }) >= 0;
}

}  // namespace

void WriteToStream(int fd, std::string_view bytes) {
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = write(fd, next, left);
    if (written > 0) {
      next += written;
      left -= static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (WaitUntilWritable(fd)) continue;
      return;
    }
    if (written < 0 && errno == EPIPE) DieOfBrokenPipe();
    return;  // A stream that refuses the line loses it; the run goes on.
  }
}

void DieOfBrokenPipe() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe_only, nullptr);
  raise(SIGPIPE);
  kill(getpid(), SIGPIPE);
  _exit(1);  // Not reached: the default action of SIGPIPE ends the process.
}

}  // namespace encryption
