#ifndef PKG_PLATFORM_STREAM_WRITE_H_
#define PKG_PLATFORM_STREAM_WRITE_H_

#include <cstddef>
#include <span>
#include <string_view>

namespace platform {

/// The most pieces that one stream write gathers.
inline constexpr std::size_t kMaxStreamPieces = 8;

/// Hands the pieces, back to back, to standard output or standard error (`fd`) in one
/// gathering write without buffering: continues partial writes, repeats interrupted ones,
/// waits on a stream that is not ready, and drops the rest on any other failure. A reader that
/// has gone ends the process by SIGPIPE. Allocates nothing; pieces past kMaxStreamPieces are
/// not written.
void WriteToStream(int fd, std::span<const std::string_view> pieces);

/// The same for one piece.
inline void WriteToStream(int fd, std::string_view bytes) { WriteToStream(fd, {&bytes, 1}); }

}  // namespace platform

#endif  // PKG_PLATFORM_STREAM_WRITE_H_
