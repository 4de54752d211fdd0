#ifndef PKG_ENCRYPTION_SECURE_RANDOM_SOURCE_H_
#define PKG_ENCRYPTION_SECURE_RANDOM_SOURCE_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pkg/encryption/random_source.h"
#include "pkg/platform/outcome.h"
#include "pkg/platform/process.h"

namespace encryption {

/// The kernel calls behind the secure source; tests replace them to reach the slow paths.
struct KernelRandomCalls {
  /// getrandom(2) with the given flags, interrupted calls repeated: the bytes placed, or errno.
  platform::Outcome<std::size_t> (*get_random)(std::span<std::uint8_t> buffer, unsigned int flags);
  /// The monotonic clock.
  std::chrono::nanoseconds (*now)();
  /// Sleeps for the given time.
  void (*sleep_for)(std::chrono::nanoseconds duration);
  /// Fills `buffer` from /dev/urandom: 0, the errno of the failure, platform::kNoProgress when
  /// the device ends before the buffer is full, or kNotTheKernelDevice.
  int (*read_urandom)(std::span<std::uint8_t> buffer);
};

/// What read_urandom gives when /dev/urandom is not the kernel's random device (a character
/// device 1:9), but a file, a FIFO or another device put in its place.
inline constexpr int kNotTheKernelDevice = -2;

/// The kernel's calls, as the process makes them.
KernelRandomCalls SystemRandomCalls();

/// How long the first read may wait for the kernel's pool before it says so.
inline constexpr std::chrono::milliseconds kBlockedWarningDelay = std::chrono::seconds(60);

/// How often a first read that finds the pool not ready asks again.
inline constexpr std::chrono::milliseconds kPoolPollInterval{10};

/// Reads the kernel's generator: getrandom(2), or /dev/urandom where the kernel lacks it, and
/// then only when it is the kernel's device.
/// Always fills the whole buffer and returns its length. If the first read finds the pool not
/// ready, it asks again every kPoolPollInterval, writes one warning line to `warning_fd` once
/// `warning_delay` has passed, and then blocks until the pool is ready; later reads block
/// plainly. Any other failure of the kernel ends the process with status 2 after a fatal
/// message and a trace.
class KernelRandomSource final : public RandomSource {
 public:
  explicit KernelRandomSource(KernelRandomCalls calls = SystemRandomCalls(),
                              std::chrono::milliseconds warning_delay = kBlockedWarningDelay,
                              int warning_fd = platform::kStandardError);

  Result<std::size_t> ReadRandom(std::span<std::uint8_t> buffer) override;

 private:
  void Fill(std::span<std::uint8_t> buffer, bool first_read);

  KernelRandomCalls calls_;
  std::chrono::milliseconds warning_delay_;
  int warning_fd_;
  std::atomic<bool> first_read_taken_{false};
  std::atomic<bool> no_getrandom_{false};
};

/// The process-wide secure source that GenerateIdentity draws from (a KernelRandomSource).
RandomSource& SecureRandomSource();

}  // namespace encryption

#endif  // PKG_ENCRYPTION_SECURE_RANDOM_SOURCE_H_
