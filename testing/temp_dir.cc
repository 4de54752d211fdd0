/*
 * Gives tests a scratch directory and small helpers to fill and inspect it. Failing to create the
 * directory or write a file aborts the process, while a path that cannot be opened or examined
 * comes back as a marker text or -1 for the test to compare.
 */
#include "testing/temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testing_support {

TempDir::TempDir() {
  // mkdtemp replaces the six X characters in place, so the string must be writable and is kept
  // only afterwards.
  std::string name = "/tmp/identity-XXXXXX";
  if (mkdtemp(name.data()) == nullptr) std::abort();
  path_ = name;
}

TempDir::~TempDir() {
  // FTW_DEPTH visits a directory after its contents, as remove needs it empty; FTW_PHYS removes
  // links without following them.
  nftw(
      path_.c_str(),
      [](const char* path, const struct stat*, int type, FTW*) {
        // Give back search and write rights that a test took away, so that all can go.
        if (type == FTW_DP) chmod(path, 0700);
        remove(path);
        return 0;
      },
      16, FTW_DEPTH | FTW_PHYS);
}

std::string ReadFileBytes(const std::string& path) {
  std::string content;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<unreadable: " + path + ">";
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<size_t>(n));
  close(fd);
  return content;
}

void WriteFileBytes(const std::string& path, const std::string& content, mode_t mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) std::abort();
  if (write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
    std::abort();
  }
  // open applies the umask and ignores the mode for an existing file; with umask 022, 0666 would
  // become 0644.
  fchmod(fd, mode);
  close(fd);
}

std::vector<std::string> ListDirectory(const std::string& path) {
  DIR* directory = opendir(path.c_str());
  if (directory == nullptr) return {"<unlistable: " + path + ">"};
  std::vector<std::string> names;
  while (const dirent* entry = readdir(directory)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  closedir(directory);
  std::sort(names.begin(), names.end());
  return names;
}

int PermissionBits(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return -1;
  // Drops the file type but keeps the setuid, setgid and sticky bits: 0100644 gives 0644.
  return static_cast<int>(status.st_mode & 07777);
}

}  // namespace testing_support
