#ifndef PKG_ENCRYPTION_STREAM_WRITE_H_
#define PKG_ENCRYPTION_STREAM_WRITE_H_

#include <string_view>

namespace encryption {

/// Hands `bytes` to standard output or standard error (`fd` 1 or 2) without buffering:
/// continues partial writes, repeats interrupted ones, waits on a stream that is not ready,
/// and drops the rest on any other failure. A reader that has gone ends the process by SIGPIPE.
void WriteToStream(int fd, std::string_view bytes);

/// Ends the process by SIGPIPE with its default action, whatever its disposition or mask.
[[noreturn]] void DieOfBrokenPipe();

}  // namespace encryption

#endif  // PKG_ENCRYPTION_STREAM_WRITE_H_
