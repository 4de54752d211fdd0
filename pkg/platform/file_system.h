#ifndef PKG_PLATFORM_FILE_SYSTEM_H_
#define PKG_PLATFORM_FILE_SYSTEM_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "pkg/platform/outcome.h"

namespace platform {

// One function per system call. Each repeats its call while a signal interrupts it, except
// CloseOnce. A path holding a zero byte fails with EINVAL before it reaches the kernel, which
// would cut it short and act on another name.

/// stat(2): the status of `path`, following symbolic links.
Outcome<struct stat> StatPath(const std::string& path);

/// lstat(2): the status of `path` itself, not following a final symbolic link.
Outcome<struct stat> LinkStatPath(const std::string& path);

/// mkdir(2) with `mode` less the umask: 0 or the errno.
int MakeDirectory(const std::string& path, mode_t mode);

/// open(2) for writing only, created with `creation_mode` less the umask if missing, close-on-exec,
/// never truncated: the new descriptor.
Outcome<int> OpenForWriting(const std::string& path, mode_t creation_mode);

/// open(2) for reading only, close-on-exec: the new descriptor.
Outcome<int> OpenForReading(const std::string& path);

/// open(2) for reading only, close-on-exec, never as the controlling terminal, and non-blocking,
/// so that a FIFO at `path` cannot hold the open up: the new descriptor, still non-blocking.
Outcome<int> OpenDeviceForReading(const std::string& path);

/// open(2) for reading and writing, inherited across exec, as a stand-in for a standard
/// descriptor: the new descriptor.
Outcome<int> OpenForReadingAndWriting(const std::string& path);

/// fcntl(2) F_GETFD: the descriptor's flags; EBADF when `fd` is not open.
Outcome<int> DescriptorFlags(int fd);

/// fcntl(2) F_GETFL: the open file's status flags and access mode.
Outcome<int> FileStatusFlags(int fd);

/// fcntl(2) F_SETFL: sets the status flags that can change (O_NONBLOCK among them): 0 or errno.
int SetFileStatusFlags(int fd, int flags);

/// fstat(2): the status of an open file.
Outcome<struct stat> OpenFileStatus(int fd);

/// fchmod(2): 0 or the errno.
int SetOpenFileMode(int fd, mode_t mode);

/// ftruncate(2) to length zero: 0 or the errno.
int TruncateOpenFile(int fd);

/// write(2) of `bytes` from their start: how many it took (0 included).
Outcome<std::size_t> Write(int fd, std::span<const std::uint8_t> bytes);

/// read(2) into `buffer`: how many bytes came (0 at the end of the file).
Outcome<std::size_t> Read(int fd, std::span<std::uint8_t> buffer);

/// close(2), made once even when interrupted (the descriptor is gone either way): 0 or errno.
int CloseOnce(int fd);

}  // namespace platform

#endif  // PKG_PLATFORM_FILE_SYSTEM_H_
