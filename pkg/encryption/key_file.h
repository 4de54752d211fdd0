#ifndef PKG_ENCRYPTION_KEY_FILE_H_
#define PKG_ENCRYPTION_KEY_FILE_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "pkg/encryption/error.h"
#include "pkg/encryption/identity.h"
#include "pkg/platform/system_error_text.h"

namespace encryption {

/// A failed file-system step: its operation word ("mkdir", "open", "chmod", "truncate", "write"
/// or "close"), the path it acted on, and a Linux errno or platform::kNoProgress (a write call
/// that took no bytes and reported no error).
struct FileSystemError {
  std::string Operation;
  std::string Path;
  int Cause = 0;

  /// "OPERATION PATH: REASON", the path unquoted, the reason platform::SystemErrorText(Cause)
  /// ("unexpected EOF" for platform::kNoProgress).
  std::string Text() const;
  /// The same failure as an Error whose text is exactly Text().
  Error ToError() const;
};

/// Makes `directory` and its missing ancestors, each with `mode` (permission bits) less the
/// umask; existing directories stay untouched. Fails with "mkdir" and the directory that failed;
/// a non-directory on the way gives ENOTDIR. Created directories stay after a failure.
std::optional<FileSystemError> EnsureDirectory(const std::string& directory, mode_t mode);

/// Writes `bytes` as the whole content of the file at `path` (links followed, created with `mode`
/// less the umask if missing). A regular file gets exactly `mode` and length zero before any byte
/// goes in, keeping its inode and owner; a device or pipe keeps its mode and is not truncated.
/// A failing mode step ("chmod") leaves an existing file as it was. The path in errors is `path`.
/// Broken pipes and the file-size limit give errors only after platform::SetUpWriteSignals.
std::optional<FileSystemError> WriteKeyFile(const std::string& path,
                                            std::span<const std::uint8_t> bytes, mode_t mode);

/// Saves the identity's private key record at `path`: creates the path's directory (0700 less
/// the umask) as needed, then writes the file with mode 0600. `identity.PrivateKey` must be set.
/// The first failure comes back unchanged. A write to a pipe without a reader, or past the
/// file-size limit, gives "broken pipe" or "file too large" only once platform::SetUpWriteSignals
/// has run; before that it ends the process by SIGPIPE or SIGXFSZ.
std::optional<Error> SaveIdentity(const IdentityInfo& identity, const std::string& path);

}  // namespace encryption

#endif  // PKG_ENCRYPTION_KEY_FILE_H_
