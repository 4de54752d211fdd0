/*
 * Cleans paths purely as text and takes their directory part, without asking the file system, so
 * symbolic links aren't resolved.
 */
#include "pkg/encryption/path.h"

#include <algorithm>

namespace encryption {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::string cleaned = rooted ? "/" : "";
  // Everything before `kept` stays: the root's slash, or a run of leading ".." elements.
  std::size_t kept = cleaned.size();
  std::size_t next = 0;
  while (next < path.size()) {
    if (path[next] == '/') {
      ++next;
      continue;
    }
    const std::size_t end = std::min(path.find('/', next), path.size());
    const std::string_view element = path.substr(next, end - next);
    next = end;
    if (element == ".") continue;
    if (element == "..") {
      // Only text past `kept` may be removed. In "../a/.." `kept` is 2, so "a" goes and the
      // leading ".." stays; in "/a/.." the slash at 0 lies below `kept` = 1, so the root survives.
      if (cleaned.size() > kept) {
        const std::size_t slash = cleaned.rfind('/');
        cleaned.resize(slash == std::string::npos || slash < kept ? kept : slash);
      } else if (!rooted) {
        if (!cleaned.empty()) cleaned += '/';
        cleaned += "..";
        kept = cleaned.size();
      }
      continue;
    }
    if (!cleaned.empty() && cleaned != "/") cleaned += '/';
    cleaned += element;
  }
  return cleaned.empty() ? "." : cleaned;
}

std::string PathDirectory(std::string_view path) {
  const std::size_t last_slash = path.rfind('/');
  if (last_slash == std::string_view::npos) return CleanPath("");
  // Keeping the slash makes "/x" give "/" and not ".".
  return CleanPath(path.substr(0, last_slash + 1));
}

}  // namespace encryption
