/*
 * Turns system calls into plain results: a value with error 0, or the errno of the failure. Calls
 * on a path first refuse a zero byte; they and the calls on a descriptor then go through
 * RepeatedOutcome, which tries again on EINTR and picks up errno right after the last try. Calls
 * with nothing to hand back pass on the error alone. No state is kept here, so an opened
 * descriptor is the caller's to close.
 */
#include "pkg/platform/file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// Searches the whole length of the string: "a\0b" has three characters and is caught, whereas
// c_str() would show the kernel just "a".
bool HoldsZeroByte(const std::string& path) { return path.find('\0') != std::string::npos; }

// The status that `query` places in the record it is given, repeated while interrupted.
template <typename Query>
Outcome<struct stat> StatusFrom(Query query) {
  struct stat status {};
  const int error = RepeatedOutcome<int>([&] { return query(&status); }).error;
  // Hands back a fresh zeroed record, not whatever the failed call left in `status`.
  if (error != 0) return Failed<struct stat>(error);
  return {status, 0};
}

Outcome<struct stat> StatusOf(const std::string& path, int (*query)(const char*, struct stat*)) {
  if (HoldsZeroByte(path)) return Failed<struct stat>(EINVAL);
  return StatusFrom([&](struct stat* status) { return query(path.c_str(), status); });
}

Outcome<int> Open(const std::string& path, int flags, mode_t creation_mode) {
  if (HoldsZeroByte(path)) return Failed<int>(EINVAL);
  return RepeatedOutcome<int>([&] { return open(path.c_str(), flags, creation_mode); });
}

}  // namespace

Outcome<struct stat> StatPath(const std::string& path) { return StatusOf(path, stat); }

Outcome<struct stat> LinkStatPath(const std::string& path) { return StatusOf(path, lstat); }

int MakeDirectory(const std::string& path, mode_t mode) {
  if (HoldsZeroByte(path)) return EINVAL;
  return RepeatedOutcome<int>([&] { return mkdir(path.c_str(), mode); }).error;
}

Outcome<int> OpenForWriting(const std::string& path, mode_t creation_mode) {
  // Without O_TRUNC the old contents outlast the open, so a caller can look at the file through
  // OpenFileStatus before TruncateOpenFile empties it.
  return Open(path, O_WRONLY | O_CREAT | O_CLOEXEC, creation_mode);
}

Outcome<int> OpenForReading(const std::string& path) { return Open(path, O_RDONLY | O_CLOEXEC, 0); }

Outcome<int> OpenDeviceForReading(const std::string& path) {
  return Open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
}

// Without O_CLOEXEC, unlike the opens above, so that a program started by exec still finds the
// number open.
Outcome<int> OpenForReadingAndWriting(const std::string& path) { return Open(path, O_RDWR, 0); }

Outcome<int> DescriptorFlags(int fd) {
  return RepeatedOutcome<int>([&] { return fcntl(fd, F_GETFD); });
}

Outcome<int> FileStatusFlags(int fd) {
  return RepeatedOutcome<int>([&] { return fcntl(fd, F_GETFL); });
}

int SetFileStatusFlags(int fd, int flags) {
  return RepeatedOutcome<int>([&] { return fcntl(fd, F_SETFL, flags); }).error;
}

Outcome<struct stat> OpenFileStatus(int fd) {
  return StatusFrom([&](struct stat* status) { return fstat(fd, status); });
}

int SetOpenFileMode(int fd, mode_t mode) {
  return RepeatedOutcome<int>([&] { return fchmod(fd, mode); }).error;
}

int TruncateOpenFile(int fd) {
  return RepeatedOutcome<int>([&] { return ftruncate(fd, 0); }).error;
}

Outcome<std::size_t> Write(int fd, std::span<const std::uint8_t> bytes) {
  // A count below bytes.size() is a success too. An interruption after some bytes have moved gives
  // that count, and sending the rest is left to the caller.
  return RepeatedOutcome<std::size_t>([&] { return write(fd, bytes.data(), bytes.size()); });
}

Outcome<std::size_t> Read(int fd, std::span<std::uint8_t> buffer) {
  return RepeatedOutcome<std::size_t>([&] { return read(fd, buffer.data(), buffer.size()); });
}

// Linux frees the number even when close reports EINTR. A second try could close a descriptor that
// another thread has just been given.
int CloseOnce(int fd) { return close(fd) == 0 ? 0 : errno; }

}  // namespace platform
