#include "pkg/encryption/secure_random_source.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "pkg/platform/fatal.h"
#include "pkg/platform/file_system.h"
#include "pkg/platform/random_calls.h"
#include "pkg/platform/stream_write.h"
#include "pkg/platform/system_error_text.h"

namespace encryption {

namespace {

constexpr std::string_view kBlockedWarning =
    "warning: reading random data from the kernel has been blocked for 60 seconds\n";

// The kernel's /dev/urandom: a character device with major 1, minor 9.
constexpr unsigned int kRandomDeviceMajor = 1;
constexpr unsigned int kUrandomMinor = 9;

bool IsTheKernelDevice(const struct stat& status) {
  return S_ISCHR(status.st_mode) && major(status.st_rdev) == kRandomDeviceMajor &&
         minor(status.st_rdev) == kUrandomMinor;
}

// Opened without waiting, so that a FIFO in the device's place cannot hold the open up; only the
// kernel's device is read, and then with plain blocking reads.
int ReadOpenUrandom(int fd, std::span<std::uint8_t> buffer) {
  const platform::Outcome<struct stat> status = platform::OpenFileStatus(fd);
  if (status.error != 0) return status.error;
  if (!IsTheKernelDevice(status.value)) return kNotTheKernelDevice;
  const platform::Outcome<int> flags = platform::FileStatusFlags(fd);
  if (flags.error != 0) return flags.error;
  if (const int failure = platform::SetFileStatusFlags(fd, flags.value & ~O_NONBLOCK)) {
    return failure;
  }
  while (!buffer.empty()) {
    const platform::Outcome<std::size_t> read = platform::Read(fd, buffer);
    if (read.error != 0) return read.error;
    if (read.value == 0) return platform::kNoProgress;
    buffer = buffer.subspan(std::min(read.value, buffer.size()));
  }
  return 0;
}

int ReadUrandom(std::span<std::uint8_t> buffer) {
  const platform::Outcome<int> opened = platform::OpenDeviceForReading("/dev/urandom");
  if (opened.error != 0) return opened.error;
  const int failure = ReadOpenUrandom(opened.value, buffer);
  platform::CloseOnce(opened.value);
  return failure;
}

// The kernel's generator is beyond repair for this process: say why, show the way here, stop.
[[noreturn]] void DieOfRandomFailure(int error) {
  platform::ErrnoTextBuffer spare;
  const std::string_view reason = error == kNotTheKernelDevice
                                      ? "/dev/urandom is not the kernel's random device"
                                      : platform::SystemErrorTextView(error, spare);
  platform::DieFatallyWithTrace({"reading random data from the kernel failed: ", reason});
}

}  // namespace

KernelRandomCalls SystemRandomCalls() {
  return {platform::GetRandom, platform::MonotonicNow, platform::SleepFor, ReadUrandom};
}

KernelRandomSource::KernelRandomSource(KernelRandomCalls calls,
                                       std::chrono::milliseconds warning_delay, int warning_fd)
    : calls_(calls), warning_delay_(warning_delay), warning_fd_(warning_fd) {}

Result<std::size_t> KernelRandomSource::ReadRandom(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) return {0, std::nullopt};  // reads nothing, so it is no first read
  Fill(buffer, !first_read_taken_.exchange(true));
  return {buffer.size(), std::nullopt};
}

void KernelRandomSource::Fill(std::span<std::uint8_t> buffer, bool first_read) {
  // Only the first read watches the clock: it asks without blocking, and while the pool is not
  // ready it asks again after a pause, so that a long wait is noticed without a timer, a thread
  // or a descriptor. Once the warning is out it simply blocks.
  unsigned int flags = first_read ? GRND_NONBLOCK : 0;
  std::chrono::nanoseconds deadline{0};
  bool waiting = false;
  while (!buffer.empty() && !no_getrandom_) {
    const platform::Outcome<std::size_t> read = calls_.get_random(buffer, flags);
    if (read.error == 0 && read.value > 0) {
      buffer = buffer.subspan(std::min(read.value, buffer.size()));
      continue;
    }
    if (read.error == ENOSYS) {
      no_getrandom_ = true;
      break;
    }
    if (read.error == EAGAIN && (flags & GRND_NONBLOCK) != 0) {
      const std::chrono::nanoseconds now = calls_.now();
      if (!waiting) {
        waiting = true;
        deadline = now + warning_delay_;
      }
      if (now >= deadline) {
        platform::WriteToStream(warning_fd_, kBlockedWarning);
        flags = 0;
      } else {
        calls_.sleep_for(std::min<std::chrono::nanoseconds>(kPoolPollInterval, deadline - now));
      }
      continue;
    }
    DieOfRandomFailure(read.error != 0 ? read.error : platform::kNoProgress);
  }
  if (!buffer.empty()) {
    const int failure = calls_.read_urandom(buffer);
    if (failure != 0) DieOfRandomFailure(failure);
  }
}

RandomSource& SecureRandomSource() {
  static KernelRandomSource source;
  return source;
}

}  // namespace encryption
