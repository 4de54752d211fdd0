#ifndef PKG_PLATFORM_RANDOM_CALLS_H_
#define PKG_PLATFORM_RANDOM_CALLS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pkg/platform/outcome.h"

namespace platform {

/// getrandom(2) into `buffer` with `flags`, repeated while interrupted: how many bytes came.
Outcome<std::size_t> GetRandom(std::span<std::uint8_t> buffer, unsigned int flags);

/// The time of the monotonic clock.
std::chrono::nanoseconds MonotonicNow();

/// Sleeps for `duration`, also through signals that interrupt it.
void SleepFor(std::chrono::nanoseconds duration);

}  // namespace platform

#endif  // PKG_PLATFORM_RANDOM_CALLS_H_
