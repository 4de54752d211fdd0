#include "pkg/platform/process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "pkg/platform/fatal.h"
#include "pkg/platform/outcome.h"
#include "pkg/platform/system_error_text.h"

namespace platform {

void Exit(int status) { _exit(status); }

void KeepOutOfCoreDumps() {
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0) return;
  ErrnoTextBuffer spare;
  DieFatally({"cannot keep the key out of core dumps: ", SystemErrorTextView(errno, spare)});
}

namespace {

[[noreturn]] void DieOfStandardDescriptor(int fd, std::string_view what, int error) {
  const char digit[1] = {static_cast<char>('0' + fd)};
  ErrnoTextBuffer spare;
  if (error == 0) DieFatally({"standard descriptor ", {digit, 1}, ": ", what});
  DieFatally(
      {"standard descriptor ", {digit, 1}, ": ", what, ": ", SystemErrorTextView(error, spare)});
}

}  // namespace

void SetUpStandardDescriptors() {
  for (int fd = kStandardInput; fd <= kStandardError; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    if (errno != EBADF) DieOfStandardDescriptor(fd, "cannot check it", errno);
    const int opened = RepeatInterrupted([] { return open("/dev/null", O_RDWR); });
    if (opened < 0) DieOfStandardDescriptor(fd, "cannot open /dev/null", errno);
    if (opened != fd) DieOfStandardDescriptor(fd, "/dev/null opened on another number", 0);
  }
}

}  // namespace platform
