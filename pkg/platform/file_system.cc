#include "pkg/platform/file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

bool HoldsZeroByte(const std::string& path) { return path.find('\0') != std::string::npos; }

Outcome<struct stat> StatusOf(const std::string& path, int (*query)(const char*, struct stat*)) {
  Outcome<struct stat> outcome;
  if (HoldsZeroByte(path)) {
    outcome.error = EINVAL;
  } else {
    outcome.error = RepeatedOutcome<int>([&] { return query(path.c_str(), &outcome.value); }).error;
  }
  return outcome;
}

Outcome<int> Open(const std::string& path, int flags, mode_t creation_mode) {
  if (HoldsZeroByte(path)) return {-1, EINVAL};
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
  return Open(path, O_WRONLY | O_CREAT | O_CLOEXEC, creation_mode);
}

Outcome<int> OpenForReading(const std::string& path) { return Open(path, O_RDONLY | O_CLOEXEC, 0); }

Outcome<struct stat> OpenFileStatus(int fd) {
  Outcome<struct stat> outcome;
  outcome.error = RepeatedOutcome<int>([&] { return fstat(fd, &outcome.value); }).error;
  return outcome;
}

int SetOpenFileMode(int fd, mode_t mode) {
  return RepeatedOutcome<int>([&] { return fchmod(fd, mode); }).error;
}

int TruncateOpenFile(int fd) {
  return RepeatedOutcome<int>([&] { return ftruncate(fd, 0); }).error;
}

Outcome<std::size_t> Write(int fd, std::span<const std::uint8_t> bytes) {
  return RepeatedOutcome<std::size_t>([&] { return write(fd, bytes.data(), bytes.size()); });
}

Outcome<std::size_t> Read(int fd, std::span<std::uint8_t> buffer) {
  return RepeatedOutcome<std::size_t>([&] { return read(fd, buffer.data(), buffer.size()); });
}

int CloseOnce(int fd) { return close(fd) == 0 ? 0 : errno; }

}  // namespace platform
