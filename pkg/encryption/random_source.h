#ifndef PKG_ENCRYPTION_RANDOM_SOURCE_H_
#define PKG_ENCRYPTION_RANDOM_SOURCE_H_

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pkg/encryption/error.h"

namespace encryption {

/// A source of random bytes.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  /// Places up to buffer.size() random bytes at the start of `buffer` and returns how many.
  virtual Result<std::size_t> ReadRandom(std::span<std::uint8_t> buffer) = 0;
};

/// The kernel calls behind the secure source; tests replace them to reach the slow paths.
struct KernelRandomCalls {
  /// getrandom(2): the bytes placed, or -1 with errno set.
  ssize_t (*get_random)(void* buffer, std::size_t size, unsigned int flags);
  /// Waits up to `timeout_ms` for the kernel's pool: 1 ready, 0 timed out, -1 can't tell.
  int (*wait_for_pool)(int timeout_ms);
  /// Fills `buffer` from /dev/urandom: 0, or the errno of the failure (-1 for end of file).
  int (*read_urandom)(std::span<std::uint8_t> buffer);
};

/// The kernel's calls, as the process makes them.
KernelRandomCalls SystemRandomCalls();

/// Reads the kernel's generator: getrandom(2), or /dev/urandom where the kernel lacks it.
/// Always fills the whole buffer; a failure of the kernel ends the process with status 2.
/// If the first read is still blocked after `warning_delay`, one warning goes to `warning_fd`.
class KernelRandomSource final : public RandomSource {
 public:
  explicit KernelRandomSource(KernelRandomCalls calls = SystemRandomCalls(),
                              std::chrono::milliseconds warning_delay = std::chrono::seconds(60),
                              int warning_fd = 2);

  Result<std::size_t> ReadRandom(std::span<std::uint8_t> buffer) override;

 private:
  void Fill(std::span<std::uint8_t> buffer, unsigned int flags);

  KernelRandomCalls calls_;
  std::chrono::milliseconds warning_delay_;
  int warning_fd_;
  std::atomic<bool> first_read_taken_{false};
  std::atomic<bool> no_getrandom_{false};
};

/// The process-wide secure source that GenerateIdentity draws from.
RandomSource& SecureRandomSource();

}  // namespace encryption

#endif  // PKG_ENCRYPTION_RANDOM_SOURCE_H_
