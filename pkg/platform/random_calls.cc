/*
 * Wraps the kernel's random generator, the monotonic clock and a sleep that outlasts signals.
 */
#include "pkg/platform/random_calls.h"

#include <sys/random.h>
#include <time.h>

#include <cerrno>

namespace platform {

Outcome<std::size_t> GetRandom(std::span<std::uint8_t> buffer, unsigned int flags) {
  return RepeatedOutcome<std::size_t>(
      [&] { return getrandom(buffer.data(), buffer.size(), flags); });
}

std::chrono::nanoseconds MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void SleepFor(std::chrono::nanoseconds duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  // nanosleep refuses a nanosecond part of a full second or more, so 1.5 s is split into 1 and
  // 500,000,000.
  timespec left{seconds.count(), (duration - seconds).count()};
  // An interrupted nanosleep stores the time still to go in `left`, so the next round sleeps just
  // the rest.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
