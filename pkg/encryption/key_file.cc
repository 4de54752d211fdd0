#include "pkg/encryption/key_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "pkg/encryption/key_records.h"
#include "pkg/encryption/path.h"
#include "pkg/encryption/secret_bytes.h"
#include "pkg/platform/file_system.h"
#include "pkg/platform/system_error_text.h"

namespace encryption {

namespace {

constexpr mode_t kPermissionBits = 0777;
// Each write call passes at most 2^30 bytes, well below the most that Linux moves in one call
// (0x7ffff000), so that no call is cut short by that limit alone.
constexpr std::size_t kMaxWriteSize = std::size_t{1} << 30;

// Length of the parent of the first `length` bytes of `directory`: trailing slashes, the last
// element and the one slash before it go. 0 when there is no parent to make first.
std::size_t ParentLength(const std::string& directory, std::size_t length) {
  std::size_t end = length;
  while (end > 0 && directory[end - 1] == '/') --end;
  while (end > 0 && directory[end - 1] != '/') --end;
  return end > 1 ? end - 1 : 0;
}

// Writes all of `bytes`; 0, the errno of the failing call, or platform::kNoProgress.
int WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const platform::Outcome<std::size_t> written =
        platform::Write(fd, bytes.first(std::min(bytes.size(), kMaxWriteSize)));
    if (written.error != 0) return written.error;
    if (written.value == 0) return platform::kNoProgress;
    bytes = bytes.subspan(std::min(written.value, bytes.size()));
  }
  return 0;
}

}  // namespace

std::string FileSystemError::Text() const {
  return Operation + " " + Path + ": " + platform::SystemErrorText(Cause);
}

Error FileSystemError::ToError() const { return Error{Text()}; }

std::optional<FileSystemError> EnsureDirectory(const std::string& directory, mode_t mode) {
  // Look from the directory upwards until a level exists, remembering the missing ones as
  // prefix lengths (deepest first); a loop, so a very deep path cannot exhaust the stack.
  std::vector<std::size_t> missing;
  std::size_t length = directory.size();
  for (;;) {
    const std::string level = directory.substr(0, length);
    const platform::Outcome<struct stat> status = platform::StatPath(level);
    if (status.error == 0) {
      if (S_ISDIR(status.value.st_mode)) break;
      return FileSystemError{"mkdir", level, ENOTDIR};
    }
    missing.push_back(length);
    length = ParentLength(directory, length);
    if (length == 0) break;
  }
  for (auto next = missing.rbegin(); next != missing.rend(); ++next) {
    const std::string level = directory.substr(0, *next);
    const int failure = platform::MakeDirectory(level, mode & kPermissionBits);
    if (failure == 0) continue;
    // Another process may have made it in the meantime; only a real directory counts.
    const platform::Outcome<struct stat> status = platform::LinkStatPath(level);
    if (status.error == 0 && S_ISDIR(status.value.st_mode)) continue;
    return FileSystemError{"mkdir", level, failure};
  }
  return std::nullopt;
}

std::optional<FileSystemError> WriteKeyFile(const std::string& path,
                                            std::span<const std::uint8_t> bytes, mode_t mode) {
  const mode_t permissions = mode & kPermissionBits;
  const platform::Outcome<int> opened = platform::OpenForWriting(path, permissions);
  if (opened.error != 0) return FileSystemError{"open", path, opened.error};
  const int fd = opened.value;
  // The mode is set before the truncation so that a file we may not take over keeps its content.
  const platform::Outcome<struct stat> status = platform::OpenFileStatus(fd);
  const bool regular = status.error == 0 && S_ISREG(status.value.st_mode);
  const int mode_failure = regular ? platform::SetOpenFileMode(fd, permissions) : status.error;
  if (mode_failure != 0) {
    platform::CloseOnce(fd);
    return FileSystemError{"chmod", path, mode_failure};
  }
  // An empty file needs no truncation, and skipping it spares a new file the flush to disk
  // that some file systems start on close after a truncation to zero.
  if (regular && status.value.st_size > 0) {
    if (const int truncate_failure = platform::TruncateOpenFile(fd); truncate_failure != 0) {
      platform::CloseOnce(fd);
      return FileSystemError{"truncate", path, truncate_failure};
    }
  }
  const int write_failure = WriteAll(fd, bytes);
  const int close_failure = platform::CloseOnce(fd);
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
