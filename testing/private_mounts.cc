#include "testing/private_mounts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "testing/child_process.h"

namespace testing_support {

namespace {

std::string Failure(const std::string& step) { return step + ": " + std::strerror(errno); }

bool WriteProcFile(const std::string& path, const std::string& content) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool whole = WriteReport(content, fd) == 0;
  close(fd);
  return whole;
}

// A user namespace in which the caller keeps its own user and group and may mount.
std::optional<std::string> EnterOwnUserNamespace() {
  const std::string uid = std::to_string(getuid());
  const std::string gid = std::to_string(getgid());
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return Failure("unshare(CLONE_NEWUSER)");
  if (!WriteProcFile("/proc/self/setgroups", "deny") ||
      !WriteProcFile("/proc/self/uid_map", uid + " " + uid + " 1") ||
      !WriteProcFile("/proc/self/gid_map", gid + " " + gid + " 1")) {
    return Failure("mapping the user namespace");
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> MountOverInPrivateNamespace(const std::string& source,
                                                       const std::string& target) {
  if (unshare(CLONE_NEWNS) != 0) {
    const std::string as_root = Failure("unshare(CLONE_NEWNS)");
    if (std::optional<std::string> refused = EnterOwnUserNamespace()) {
      return as_root + "; " + *refused;
    }
  }
  // Private, so that the mount below stays out of the namespace the test runs in. In a chroot
  // "/" is no mount point, so the target's own directory (such as /dev) is tried next.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    const std::string root = Failure("making / private");
    const std::string directory = target.substr(0, target.rfind('/'));
    if (directory.empty() ||
        mount(nullptr, directory.c_str(), nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return root + "; " + Failure("making " + directory + " private");
    }
  }
  if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return Failure("bind-mounting " + source + " over " + target);
  }
  return std::nullopt;
}

const std::optional<std::string>& PrivateMountRefusal() {
  static const std::optional<std::string> refusal =
      RefusalInChild([] { return MountOverInPrivateNamespace("/dev/urandom", "/dev/urandom"); });
  return refusal;
}

}  // namespace testing_support
