#include "pkg/platform/stream_write.h"

#include <poll.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>

#include "pkg/platform/outcome.h"
#include "pkg/platform/signals.h"

namespace platform {

namespace {

// Blocks until `fd` takes bytes again; false when waiting itself fails.
bool WaitUntilWritable(int fd) {
  pollfd entry{fd, POLLOUT, 0};
  return RepeatInterrupted([&] { return poll(&entry, 1, -1); }) >= 0;
}

// Drops the first `count` bytes from the pieces in `pending`; gives the pieces left.
std::span<iovec> Advance(std::span<iovec> pending, std::size_t count) {
  while (!pending.empty() && count >= pending.front().iov_len) {
    count -= pending.front().iov_len;
    pending = pending.subspan(1);
  }
  if (!pending.empty()) {
    pending.front().iov_base = static_cast<char*>(pending.front().iov_base) + count;
    pending.front().iov_len -= count;
  }
  return pending;
}

}  // namespace

void WriteToStream(int fd, std::span<const std::string_view> pieces) {
  iovec vectors[kMaxStreamPieces];
  std::size_t count = 0;
  for (std::string_view piece : pieces.first(std::min(pieces.size(), kMaxStreamPieces))) {
    if (piece.empty()) continue;
    vectors[count++] = {const_cast<char*>(piece.data()), piece.size()};
  }
  std::span<iovec> pending(vectors, count);
  while (!pending.empty()) {
    const ssize_t written = writev(fd, pending.data(), static_cast<int>(pending.size()));
    if (written > 0) {
      pending = Advance(pending, static_cast<std::size_t>(written));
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

}  // namespace platform
