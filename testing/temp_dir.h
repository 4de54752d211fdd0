#ifndef TESTING_TEMP_DIR_H_
#define TESTING_TEMP_DIR_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

/// A fresh directory under /tmp, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  /// `name` joined to the directory's path.
  std::string Join(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

/// The whole content of a file; fails the test's expectations loudly if unreadable.
std::string ReadFileBytes(const std::string& path);

/// Writes `content` to a new or truncated file with mode `mode`.
void WriteFileBytes(const std::string& path, const std::string& content, mode_t mode = 0644);

/// The names in a directory, sorted byte-wise, without "." and ".."; a single
/// "<unlistable: PATH>" when it cannot be read, so that the test's expectations fail loudly.
std::vector<std::string> ListDirectory(const std::string& path);

/// The permission bits of a path (following links), or -1.
int PermissionBits(const std::string& path);

}  // namespace testing_support

#endif  // TESTING_TEMP_DIR_H_
