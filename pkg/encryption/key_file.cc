#include "pkg/encryption/key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "pkg/encryption/interrupted.h"
#include "pkg/encryption/key_records.h"
#include "pkg/encryption/path.h"
#include "pkg/encryption/secret_bytes.h"
#include "pkg/encryption/system_error_text.h"

namespace encryption {

namespace {

constexpr mode_t kPermissionBits = 0777;
constexpr std::size_t kMaxWriteSize = std::size_t{1} << 30;

// The platform layer. Each call gives 0 or the errno of its failure and is made again when a
// signal interrupts it; only close is made once.

template <typename Call>
int Repeating(Call call) {
  return RepeatInterrupted(call) < 0 ? errno : 0;
}

// The kernel would cut such a path short at the zero byte and act on another name.
bool HoldsZeroByte(const std::string& path) { return path.find('\0') != std::string::npos; }

int StatPath(const std::string& path, struct stat* status) {
  if (HoldsZeroByte(path)) return EINVAL;
  return Repeating([&] { return stat(path.c_str(), status); });
}

int LstatPath(const std::string& path, struct stat* status) {
  if (HoldsZeroByte(path)) return EINVAL;
  return Repeating([&] { return lstat(path.c_str(), status); });
}

int MakeDirectory(const std::string& path, mode_t mode) {
  if (HoldsZeroByte(path)) return EINVAL;
  return Repeating([&] { return mkdir(path.c_str(), mode); });
}

int OpenForWriting(const std::string& path, mode_t creation_mode, int* fd) {
  if (HoldsZeroByte(path)) return EINVAL;
  return Repeating([&] {
    *fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, creation_mode);
    return *fd;
  });
}

int StatOpenFile(int fd, struct stat* status) {
  return Repeating([&] { return fstat(fd, status); });
}

int SetOpenFileMode(int fd, mode_t mode) {
  return Repeating([&] { return fchmod(fd, mode); });
}

int TruncateOpenFile(int fd) {
  return Repeating([&] { return ftruncate(fd, 0); });
}

int WriteSome(int fd, std::span<const std::uint8_t> chunk, std::size_t* written) {
  ssize_t count = 0;
  const int failure = Repeating([&] { return count = write(fd, chunk.data(), chunk.size()); });
  *written = failure == 0 ? static_cast<std::size_t>(count) : 0;
  return failure;
}

int CloseOnce(int fd) { return close(fd) == 0 ? 0 : errno; }

// Length of the parent of the first `length` bytes of `directory`: trailing slashes, the last
// element and the one slash before it go. 0 when there is no parent to make first.
std::size_t ParentLength(const std::string& directory, std::size_t length) {
  std::size_t end = length;
  while (end > 0 && directory[end - 1] == '/') --end;
  while (end > 0 && directory[end - 1] != '/') --end;
  return end > 1 ? end - 1 : 0;
}

// Writes all of `bytes`; 0, the errno of the failing call, or kNoProgress.
int WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    std::size_t written = 0;
    const int failure = WriteSome(fd, bytes.first(std::min(bytes.size(), kMaxWriteSize)), &written);
    if (failure != 0) return failure;
    if (written == 0) return kNoProgress;
    bytes = bytes.subspan(written);
  }
  return 0;
}

}  // namespace

std::string FileSystemError::Text() const {
  return Operation + " " + Path + ": " +
         (Cause == kNoProgress ? std::string("unexpected EOF") : SystemErrorText(Cause));
}

Error FileSystemError::ToError() const { return Error{Text()}; }

std::optional<FileSystemError> EnsureDirectory(const std::string& directory, mode_t mode) {
  // Look from the directory upwards until a level exists, remembering the missing ones as
  // prefix lengths (deepest first); a loop, so a very deep path cannot exhaust the stack.
  std::vector<std::size_t> missing;
  std::size_t length = directory.size();
  for (;;) {
    const std::string level = directory.substr(0, length);
    struct stat status;
    if (StatPath(level, &status) == 0) {
      if (S_ISDIR(status.st_mode)) break;
      return FileSystemError{"mkdir", level, ENOTDIR};
    }
    missing.push_back(length);
    length = ParentLength(directory, length);
    if (length == 0) break;
  }
  for (auto next = missing.rbegin(); next != missing.rend(); ++next) {
    const std::string level = directory.substr(0, *next);
    const int failure = MakeDirectory(level, mode & kPermissionBits);
    if (failure == 0) continue;
    // Another process may have made it in the meantime; only a real directory counts.
    struct stat status;
    if (LstatPath(level, &status) == 0 && S_ISDIR(status.st_mode)) continue;
    return FileSystemError{"mkdir", level, failure};
  }
  return std::nullopt;
}

std::optional<FileSystemError> WriteKeyFile(const std::string& path,
                                            std::span<const std::uint8_t> bytes, mode_t mode) {
  const mode_t permissions = mode & kPermissionBits;
  int fd = -1;
  if (const int failure = OpenForWriting(path, permissions, &fd); failure != 0) {
    return FileSystemError{"open", path, failure};
  }
  // The mode is set before the truncation so that a file we may not take over keeps its content.
  struct stat status;
  int failure = StatOpenFile(fd, &status);
  const bool regular = failure == 0 && S_ISREG(status.st_mode);
  if (regular) failure = SetOpenFileMode(fd, permissions);
  if (failure != 0) {
    CloseOnce(fd);
    return FileSystemError{"chmod", path, failure};
  }
  // An empty file needs no truncation, and skipping it spares a new file the flush to disk
  // that some file systems start on close after a truncation to zero.
  if (regular && status.st_size > 0) {
    if (const int truncate_failure = TruncateOpenFile(fd); truncate_failure != 0) {
      CloseOnce(fd);
      return FileSystemError{"truncate", path, truncate_failure};
    }
  }
  const int write_failure = WriteAll(fd, bytes);
  const int close_failure = CloseOnce(fd);
  if (write_failure != 0) return FileSystemError{"write", path, write_failure};
  if (close_failure != 0) return FileSystemError{"close", path, close_failure};
  return std::nullopt;
}

std::optional<Error> SaveIdentity(const IdentityInfo& identity, const std::string& path) {
  Result<SecretBytes> record = EncodePrivateKeyRecord(*identity.PrivateKey);
  if (record.error) return record.error;
  if (auto failure = EnsureDirectory(PathDirectory(path), 0700)) return failure->ToError();
  if (auto failure = WriteKeyFile(path, record.value.span(), 0600)) return failure->ToError();
  return std::nullopt;
}

}  // namespace encryption
