#ifndef PKG_ENCRYPTION_PATH_H_
#define PKG_ENCRYPTION_PATH_H_

#include <string>
#include <string_view>

namespace encryption {

/// The shortest slash-separated path that names the same place lexically: runs of slashes become
/// one, "." elements go, ".." removes the element before it (never the root; leading ".." stay
/// in a relative path). Works on bytes alone; "." for a result that would be empty.
std::string CleanPath(std::string_view path);

/// The directory part of `path`: everything up to and including its last slash, cleaned with
/// CleanPath; "." when `path` holds no slash. The last element is always dropped.
std::string PathDirectory(std::string_view path);

}  // namespace encryption

#endif  // PKG_ENCRYPTION_PATH_H_
