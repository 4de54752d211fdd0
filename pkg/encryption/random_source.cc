#include "pkg/encryption/random_source.h"

#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "pkg/encryption/interrupted.h"
#include "pkg/encryption/stream_write.h"
#include "pkg/encryption/system_error_text.h"

namespace encryption {

namespace {

constexpr char kBlockedWarning[] =
    "warning: reading random data from the kernel has been blocked for 60 seconds\n";

ssize_t SystemGetRandom(void* buffer, std::size_t size, unsigned int flags) {
  return getrandom(buffer, size, flags);
}

// /dev/random turns readable once the kernel's pool is initialised.
int SystemWaitForPool(int timeout_ms) {
  const int fd = RepeatInterrupted([] { return open("/dev/random", O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return -1;
  pollfd entry{fd, POLLIN, 0};
  const int ready = RepeatInterrupted([&] { return poll(&entry, 1, timeout_ms); });
  close(fd);
  return ready < 0 ? -1 : (ready > 0 ? 1 : 0);
}

int SystemReadUrandom(std::span<std::uint8_t> buffer) {
  const int fd = RepeatInterrupted([] { return open("/dev/urandom", O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return errno;
  int failure = 0;
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t n = read(fd, buffer.data() + filled, buffer.size() - filled);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      failure = n < 0 ? errno : -1;
      break;
    }
  }
  close(fd);
  return failure;
}

// The kernel's generator is beyond repair for this process: say why, show the way here, stop.
[[noreturn]] void DieOfRandomFailure(int number) {
  const std::string reason = number < 0 ? "unexpected EOF" : SystemErrorText(number);
  WriteToStream(
      2, "fatal error: reading random data from the kernel failed: " + reason + "\n\ntrace:\n");
  void* frames[64];
  const int depth = backtrace(frames, 64);
  backtrace_symbols_fd(frames, depth, 2);
  _exit(2);
}

}  // namespace

KernelRandomCalls SystemRandomCalls() {
  return {SystemGetRandom, SystemWaitForPool, SystemReadUrandom};
}

KernelRandomSource::KernelRandomSource(KernelRandomCalls calls,
                                       std::chrono::milliseconds warning_delay, int warning_fd)
    : calls_(calls), warning_delay_(warning_delay), warning_fd_(warning_fd) {}

Result<std::size_t> KernelRandomSource::ReadRandom(std::span<std::uint8_t> buffer) {
  if (!first_read_taken_.exchange(true)) {
    // Only the first read watches the clock: ask without blocking, and if the pool is not
    // ready, wait for it with a deadline so that a long wait can be reported once.
    Fill(buffer, GRND_NONBLOCK);
  } else {
    Fill(buffer, 0);
  }
  return {buffer.size(), std::nullopt};
}

void KernelRandomSource::Fill(std::span<std::uint8_t> buffer, unsigned int flags) {
  std::size_t filled = 0;
  while (filled < buffer.size() && !no_getrandom_) {
    const ssize_t n = calls_.get_random(buffer.data() + filled, buffer.size() - filled, flags);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ENOSYS) {
      no_getrandom_ = true;
      break;
    }
    if (n < 0 && errno == EAGAIN && (flags & GRND_NONBLOCK) != 0) {
      const int ready = calls_.wait_for_pool(static_cast<int>(warning_delay_.count()));
      if (ready == 0) WriteToStream(warning_fd_, kBlockedWarning);
      flags = 0;  // From here on the read simply blocks until the pool is ready.
      continue;
    }
    DieOfRandomFailure(n < 0 ? errno : -1);
  }
  if (filled < buffer.size()) {
    const int failure = calls_.read_urandom(buffer.subspan(filled));
    if (failure != 0) DieOfRandomFailure(failure);
  }
}

RandomSource& SecureRandomSource() {
  static KernelRandomSource source;
  return source;
}

}  // namespace encryption
